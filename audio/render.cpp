#include "audio/render.h"

#include "engine/settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "audio/info_tags.h"
#include "audio/sound_file.h"
#include "audio/wave_writer.h"
#include "formats/convert.h"
#include "formats/wave_layout.h"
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

namespace {

// One render from start to end: what each step needs of the one before.
struct RenderJob {
  RenderJob(CurrentFile& f, Processor& p, const std::string& d, const RenderOptions& o, const RenderProgressFn& pr)
      : file(f), processor(p), destination(d), options(o), progress(pr) {}
  CurrentFile& file;
  Processor& processor;
  const std::string& destination;
  const RenderOptions& options;
  const RenderProgressFn& progress;
  RenderResult result;

  WaveFormat format;        // the source's record
  uint32_t blockAlign = 0;  // bytes per frame of the source
  StreamFormat source;      // every-format renders: what the source holds
  StreamFormat output;      // and what is written
  std::vector<std::unique_ptr<Processor>> extraPairs;  // channel pairs after the first
  DitherState dither;

  bool cutShort = false;
  uint64_t dataBytes = 0; // the source's data bytes to render (whole frames when cut short)
  int64_t total = 0;      // dataBytes + 500, for progress
  std::string target;     // where the output goes after links
  TempFile temp;
  bool straight = false;  // written to options.outputFd
  WaveWriter writer;
  bool soundOutput = false;  // written through libsndfile, to `soundWriter`
  SoundWriter soundWriter;
  int64_t written = 0;    // data bytes written

  int32_t blockBytes = kRenderBlockBytes;
  std::vector<uint8_t> inBuffer, outBuffer, pair, converted;
};

RenderResult& fail(RenderJob& job, const std::string& why) {
  job.result.message = why;
  return job.result;
}

// Gives up: the output is closed and removed, the source rewound.
void abandon(RenderJob& job, const std::string& why) {
  if (job.soundOutput) {
    finishSound(job.soundWriter);
  } else {
    finishWave(job.writer, 0);
  }
  if (!job.straight) discardTemp(job.temp.path);
  job.file.rewindCurrentFile();
  job.result.message = why;
}

std::string classicFormatRefusal(const WaveFormat& format) {
  return "The file's format (" + std::to_string(format.channels) + " channels, " +
         std::to_string(format.bitsPerSample) + "-bit, block alignment " + std::to_string(format.blockAlign) +
         ") cannot be processed: Quellix handles 8- and 16-bit mono and stereo PCM.";
}

// A format record with the extra bytes of an EXTENSIBLE chunk behind it, as
// SetStreamFormat reads them.
struct RecordWithExtra {
  WaveFormat record;
  uint8_t extra[kExtensibleExtraSize];
};

int setPairFormat(Processor& p, const StreamFormat& s, uint16_t channels) {
  StreamFormat pairFormat = s;
  pairFormat.channels = channels;
  pairFormat.channelMask = 0;
  uint8_t chunk[kMaxFormatChunk];
  const int32_t n = encodeFormatChunk(pairFormat, FormatLayout::Extensible, chunk);
  RecordWithExtra r{};
  r.record = plainFormatRecord(pairFormat);
  r.record.formatTag = WAVE_FORMAT_EXTENSIBLE;
  r.record.extraSize = kExtensibleExtraSize;
  std::memcpy(r.extra, chunk + n - kExtensibleExtraSize, kExtensibleExtraSize);
  return p.SetStreamFormat(&r.record);
}

StreamFormat streamOf(SampleFormat samples, const WaveFormat& f) {
  StreamFormat s;
  s.sample = samples;
  s.channels = f.channels;
  s.rate = f.samplesPerSec;
  return s;
}

// Step 1: whether the Processor can take the source.
bool acceptFormat(RenderJob& job) {
  job.format = job.file.format();
  job.blockAlign = job.format.blockAlign;
  if (!job.options.everyFormat) {
    // The Processor decides which formats it can process; every length below
    // is counted in frames of the block alignment, which must be its frame.
    if (job.processor.SetFormat(&job.format) != S_OK ||
        job.blockAlign != static_cast<uint32_t>(job.processor.channels * job.processor.bytesPerSample)) {
      fail(job, classicFormatRefusal(job.format));
      return false;
    }
    job.source = streamOf(intSamples(job.format.bitsPerSample), job.format);
    job.output = job.source;
    return true;
  }
  const int r = describeStream(job.format, extraFormatBytes(job.file.format()), kMaxRenderChannels, &job.source);
  if (r != 0) {
    fail(job, "The file's format cannot be processed: " + describeFormatError(r, job.format) + ".");
    return false;
  }
  job.output = job.source;
  if (job.options.changeSamples) job.output.sample = job.options.samples;
  const uint16_t channels = job.source.channels;
  setPairFormat(job.processor, job.source, channels == 1 ? 1 : 2);
  for (uint16_t c = 2; c < channels; c += 2) {
    auto p = std::make_unique<Processor>();
    copyProcessorSettings(job.processor, *p);
    setPairFormat(*p, job.source, channels - c == 1 ? 1 : 2);
    job.extraPairs.push_back(std::move(p));
  }
  // Blocks of whole frames, as many as the classic buffer holds: the chain's
  // result does not depend on how the stream is cut. Where that is more
  // than one of the chain's passes, a whole number of passes (of each
  // Processor's one or two channels), so no pass is left part-empty.
  const int32_t frames = std::max<int32_t>(1, kRenderBufferBytes / static_cast<int32_t>(job.blockAlign));
  const int32_t passFrames = kWorkSize / std::min<int32_t>(channels, 2);
  job.blockBytes = (frames > passFrames ? frames - frames % passFrames : frames) * static_cast<int32_t>(job.blockAlign);
  return true;
}

// Step 2: the source from its first data byte, and how much of it there is.
bool prepareSource(RenderJob& job) {
  if (const int r = job.file.rewindCurrentFile()) {
    fail(job, "The data of " + job.file.fileName() + " cannot be found again (" +
                  describeWaveResult(r, job.file.reader().systemError) + ").");
    return false;
  }
  if (job.file.isSoundFile()) {
    // libsndfile's count of frames, when the stream declares one.
    const int64_t frames = std::max<int64_t>(job.file.sound().frames, 0);
    job.result.sourceFrames = static_cast<uint32_t>(std::min<int64_t>(frames, UINT32_MAX));
    job.total = frames * job.blockAlign + 500;
    if (job.progress) job.progress(RenderProgress{false, 0, 0});
    job.processor.Reset();
    for (auto& p : job.extraPairs) p->Reset();
    return true;
  }
  WaveReader& reader = job.file.reader();
  const uint64_t declared = reader.dataLeft;
  job.result.sourceFrames = static_cast<uint32_t>(std::min<uint64_t>(declared / job.blockAlign, UINT32_MAX));
  // A data chunk that runs past the end of the file (an interrupted
  // recording) is read up to the last whole frame the file holds, rather
  // than losing the final block to a truncated read.
  const int64_t held = dataBytesInFile(reader);
  if (held >= 0 && static_cast<uint64_t>(held) < declared) {
    limitWaveData(reader, static_cast<uint64_t>(held - held % job.blockAlign));
    job.cutShort = true;
  }
  job.dataBytes = reader.dataLeft;
  job.total = static_cast<int64_t>(job.dataBytes) + 500;
  if (job.progress) job.progress(RenderProgress{false, 0, 0});
  job.processor.Reset();
  for (auto& p : job.extraPairs) p->Reset();
  return true;
}

// The chunks the output carries, with the coding-history line in bext.
std::vector<CarriedChunk> carriedChunks(RenderJob& job) {
  std::vector<CarriedChunk> chunks;
  if (!job.options.keepMetadata) return chunks;
  if (job.file.isSoundFile()) {
    // A file libsndfile read carries its tags, as a LIST/INFO chunk.
    CarriedChunk info;
    if (infoFromTags(job.file.sound().tags, &info)) chunks.push_back(std::move(info));
    return chunks;
  }
  WaveReader& reader = job.file.reader();
  readCarriedChunks(reader, &chunks);
  CodingHistoryEntry entry;
  entry.isFloat = job.output.sample.encoding == SampleEncoding::Float;
  entry.rate = job.output.rate;
  entry.bits = job.output.sample.validBits;
  entry.channels = job.output.channels;
  entry.version = job.options.version;
  entry.settings = job.options.historySettings;
  for (CarriedChunk& c : chunks) {
    if (c.id == kBextId) appendCodingHistory(c.data, codingHistoryLine(entry));
  }
  return chunks;
}

bool writesClassicBytes(const RenderJob& job, const std::vector<CarriedChunk>& chunks) {
  return !job.options.everyFormat ||
         (job.source.layout == FormatLayout::Plain && job.output.sample == job.source.sample &&
          job.source.sample.encoding == SampleEncoding::Int && job.source.sample.bits <= 16 &&
          job.source.channels <= 2 && chunks.empty());
}

SampleFormat sampleFormatOf(const WaveFormat& f) {
  SampleFormat s;
  s.encoding = f.formatTag == WAVE_FORMAT_IEEE_FLOAT ? SampleEncoding::Float : SampleEncoding::Int;
  s.bits = f.bitsPerSample;
  s.validBits = f.bitsPerSample;
  return s;
}

// The container the output is written in.
SoundContainer outputContainer(const RenderJob& job) {
  if (!job.options.everyFormat) return SoundContainer::Wave;
  return job.options.container.value_or(job.file.container());
}

// Step 3, for a container other than WAVE: created by libsndfile in the
// nearest sample format it holds, with the source's tags.
bool openSoundOutput(RenderJob& job, SoundContainer container, const std::vector<CarriedChunk>& chunks) {
  WaveFormat wanted = plainFormatRecord(job.output);
  const WaveFormat stored = writableFormat(container, wanted);
  if (stored.bitsPerSample == 0) {
    fail(job, std::string("Quellix cannot write ") + soundContainerName(container) + " files of " +
                  sampleFormatName(job.output.sample) + " samples at " + std::to_string(job.output.rate) +
                  " Hz.");
    job.file.rewindCurrentFile();
    return false;
  }
  job.output.sample = sampleFormatOf(stored);
  job.output.layout = FormatLayout::Plain;
  // The source's tags, or those of its LIST/INFO chunk.
  const SoundTags tags =
      job.file.isSoundFile() && job.options.keepMetadata ? job.file.sound().tags : tagsFromInfo(chunks);
  job.soundOutput = true;
  std::string path;
  if (job.straight) {
    path = "/proc/self/fd/" + std::to_string(job.options.outputFd);
  } else {
    // libsndfile opens the file by its name; the descriptor is not needed.
    ::close(job.temp.fd);
    job.temp.fd = -1;
    path = job.temp.path;
  }
  if (createSound(path, container, stored, tags, job.soundWriter) != 0) {
    abandon(job, "Cannot write " + job.target + ": " +
                     describeSoundResult(SOUND_ERR_CREATE, job.soundWriter.detail) + ".");
    return false;
  }
  return true;
}

// Step 3: the output's header, in a temporary file beside the destination
// or straight on the caller's descriptor.
bool openOutput(RenderJob& job) {
  const SoundContainer container = outputContainer(job);
  std::vector<CarriedChunk> chunks;
  if (job.options.everyFormat) chunks = carriedChunks(job);
  if (job.options.everyFormat && !job.file.isSoundFile()) {
    // Reading the chunks moves through the file: back to the data, as far
    // as the source holds it.
    if (const int r = seekWaveData(job.file.reader())) {
      fail(job, "The data of " + job.file.fileName() + " cannot be found again (" +
                    describeWaveResult(r, job.file.reader().systemError) + ").");
      return false;
    }
    limitWaveData(job.file.reader(), job.dataBytes);
  }
  WaveFileLayout layout;
  layout.stream = job.output;
  layout.layout = chooseLayout(job.output);
  layout.chunks = std::move(chunks);

  if (job.options.outputFd >= 0) {
    job.straight = true;
    job.target = job.destination;
    if (container != SoundContainer::Wave) return openSoundOutput(job, container, layout.chunks);
    // A descriptor on a regular file (standard output sent to one) can seek:
    // its header gets the true sizes.
    struct stat st {};
    const bool seekable = ::fstat(job.options.outputFd, &st) == 0 && S_ISREG(st.st_mode);
    const int own = seekable ? ::fcntl(job.options.outputFd, F_DUPFD_CLOEXEC, 0) : -1;
    int r;
    if (own >= 0) {
      r = writesClassicBytes(job, layout.chunks) ? createWave(job.writer, BufferedFile::adopt(own), job.format)
                                                 : createWaveFile(job.writer, BufferedFile::adopt(own), layout);
    } else {
      r = createWaveStream(job.writer, job.options.outputFd, layout);
    }
    if (r != 0) {
      abandon(job, withCause("Cannot write " + job.target, job.writer.systemError));
      return false;
    }
    return true;
  }
  job.target = resolveDestination(job.destination);
  if (const int e = checkReplaceable(job.target)) {
    fail(job, e == EACCES ? job.target + " is read-only: it was left as it is."
                          : withCause("Cannot replace " + job.target, e));
    job.file.rewindCurrentFile();
    return false;
  }
  if (const int e = createTempBeside(job.target, &job.temp)) {
    fail(job, withCause("Cannot create a file in the folder " + folderOf(job.target), e));
    job.file.rewindCurrentFile();
    return false;
  }
  if (container != SoundContainer::Wave) return openSoundOutput(job, container, layout.chunks);
  const int r = writesClassicBytes(job, layout.chunks)
                    ? createWave(job.writer, BufferedFile::adopt(job.temp.fd), job.format)
                    : createWaveFile(job.writer, BufferedFile::adopt(job.temp.fd), layout);
  if (r != 0) {
    abandon(job, withCause("Cannot write " + job.target, job.writer.file->systemError()));
    return false;
  }
  // A file that replaces another is synced before the rename: its disk
  // writes start as it is written.
  if (replacesExistingFile(job.target)) job.writer.file->writeBehind();
  return true;
}


// Processes `bytes` of source frames from `in` into `out` (distinct
// buffers): through the one Processor, or pair by pair of channels.
void processFrames(RenderJob& job, uint8_t* in, int32_t bytes, uint8_t* out) {
  if (job.extraPairs.empty()) {
    job.processor.Process(in, bytes, out);
    return;
  }
  const int sampleBytes = job.source.sample.bytes();
  const int channels = job.source.channels;
  const int32_t frames = bytes / static_cast<int32_t>(job.blockAlign);
  for (int first = 0, index = 0; first < channels; first += 2, ++index) {
    Processor& p = index == 0 ? job.processor : *job.extraPairs[index - 1];
    const int width = std::min(2, channels - first) * sampleBytes;
    uint8_t* gathered = job.pair.data();
    uint8_t* processed = job.pair.data() + job.pair.size() / 2;
    for (int32_t f = 0; f < frames; ++f) {
      std::memcpy(gathered + f * width, in + f * job.blockAlign + first * sampleBytes, static_cast<size_t>(width));
    }
    p.Process(gathered, frames * width, processed);
    for (int32_t f = 0; f < frames; ++f) {
      std::memcpy(out + f * job.blockAlign + first * sampleBytes, processed + f * width, static_cast<size_t>(width));
    }
  }
  // A trailing partial frame is left as it was found, as the engine does.
  const int32_t rest = bytes - frames * static_cast<int32_t>(job.blockAlign);
  if (rest > 0) std::memcpy(out + bytes - rest, in + bytes - rest, static_cast<size_t>(rest));
}

// Appends `bytes` of processed source frames, converted to the output's
// sample format when it differs.
bool put(RenderJob& job, const uint8_t* bytes, int32_t n) {
  if (job.options.everyFormat && !(job.output.sample == job.source.sample)) {
    const int64_t samples = n / job.source.sample.bytes();
    convertSamples(job.source.sample, bytes, job.output.sample, job.converted.data(), samples,
                   job.options.dither ? &job.dither : nullptr);
    bytes = job.converted.data();
    n = static_cast<int32_t>(samples * job.output.sample.bytes());
  }
  if (job.soundOutput) {
    if (writeSound(job.soundWriter, bytes, n) != 0) return false;
    job.written += n;
    if (job.options.written && n > 0) job.options.written(plainFormatRecord(job.output), bytes, n);
    return true;
  }
  const int32_t appended = writeWave(job.writer, bytes, n);
  job.written += appended;
  if (job.options.written && appended > 0) job.options.written(plainFormatRecord(job.output), bytes, appended);
  return appended == n;
}

// The byte that fills a trailing partial frame: the source's silence.
uint8_t silenceOf(const RenderJob& job) {
  return job.format.bitsPerSample == 8 && job.source.sample.encoding == SampleEncoding::Int ? 0x80 : 0x00;
}

// Whether the chain would return every byte as it found it: no module on,
// both Output levels at unity (0 dB) and the output in the source's sample
// format. The Processor then copies each pass, for every sample format.
bool rendersAsCopy(const RenderJob& job) {
  if (!job.options.copyUnchanged) return false;
  if (job.options.everyFormat && !(job.output.sample == job.source.sample)) return false;
  const Processor& p = job.processor;
  int32_t pop = 0, noise = 0, filters = 0, hum50 = 0, hum60 = 0, rumble = 0, left = 0, right = 0;
  p.GetPopOn(&pop), p.GetNoiseReductionOn(&noise), p.GetFiltersOn(&filters);
  p.GetHum50On(&hum50), p.GetHum60On(&hum60), p.GetRumbleOn(&rumble);
  p.GetOutputLevelLeft(&left), p.GetOutputLevelRight(&right);
  const bool filtering = filters != 0 && (hum50 != 0 || hum60 != 0 || rumble != 0);
  return pop == 0 && noise == 0 && !filtering && outputGainAt(p, left) == 1.0 && outputGainAt(p, right) == 1.0;
}

bool writeFailed(RenderJob& job) {
  abandon(job, job.soundOutput ? "Writing " + job.target + " failed: " +
                                     describeSoundResult(SOUND_ERR_WRITE, job.soundWriter.detail) + "."
                               : withCause("Writing " + job.target + " failed", job.writer.systemError));
  return false;
}

// The bytes of the copy in one piece between two progress reports.
constexpr int64_t kKernelCopyPiece = int64_t{64} << 20;

// When the chain would change nothing, nothing looks at the bytes and the
// caller asks for it (RenderOptions::copyInKernel): the whole frames of the data go from the source's file to the output's by the
// kernel (copyIntoWave), in pieces between progress reports, so the copy
// costs what cp's does. Only for a WAVE source whose file holds all the data
// its header declares, written to a WAVE file (not a stream); what is left
// (a partial frame) goes through copyBlocks' loop.
bool copyInKernel(RenderJob& job) {
  WaveReader& reader = job.file.reader();
  if (!job.options.copyInKernel || job.file.isSoundFile() || job.soundOutput || job.writer.streamFd != -1 || job.options.written ||
      !reader.file || !reader.dataSizeKnown) {
    return true;
  }
  const int64_t position = reader.file->position();
  const int64_t length = reader.file->length();
  const auto left = static_cast<int64_t>(reader.dataLeft);
  if (length < 0 || length - position < left) return true;  // short: the block loop fills in silence
  int64_t whole = left - left % job.blockAlign;
  while (whole > 0) {
    const int64_t piece = std::min(whole, kKernelCopyPiece);
    takeWaveData(reader, static_cast<uint64_t>(piece));
    const int64_t copied = copyIntoWave(job.writer, *reader.file, piece);
    job.written += copied;
    if (copied != piece) return false;
    whole -= piece;
    if (job.progress) job.progress(RenderProgress{true, job.written, job.total});
  }
  return true;
}

// Step 4, when the chain would change nothing: the blocks go from the
// source to the output as they are, with the bytes the chain gives a
// trailing partial frame (silence through the one Processor; the source's
// bytes when the channels go in pairs). Blocks and progress as in
// renderBlocks.
bool copyBlocks(RenderJob& job) {
  const auto frameBytes = static_cast<int32_t>(job.blockAlign);
  job.inBuffer.assign(static_cast<size_t>(job.blockBytes), 0);
  uint8_t* block = job.inBuffer.data();
  beginWaveData(job.writer);
  if (!copyInKernel(job)) return writeFailed(job);
  bool ended = false;
  while (!ended) {
    int32_t got = 0;
    ended = job.file.readCurrentBlock(block, job.blockBytes, &got) != 0;
    const int32_t rest = got % frameBytes;
    if (rest != 0 && job.extraPairs.empty()) std::memset(block + got - rest, silenceOf(job), static_cast<size_t>(rest));
    if (!put(job, block, got)) return writeFailed(job);
    if (job.progress) job.progress(RenderProgress{true, job.written, job.total});
  }
  return true;
}

// Step 4: the chain's delay primed off the front, every block, and the
// delay flushed out at the end with silence.
bool renderBlocks(RenderJob& job) {
  const int32_t frameBytes = static_cast<int32_t>(job.blockAlign);
  const int32_t primeBytes = job.processor.LatencyFrames() * frameBytes;
  const size_t bufferBytes = static_cast<size_t>(std::max({kRenderBufferBytes, primeBytes, job.blockBytes}));
  job.inBuffer.assign(bufferBytes, 0);
  job.outBuffer.assign(bufferBytes, 0);
  if (!job.extraPairs.empty()) job.pair.assign(bufferBytes * 2, 0);
  if (job.options.everyFormat) job.converted.assign(bufferBytes / job.source.sample.bytes() * 8, 0);
  const uint8_t silence = silenceOf(job);
  uint8_t* input = job.inBuffer.data();
  uint8_t* output = job.outBuffer.data();

  bool ended = false;
  int32_t flushBytes = 0;
  if (primeBytes != 0) {
    int32_t got = 0;
    ended = job.file.readCurrentBlock(input, primeBytes, &got) != 0;
    flushBytes = std::min(primeBytes, got);
    processFrames(job, input, primeBytes, output);
  }

  beginWaveData(job.writer);
  while (!ended) {
    int32_t got = 0;
    ended = job.file.readCurrentBlock(input, job.blockBytes, &got) != 0;
    // A last block that ends inside a frame keeps silence there: the engine
    // leaves the bytes of a partial frame as it found them.
    if (got % frameBytes != 0) std::memset(output, silence, static_cast<size_t>(got));
    processFrames(job, input, got, output);
    if (!put(job, output, got)) return writeFailed(job);
    if (job.progress) job.progress(RenderProgress{true, job.written, job.total});
  }

  if (primeBytes != 0) {
    std::memset(input, silence, static_cast<size_t>(flushBytes));
    processFrames(job, input, flushBytes, output);
    if (!put(job, output, flushBytes)) return writeFailed(job);
  }
  return true;
}

// Step 5: the sizes filled in, the output in place of the destination and
// what the user is told.
RenderResult& finishRender(RenderJob& job) {
  const int readProblem = job.file.lastResult();
  const int readErrno = job.file.lastSystemError();
  const int outFrameBytes = job.options.everyFormat ? job.output.frameBytes() : static_cast<int>(job.blockAlign);
  const uint64_t frames = static_cast<uint64_t>(job.written) / static_cast<uint64_t>(outFrameBytes);
  const auto frames32 = static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX));
  if (job.soundOutput) {
    if (finishSound(job.soundWriter) != 0) {
      abandon(job, "Writing " + job.target + " failed: " +
                       describeSoundResult(SOUND_ERR_WRITE, job.soundWriter.detail) + ".");
      return job.result;
    }
  } else if (finishWave(job.writer, frames32) != 0) {
    abandon(job, withCause("Writing " + job.target + " failed", job.writer.systemError));
    return job.result;
  }
  job.result.framesWritten = frames32;

  const std::string sourceName = job.file.fileName();
  if (!job.straight) {
    job.file.closeCurrentFile();
    if (const int e = replaceWithTemp(job.temp.path, job.target)) {
      discardTemp(job.temp.path);
      job.result.message = withCause("Cannot replace " + job.target, e);
      job.file.openCurrentFile();
      return job.result;
    }
  }

  const uint32_t rate = job.format.samplesPerSec;
  if (readProblem != 0 || job.cutShort) {
    job.result.status = RenderResult::Status::CutShort;
    const std::string why = job.cutShort && readProblem == 0 ? "its data chunk runs past the end of the file"
                                                             : describeWaveResult(readProblem, readErrno);
    job.result.message = "The source " + sourceName + " was cut short (" + why + "): the saved file holds " +
                         duration(job.result.framesWritten, rate) + " of audio (" +
                         std::to_string(job.result.framesWritten) + " frames) of the " +
                         duration(job.result.sourceFrames, rate) + " it declares.";
  } else {
    job.result.status = RenderResult::Status::Saved;
  }
  if (job.straight || !job.options.reopen) return job.result;

  // A destination whose path does not fit the current file's field leaves
  // the source open instead.
  if (!job.file.setPath(job.destination)) {
    job.file.openCurrentFile();
    return job.result;
  }
  job.result.reopened = job.file.openCurrentFile() == 0;
  return job.result;
}

RenderResult render(CurrentFile& file, Processor& processor, const std::string& destination,
                    const RenderOptions& options, const RenderProgressFn& progress) {
  RenderJob job(file, processor, destination, options, progress);
  if (!file.isOpen()) return fail(job, "No file is open.");
  if (!acceptFormat(job)) return job.result;
  ProcessingOnGuard processingOn(processor);
  if (!prepareSource(job) || !openOutput(job)) return job.result;
  if (!(rendersAsCopy(job) ? copyBlocks(job) : renderBlocks(job))) return job.result;
  return finishRender(job);
}

}  // namespace

RenderResult renderCurrentFile(CurrentFile& file, Processor& processor, const std::string& destination,
                               const RenderProgressFn& progress) {
  return render(file, processor, destination, RenderOptions{}, progress);
}

RenderResult renderCurrentFile(CurrentFile& file, Processor& processor, const std::string& destination,
                               const RenderOptions& options, const RenderProgressFn& progress) {
  return render(file, processor, destination, options, progress);
}

void copyProcessorSettings(const Processor& from, Processor& to) {
  int32_t v = 0;
  from.GetThreshold(&v), to.SetThreshold(v);
  from.GetAttenuation(&v), to.SetAttenuation(v);
  from.GetSensitivity(&v), to.SetSensitivity(v);
  from.GetNoiseReductionOn(&v), to.SetNoiseReductionOn(v);
  from.GetFiltersOn(&v), to.SetFiltersOn(v);
  from.GetRumbleOn(&v), to.SetRumbleOn(v);
  from.GetHum50On(&v), to.SetHum50On(v);
  from.GetHum60On(&v), to.SetHum60On(v);
  from.GetPopOn(&v), to.SetPopOn(v);
  from.GetOutputLevelLeft(&v), to.SetOutputLevelLeft(v);
  from.GetOutputLevelRight(&v), to.SetOutputLevelRight(v);
  from.GetProcessingOn(&v), to.SetProcessingOn(v);
  ApplyMethods(to, CollectMethods(from));
}

}  // namespace quellix
