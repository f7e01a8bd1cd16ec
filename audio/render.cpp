#include "audio/render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio/wave_writer.h"
#include "platform/safe_replace.h"

namespace quellix {

namespace {

// Keeps the Processor's In/Out switch and puts it back on every way out.
class ProcessingOnGuard {
 public:
  explicit ProcessingOnGuard(Processor& p) : processor_(p) {
    processor_.GetProcessingOn(&saved_);
    processor_.SetProcessingOn(1);
  }
  ~ProcessingOnGuard() { processor_.SetProcessingOn(saved_); }

 private:
  Processor& processor_;
  int32_t saved_ = 0;
};

// A duration for messages: "0.68 s", "4 min 12.3 s", "1 h 2 min 3.0 s".
std::string duration(uint64_t frames, uint32_t rate) {
  const double total = rate ? static_cast<double>(frames) / rate : 0.0;
  char text[48];
  if (total < 60.0) {
    std::snprintf(text, sizeof text, "%.2f s", total);
  } else {
    const auto minutes = static_cast<uint64_t>(total / 60.0);
    const double rest = total - static_cast<double>(minutes) * 60.0;
    if (minutes < 60) {
      std::snprintf(text, sizeof text, "%llu min %.1f s", static_cast<unsigned long long>(minutes), rest);
    } else {
      std::snprintf(text, sizeof text, "%llu h %llu min %.1f s",
                    static_cast<unsigned long long>(minutes / 60),
                    static_cast<unsigned long long>(minutes % 60), rest);
    }
  }
  return text;
}

std::string withCause(const std::string& what, int systemError) {
  return systemError ? what + ": " + writeErrorText(systemError) + "." : what + ".";
}

}  // namespace

std::string renderProgressTitle(const RenderProgress& progress, std::string_view fileName) {
  if (!progress.saving) return " 0% of 0K";
  const int percent = progress.total > 0
                          ? static_cast<int>(static_cast<double>(progress.bytesWritten) * 100.0 /
                                             static_cast<double>(progress.total))
                          : 0;
  const int totalK = static_cast<int>(static_cast<double>(progress.total) / 1000.0);
  return " - Saving " + std::string(fileName) + ": " + std::to_string(percent) + "% of " +
         std::to_string(totalK) + "K";
}

RenderResult renderCurrentFile(CurrentFile& file, Processor& processor,
                               const std::string& destination, const RenderProgressFn& progress) {
  RenderResult result;
  if (!file.isOpen()) {
    result.message = "No file is open.";
    return result;
  }
  const WaveFormat format = file.format();
  const uint32_t blockAlign = format.blockAlign;
  // The Processor decides which formats it can process; every length below
  // is counted in frames of the block alignment, which must be its frame.
  if (processor.SetFormat(&format) != S_OK ||
      blockAlign != static_cast<uint32_t>(processor.channels * processor.bytesPerSample)) {
    result.message = "The file's format (" + std::to_string(format.channels) + " channels, " +
                     std::to_string(format.bitsPerSample) + "-bit, block alignment " +
                     std::to_string(format.blockAlign) +
                     ") cannot be processed: Quellix handles 8- and 16-bit mono and stereo PCM.";
    return result;
  }

  ProcessingOnGuard processingOn(processor);

  if (const int r = file.rewindCurrentFile()) {
    result.message = "The data of " + file.fileName() + " cannot be found again (" +
                     describeWaveResult(r, file.reader().systemError) + ").";
    return result;
  }
  WaveReader& reader = file.reader();
  const uint32_t declared = reader.data.size;
  result.sourceFrames = declared / blockAlign;
  // A data chunk that runs past the end of the file (an interrupted
  // recording) is read up to the last whole frame the file holds, rather
  // than losing the final block to a truncated read.
  bool cutShort = false;
  const int64_t held = dataBytesInFile(reader);
  if (held >= 0 && held < declared) {
    reader.data.size = static_cast<uint32_t>(held - held % blockAlign);
    cutShort = true;
  }
  const int64_t total = static_cast<int64_t>(reader.data.size) + 500;
  if (progress) progress(RenderProgress{false, 0, 0});

  processor.Reset();

  const std::string target = resolveDestination(destination);
  if (const int e = checkReplaceable(target)) {
    result.message = e == EACCES ? target + " is read-only: it was left as it is."
                                 : withCause("Cannot replace " + target, e);
    file.rewindCurrentFile();
    return result;
  }
  TempFile temp;
  if (const int e = createTempBeside(target, &temp)) {
    result.message = withCause("Cannot create a file in the folder " + folderOf(target), e);
    file.rewindCurrentFile();
    return result;
  }
  WaveWriter writer;
  auto abandon = [&](const std::string& why) {
    finishWave(writer, 0);
    discardTemp(temp.path);
    file.rewindCurrentFile();
    result.message = why;
    return result;
  };
  if (createWave(writer, BufferedFile::adopt(temp.fd), format) != 0) {
    return abandon(withCause("Cannot write " + target, writer.file->systemError()));
  }

  // The chain's delay is primed with the file's start and flushed with
  // silence at its end, so the output is aligned with the input.
  const int32_t primeFrames = processor.LatencyFrames();
  const int32_t primeBytes = primeFrames * static_cast<int32_t>(blockAlign);
  const size_t bufferBytes = static_cast<size_t>(std::max(kRenderBufferBytes, primeBytes));
  auto input = std::make_unique<uint8_t[]>(bufferBytes);
  auto output = std::make_unique<uint8_t[]>(bufferBytes);
  const uint8_t silence = format.bitsPerSample == 8 ? 0x80 : 0x00;

  bool ended = false;
  int32_t flushBytes = 0;
  if (primeBytes != 0) {
    int32_t got = 0;
    ended = file.readCurrentBlock(input.get(), primeBytes, &got) != 0;
    flushBytes = std::min(primeBytes, got);
    processor.Process(input.get(), primeBytes, input.get());
  }

  beginWaveData(writer);
  int64_t written = 0;
  auto put = [&](const uint8_t* bytes, int32_t n) {
    const int32_t appended = writeWave(writer, bytes, n);
    written += appended;
    return appended == n;
  };
  const auto writeFailed = [&] {
    return abandon(withCause("Writing " + target + " failed", writer.systemError));
  };

  while (!ended) {
    int32_t got = 0;
    ended = file.readCurrentBlock(input.get(), kRenderBlockBytes, &got) != 0;
    // A last block that ends inside a frame keeps silence there: the engine
    // leaves the bytes of a partial frame as it found them.
    if (got % static_cast<int32_t>(blockAlign) != 0) std::memset(output.get(), silence, static_cast<size_t>(got));
    processor.Process(input.get(), got, output.get());
    if (!put(output.get(), got)) return writeFailed();
    if (progress) progress(RenderProgress{true, written, total});
  }

  if (primeBytes != 0) {
    std::memset(input.get(), silence, static_cast<size_t>(flushBytes));
    processor.Process(input.get(), flushBytes, output.get());
    if (!put(output.get(), flushBytes)) return writeFailed();
  }

  const int readProblem = file.lastResult();
  const int readErrno = file.lastSystemError();
  if (finishWave(writer, static_cast<uint32_t>(written / blockAlign)) != 0) return writeFailed();
  result.framesWritten = static_cast<uint32_t>(written / blockAlign);

  file.closeCurrentFile();
  const std::string sourceName = file.fileName();
  if (const int e = replaceWithTemp(temp.path, target)) {
    discardTemp(temp.path);
    result.message = withCause("Cannot replace " + target, e);
    file.openCurrentFile();
    return result;
  }

  if (readProblem != 0 || cutShort) {
    result.status = RenderResult::Status::CutShort;
    const std::string why = cutShort && readProblem == 0
                                ? "its data chunk runs past the end of the file"
                                : describeWaveResult(readProblem, readErrno);
    result.message = "The source " + sourceName + " was cut short (" + why + "): the saved file holds " +
                     duration(result.framesWritten, format.samplesPerSec) + " of audio (" +
                     std::to_string(result.framesWritten) + " frames) of the " +
                     duration(result.sourceFrames, format.samplesPerSec) + " it declares.";
  } else {
    result.status = RenderResult::Status::Saved;
  }

  // A destination whose path does not fit the current file's field leaves
  // the source open instead.
  if (!file.setPath(destination)) {
    file.openCurrentFile();
    return result;
  }
  result.reopened = file.openCurrentFile() == 0;
  return result;
}

}  // namespace quellix
