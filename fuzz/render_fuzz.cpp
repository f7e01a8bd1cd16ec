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
//
// Then the same file with every format taken: it renders exactly when the
// formats module describes its stream, into the same sample format, rate,
// channels and frame count, and with every module off into the same bytes.

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/current_file.h"
#include "audio/render.h"
#include "audio/wave_reader.h"
#include "engine/processor.h"
#include "formats/sample_format.h"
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
  data->resize(static_cast<size_t>(reader.dataLeft));
  int32_t got = 0;
  FUZZ_CHECK(readWave(reader, static_cast<int32_t>(data->size()), data->data(), &got) == 0);
  closeWave(reader);
  return true;
}

int fuzzClassic(fuzz::FuzzFolder& folder, Processor& processor, const uint8_t* input, size_t size);
void fuzzEveryFormat(fuzz::FuzzFolder& folder, const std::string& source, const uint8_t* input, size_t size,
                     Processor& p);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static fuzz::FuzzFolder folder;
  static std::unique_ptr<Processor> processor = std::make_unique<Processor>();
  fuzzClassic(folder, *processor, input, size);
  fuzzEveryFormat(folder, folder.path("source.wav"), input, size, *processor);
  return 0;
}

namespace {

int fuzzClassic(fuzz::FuzzFolder& folder, Processor& p, const uint8_t* input, size_t size) {
  const std::string source = folder.write("source.wav", input, size);
  const std::string saved = folder.path("saved.wav");
  ::unlink(saved.c_str());

  SilentPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file(prompts, playLooped);
  FUZZ_CHECK(file.setPath(source));
  if (file.openCurrentFile() != 0) return 0;
  // A file libsndfile reads has no WAVE reader behind it to check against.
  if (file.isSoundFile()) return 0;
  const WaveFormat format = file.format();
  const uint64_t declared = file.reader().dataLeft;
  const int64_t held = dataBytesInFile(file.reader());
  FUZZ_CHECK(held >= 0 && static_cast<uint64_t>(held) <= declared);
  const int64_t dataOffset = file.reader().data.dataOffset;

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
  const bool whole = static_cast<uint64_t>(held) == declared;
  FUZZ_CHECK(result.status == (whole ? RenderResult::Status::Saved : RenderResult::Status::CutShort));
  FUZZ_CHECK(result.message.empty() == whole);
  FUZZ_CHECK(result.sourceFrames == std::min<uint64_t>(declared / blockAlign, UINT32_MAX));
  const int64_t writtenBytes = whole ? static_cast<int64_t>(declared) : held - held % blockAlign;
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

// The render of every format on the same source.
void fuzzEveryFormat(fuzz::FuzzFolder& folder, const std::string& source, const uint8_t* input, size_t size,
                     Processor& p) {
  const std::string saved = folder.path("every.wav");
  ::unlink(saved.c_str());
  SilentPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file(prompts, playLooped);
  file.setEveryFormat(true);
  FUZZ_CHECK(file.setPath(source));
  if (file.openCurrentFile() != 0 || file.isSoundFile()) return;  // libsndfile's files: nothing to check here
  const WaveFormat& format = file.format();
  StreamFormat stream;
  FUZZ_CHECK(describeStream(format, extraFormatBytes(format), kMaxRenderChannels, &stream) == 0);
  const uint64_t declared = file.reader().dataLeft;
  const int64_t held = dataBytesInFile(file.reader());
  const int64_t dataOffset = file.reader().data.dataOffset;
  const uint32_t frameBytes = format.blockAlign;
  int32_t on = 0;
  p.GetPopOn(&on);
  const bool modulesOn = on != 0;

  RenderOptions options;
  options.everyFormat = true;
  options.keepMetadata = size % 5 != 0;
  const RenderResult result = renderCurrentFile(file, p, saved, options);
  FUZZ_CHECK(result.status != RenderResult::Status::Failed);
  const bool whole = static_cast<uint64_t>(held) == declared;
  FUZZ_CHECK(result.status == (whole ? RenderResult::Status::Saved : RenderResult::Status::CutShort));
  const int64_t writtenBytes = whole ? static_cast<int64_t>(declared) : held - held % frameBytes;
  FUZZ_CHECK(result.framesWritten == writtenBytes / frameBytes);
  file.closeCurrentFile();

  WaveReader reader;
  FUZZ_CHECK(openWave(saved, reader) == 0);
  StreamFormat savedStream;
  FUZZ_CHECK(describeStream(*reader.format, extraFormatBytes(*reader.format), kMaxRenderChannels, &savedStream) == 0);
  FUZZ_CHECK(savedStream.sample == stream.sample && savedStream.channels == stream.channels &&
             savedStream.rate == stream.rate);
  FUZZ_CHECK(seekWaveData(reader) == 0);
  std::vector<uint8_t> data(static_cast<size_t>(reader.dataLeft));
  int32_t got = 0;
  FUZZ_CHECK(readWave(reader, static_cast<int32_t>(data.size()), data.data(), &got) == 0);
  closeWave(reader);
  FUZZ_CHECK(static_cast<int64_t>(data.size()) == writtenBytes);
  const size_t frames = static_cast<size_t>(writtenBytes - writtenBytes % frameBytes);
  if (!modulesOn && frames != 0) FUZZ_CHECK(std::memcmp(data.data(), input + dataOffset, frames) == 0);
}

}  // namespace
