// Fuzzes the render of the current file (the program's Save and
// quellix-render) with arbitrary file contents. A file the current file
// opens is rendered into a second file, with every module off or every
// module on (chosen by the input's length). The verdict and the counts must
// agree with what the source holds: a format the engine cannot process
// saves nothing; a data chunk the file holds whole is saved whole, one that
// runs past the end up to the last whole frame the file holds and reported
// as cut short. The saved file has the source's format and exactly the
// frames counted, and with every module off its frames are the source's
// own bytes (the chain at unity gain is an exact copy); a partial frame at
// the end of the data is written as silence. The saved file then is the
// current file, and the In/Out switch is as it was.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/current_file.h"
#include "audio/render.h"
#include "audio/wave_reader.h"
#include "engine/processor.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_folder.h"
#include "platform/prompts.h"

namespace {

using namespace quellix;

class SilentPrompts : public Prompts {
 public:
  void showMessage(std::string_view, std::string_view, MessageIcon) override {}
};

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The data bytes of a WAVE file, or false when it does not open.
bool readData(const std::string& path, WaveFormat* format, std::vector<uint8_t>* data) {
  WaveReader reader;
  if (openWave(path, reader) != 0) return false;
  *format = *reader.format;
  FUZZ_CHECK(seekWaveData(reader) == 0);
  data->resize(reader.data.size);
  int32_t got = 0;
  FUZZ_CHECK(readWave(reader, static_cast<int32_t>(data->size()), data->data(), &got) == 0);
  closeWave(reader);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static fuzz::FuzzFolder folder;
  static std::unique_ptr<Processor> processor = std::make_unique<Processor>();
  const std::string source = folder.write("source.wav", input, size);
  const std::string saved = folder.path("saved.wav");
  ::unlink(saved.c_str());

  SilentPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file(prompts, playLooped);
  FUZZ_CHECK(file.setPath(source));
  if (file.openCurrentFile() != 0) return 0;
  const WaveFormat format = file.format();
  const uint32_t declared = file.reader().data.size;
  const int64_t held = dataBytesInFile(file.reader());
  FUZZ_CHECK(held >= 0 && held <= declared);
  const int64_t dataOffset = file.reader().data.dataOffset;

  Processor& p = *processor;
  const bool modulesOn = size % 2 == 1;
  for (auto set : {&Processor::SetNoiseReductionOn, &Processor::SetPopOn, &Processor::SetFiltersOn,
                   &Processor::SetRumbleOn, &Processor::SetHum60On}) {
    (p.*set)(modulesOn ? 1 : 0);
  }
  const int32_t inOut = static_cast<int32_t>(size % 3 == 0);
  p.SetProcessingOn(inOut);

  const RenderResult result = renderCurrentFile(file, p, saved);
  int32_t after = -1;
  p.GetProcessingOn(&after);
  FUZZ_CHECK(after == inOut);

  const bool processable = (format.channels == 1 || format.channels == 2) &&
                           (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
                           format.samplesPerSec > 0 && format.samplesPerSec <= INT32_MAX &&
                           format.blockAlign == format.channels * format.bitsPerSample / 8;
  if (!processable) {
    FUZZ_CHECK(result.status == RenderResult::Status::Failed);
    FUZZ_CHECK(!result.message.empty());
    FUZZ_CHECK(!exists(saved));
    FUZZ_CHECK(file.isOpen() && file.fullPath() == source);
    return 0;
  }
  const uint32_t blockAlign = format.blockAlign;
  const bool whole = held == declared;
  FUZZ_CHECK(result.status == (whole ? RenderResult::Status::Saved : RenderResult::Status::CutShort));
  FUZZ_CHECK(result.message.empty() == whole);
  FUZZ_CHECK(result.sourceFrames == declared / blockAlign);
  const int64_t writtenBytes = whole ? declared : held - held % blockAlign;
  FUZZ_CHECK(result.framesWritten == writtenBytes / blockAlign);

  // The saved file is the current file now.
  FUZZ_CHECK(result.reopened && file.isOpen() && file.fullPath() == saved);
  file.closeCurrentFile();

  WaveFormat savedFormat{};
  std::vector<uint8_t> data;
  FUZZ_CHECK(readData(saved, &savedFormat, &data));
  FUZZ_CHECK(savedFormat.formatTag == WAVE_FORMAT_PCM && savedFormat.channels == format.channels &&
             savedFormat.samplesPerSec == format.samplesPerSec &&
             savedFormat.blockAlign == format.blockAlign &&
             savedFormat.bitsPerSample == format.bitsPerSample);
  FUZZ_CHECK(static_cast<int64_t>(data.size()) == writtenBytes);
  const size_t frameBytes = static_cast<size_t>(writtenBytes - writtenBytes % blockAlign);
  const uint8_t silence = format.bitsPerSample == 8 ? 0x80 : 0x00;
  for (size_t i = frameBytes; i < data.size(); ++i) FUZZ_CHECK(data[i] == silence);
  if (!modulesOn && frameBytes != 0) {
    FUZZ_CHECK(std::memcmp(data.data(), input + dataOffset, frameBytes) == 0);
  }
  return 0;
}
