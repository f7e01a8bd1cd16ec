#include "platform/virtual_sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <numeric>
#include <thread>
#include <vector>

#include "formats/convert.h"
#include "formats/sample_format.h"
#include "platform/buffered_file.h"
#include "platform/little_endian.h"
#include "platform/wave_device.h"
#include "formats/wave_layout.h"

namespace quellix {

namespace {

constexpr char kOutputName[] = "Virtual Output";
constexpr char kInputName[] = "Virtual Input";

// "RIFF" size "WAVE", "fmt " 16 and its fields, "data" size.
constexpr uint32_t kHeaderBytes = kCanonicalHeaderBytes;

// The tone: 1 kHz at a tenth of the largest sample (3276.7 of 32767; 12.7
// of 127 in 8 bits), as a full-scale value for formats/'s conversion, which
// rounds it to nearest in every sample format.
constexpr uint32_t kToneHz = 1000;
constexpr double kToneLevel = 3276.7 / 32768.0;
constexpr double kToneLevel8 = 12.7 / 128.0;

bool isDevice(uint32_t id) { return id == 0 || id == kWaveMapper; }

constexpr uint32_t kMaxDeviceRate = 192000;

// What both devices take: formats/'s rule for device streams (8/16-bit PCM,
// or with `everyFormat` every plain format), from kMinSampleRate to
// `maxRate`.
bool takesFormat(const WaveFormat& f, bool everyFormat, uint32_t maxRate) {
  SampleFormat samples;
  return deviceStreamSamples(f, everyFormat, &samples) && f.samplesPerSec >= kMinSampleRate &&
         f.samplesPerSec <= maxRate;
}

// The device core passes formats through unchecked; this is the one place
// they are judged for the virtual devices.
int checkFormat(const WaveFormat& f, bool everyFormat) {
  return takesFormat(f, everyFormat, kMaxDeviceRate) ? DEVICE_OK : DEVICE_BAD_FORMAT;
}

bool sameLayout(const WaveFormat& a, const WaveFormat& b) {
  return a.formatTag == b.formatTag && a.channels == b.channels && a.bitsPerSample == b.bitsPerSample &&
         a.samplesPerSec == b.samplesPerSec;
}

SampleFormat samplesOf(const WaveFormat& f) {
  return f.formatTag == WAVE_FORMAT_IEEE_FLOAT ? floatSamples(f.bitsPerSample) : intSamples(f.bitsPerSample);
}

// One sample as 16-bit signed, and back: 8-bit is unsigned with its zero at
// 128 and stands for the top byte of the 16-bit value.
int16_t loadSample(const uint8_t* p, uint16_t bits) {
  if (bits == 8) return static_cast<int16_t>((p[0] - 128) * 256);
  return static_cast<int16_t>(loadLe16(p));
}
void storeSample(uint8_t* p, uint16_t bits, int16_t v) {
  if (bits == 8) {
    p[0] = static_cast<uint8_t>((v >> 8) + 128);
  } else {
    storeLe16(p, static_cast<uint16_t>(v));
  }
}

// Whole frames of `src` (in `from`'s layout) rewritten in `to`'s channels and
// bits, frame for frame: mono to stereo copies the sample, stereo to mono
// takes the mean of the two rounded down.
void convertClassicFrames(const uint8_t* src, uint16_t fromChannels, uint16_t fromBits, uint8_t* dst,
                          uint16_t toChannels, uint16_t toBits, size_t frames) {
  const size_t fromSample = fromBits / 8;
  const size_t toSample = toBits / 8;
  for (size_t i = 0; i < frames; ++i) {
    const int16_t left = loadSample(src, fromBits);
    const int16_t right = fromChannels == 2 ? loadSample(src + fromSample, fromBits) : left;
    src += fromSample * fromChannels;
    if (toChannels == 1) {
      storeSample(dst, toBits, static_cast<int16_t>((left + right) >> 1));
    } else {
      storeSample(dst, toBits, left);
      storeSample(dst + toSample, toBits, right);
    }
    dst += toSample * toChannels;
  }
}

// The same for any two formats: 8/16-bit as above, the others through the
// exact value of each sample (formats/convert.h), stereo to mono as the mean.
void convertFrames(const uint8_t* src, const WaveFormat& from, uint8_t* dst, const WaveFormat& to, size_t frames) {
  if (isClassicDeviceFormat(from) && isClassicDeviceFormat(to)) {
    return convertClassicFrames(src, from.channels, from.bitsPerSample, dst, to.channels, to.bitsPerSample, frames);
  }
  const SampleFormat in = samplesOf(from);
  const SampleFormat out = samplesOf(to);
  for (size_t i = 0; i < frames; ++i) {
    const double left = loadSampleValue(in, src);
    const double right = from.channels == 2 ? loadSampleValue(in, src + in.bytes()) : left;
    src += from.blockAlign;
    if (to.channels == 1) {
      storeSampleValue(out, (left + right) / 2, dst);
    } else {
      storeSampleValue(out, left, dst);
      storeSampleValue(out, right, dst + out.bytes());
    }
    dst += to.blockAlign;
  }
}

// Writes all of `n` bytes at `offset`, or fails.
bool writeAllAt(int fd, const void* data, size_t n, off_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, p, n, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
    offset += done;
  }
  return true;
}

// The real-time schedule of a stream: frames moved since start() and the
// instant they are due. Without `paced`, nothing waits.
class Schedule {
 public:
  Schedule(bool paced, uint32_t rate) : paced_(paced), rate_(rate) {}

  void start() {
    running_ = true;
    start_ = std::chrono::steady_clock::now();
    frames_ = 0;
  }
  void stop() { running_ = false; }

  // Counts `frames` more and waits until they have played (or been captured).
  void advance(uint32_t frames) {
    if (!paced_) return;
    if (!running_) start();
    frames_ += frames;
    // Whole seconds and the rest apart, so no product overflows.
    const auto due = start_ + std::chrono::seconds(frames_ / rate_) +
                     std::chrono::nanoseconds((frames_ % rate_) * 1'000'000'000ull / rate_);
    std::this_thread::sleep_until(due);
  }

 private:
  const bool paced_;
  const uint32_t rate_;                            // frames per second, > 0
  bool running_ = false;                           // started since the last stop()
  std::chrono::steady_clock::time_point start_{};  // when the schedule began
  uint64_t frames_ = 0;                            // frames moved since then
};

// The fault of one direction of a sound system, shared by its streams: the
// buffers left before one breaks.
class FaultPlan {
 public:
  explicit FaultPlan(const VirtualFault& fault)
      : kind_(fault.kind), left_(static_cast<int64_t>(fault.after)) {}
  // Counts one buffer; true for the one that breaks its stream.
  bool breaksNow() {
    if (kind_ == VirtualFault::Kind::None) return false;
    return left_.fetch_sub(1, std::memory_order_relaxed) == 0;
  }
  VirtualFault::Kind kind() const { return kind_; }

 private:
  const VirtualFault::Kind kind_;
  std::atomic<int64_t> left_;  // below 0 once spent
};

// What a stream of a sound system with a fault does per call: DEVICE_OK while
// it works, else what the call returns (after hanging for the stall limit
// the first time).
class Breakage {
 public:
  Breakage(std::shared_ptr<FaultPlan> plan, std::chrono::milliseconds stallLimit)
      : plan_(std::move(plan)), stallLimit_(stallLimit) {}
  // Before a write() or read() of some frames.
  int beforeTransfer() {
    if (broken_ == DEVICE_OK && plan_->breaksNow()) {
      if (plan_->kind() == VirtualFault::Kind::Hang) {
        std::this_thread::sleep_for(stallLimit_);
        broken_ = DEVICE_NOT_RESPONDING;
      } else {
        broken_ = DEVICE_FAILED;
      }
    }
    return broken_;
  }
  // What start() returns.
  int state() const { return broken_; }

 private:
  const std::shared_ptr<FaultPlan> plan_;
  const std::chrono::milliseconds stallLimit_;
  int broken_ = DEVICE_OK;  // the stream's device thread only
};

// The output file of a sound system, shared by its output streams. Every
// stream writes in the generation of the file it opened; a stream whose
// generation was replaced by one in another format writes into nothing.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // For a stream opening in `format` (already checked): keeps the file when it
  // is open in that format, else creates it anew. DEVICE_ERROR when the file
  // cannot be created.
  int begin(const WaveFormat& format, uint64_t* generation) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || !sameLayout(format, format_)) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd_ < 0) return DEVICE_ERROR;
      format_ = format;
      dataBytes_ = 0;
      ++generation_;
      storeHeaderFields();
      if (!writeAllAt(fd_, header_, kHeaderBytes, 0)) {
        ::close(fd_);
        fd_ = -1;
        return DEVICE_ERROR;
      }
    }
    *generation = generation_;
    return DEVICE_OK;
  }

  // Appends `bytes` and rewrites the sizes; DEVICE_FAILED when any of it could
  // not be written (the header then still describes the bytes before).
  int append(uint64_t generation, const uint8_t* data, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || fd_ < 0) return DEVICE_OK;
    const uint64_t total = dataBytes_ + bytes;
    // The RIFF size (header rest, data, pad byte) must fit its 32 bits.
    if (kHeaderBytes - 8 + total + (total & 1) > UINT32_MAX) return DEVICE_FAILED;
    const off_t at = static_cast<off_t>(kHeaderBytes + dataBytes_);
    bool written = writeAllAt(fd_, data, bytes, at);
    // An odd data chunk is followed by its pad byte; the next append
    // overwrites it.
    if (written && (total & 1)) {
      const uint8_t pad = 0;
      written = writeAllAt(fd_, &pad, 1, static_cast<off_t>(kHeaderBytes + total));
    }
    if (written) {
      dataBytes_ = total;
      storeHeaderFields();
      written = writeAllAt(fd_, header_, kHeaderBytes, 0);
      if (!written) {
        dataBytes_ = total - bytes;
        storeHeaderFields();
      }
    }
    if (!written) {
      // What part of the bytes did arrive is cut off again (as far as the
      // system lets us), so the file is what its header says.
      if (::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + dataBytes_ + (dataBytes_ & 1))) != 0) {
        // The header still tells where the data ends.
      }
      return DEVICE_FAILED;
    }
    return DEVICE_OK;
  }

 private:
  // The canonical header, with the stream's tag: 3 for a float stream.
  void storeHeaderFields() {
    encodeCanonicalHeader(format_, static_cast<uint32_t>(dataBytes_), header_);
    storeLe16(header_ + 20, format_.formatTag);
  }

  std::mutex mutex_;                // guards everything below
  const std::string path_;
  int fd_ = -1;                     // the file, open since the first stream
  WaveFormat format_{};             // the file's format
  uint64_t generation_ = 0;         // counts the times the file was started
  uint64_t dataBytes_ = 0;          // bytes of the data chunk, without pad
  uint8_t header_[kHeaderBytes]{};  // the header as last written
};

class VirtualOutputStream final : public OutputStream {
 public:
  VirtualOutputStream(const WaveFormat& format, bool paced, std::shared_ptr<OutputFile> file,
                      uint64_t generation, Breakage breakage)
      : blockAlign_(format.blockAlign),
        schedule_(paced, format.samplesPerSec),
        file_(std::move(file)),
        generation_(generation),
        breakage_(std::move(breakage)) {}

  int start() override {
    if (const int r = breakage_.state()) return r;
    schedule_.start();
    return DEVICE_OK;
  }
  int write(const uint8_t* data, uint32_t bytes) override {
    if (bytes % blockAlign_ != 0 || (data == nullptr && bytes != 0)) return DEVICE_INVALID_PARAM;
    if (bytes == 0) return breakage_.state();
    if (const int r = breakage_.beforeTransfer()) return r;
    if (file_) {
      if (const int r = file_->append(generation_, data, bytes)) return r;
    }
    schedule_.advance(bytes / blockAlign_);
    return DEVICE_OK;
  }
  // A write returns once its bytes played.
  bool drained() override { return true; }
  void stop() override { schedule_.stop(); }

 private:
  const uint16_t blockAlign_;
  Schedule schedule_;
  const std::shared_ptr<OutputFile> file_;  // null: played into nothing
  const uint64_t generation_;               // of file_ this stream writes in
  Breakage breakage_;
};

// What an input stream records from: frames in the stream's channels and bits,
// looped, taken at `rate` frames per second.
struct InputSource {
  std::vector<uint8_t> frames;
  uint32_t rate = 0;
};

class VirtualInputStream final : public InputStream {
 public:
  VirtualInputStream(const WaveFormat& format, bool paced, InputSource source, Breakage breakage)
      : blockAlign_(format.blockAlign),
        rate_(format.samplesPerSec),
        silence_(format.formatTag == WAVE_FORMAT_PCM && format.bitsPerSample == 8 ? 0x80 : 0),
        schedule_(paced, format.samplesPerSec),
        source_(std::move(source.frames)),
        sourceFrames_(source_.size() / blockAlign_),
        sourceRate_(source.rate),
        breakage_(std::move(breakage)) {}

  int start() override {
    if (const int r = breakage_.state()) return r;
    schedule_.start();
    return DEVICE_OK;
  }
  int read(uint8_t* data, uint32_t bytes) override {
    if (bytes % blockAlign_ != 0 || (data == nullptr && bytes != 0)) return DEVICE_INVALID_PARAM;
    if (bytes == 0) return breakage_.state();
    if (const int r = breakage_.beforeTransfer()) return r;
    const uint32_t frames = bytes / blockAlign_;
    if (sourceFrames_ == 0) {
      std::memset(data, silence_, bytes);
    } else if (sourceRate_ == rate_) {
      copyLooped(data, frames);
    } else {
      resample(data, frames);
    }
    position_ += frames;
    schedule_.advance(frames);
    return DEVICE_OK;
  }
  void stop() override { schedule_.stop(); }

 private:
  // The source at the stream's rate: whole runs up to the loop point.
  void copyLooped(uint8_t* data, uint32_t frames) {
    uint64_t at = position_ % sourceFrames_;
    while (frames > 0) {
      const auto run = static_cast<uint32_t>(std::min<uint64_t>(frames, sourceFrames_ - at));
      std::memcpy(data, source_.data() + at * blockAlign_, size_t{run} * blockAlign_);
      data += size_t{run} * blockAlign_;
      frames -= run;
      at = 0;
    }
  }
  // Frame n of the stream is the source frame due at or just before its
  // instant: floor(n * sourceRate / rate), looped. The product is taken in
  // 128 bits: a file may declare any 32-bit rate.
  void resample(uint8_t* data, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
      const auto due = static_cast<unsigned __int128>(position_ + i) * sourceRate_ / rate_;
      const auto at = static_cast<uint64_t>(due % sourceFrames_);
      std::memcpy(data, source_.data() + at * blockAlign_, blockAlign_);
      data += blockAlign_;
    }
  }

  const uint16_t blockAlign_;
  const uint32_t rate_;                // the stream's frames per second
  const uint8_t silence_;              // the byte of an empty source
  Schedule schedule_;
  const std::vector<uint8_t> source_;  // whole frames in the stream's layout
  const uint64_t sourceFrames_;        // frames in source_; 0 records silence
  const uint32_t sourceRate_;          // frames per second of source_
  uint64_t position_ = 0;              // frames recorded since the stream opened
  Breakage breakage_;
};

// One period of the tone in `format`: rate / gcd(rate, 1000) frames hold a
// whole number of cycles, so the loop joins without a seam.
InputSource makeTone(const WaveFormat& format) {
  const uint32_t rate = format.samplesPerSec;
  const uint32_t frames = rate / std::gcd(rate, kToneHz);
  const size_t sampleBytes = format.bitsPerSample / 8;
  const SampleFormat samples = samplesOf(format);
  const double level = samples == intSamples(8) ? kToneLevel8 : kToneLevel;
  InputSource tone;
  tone.rate = rate;
  tone.frames.resize(size_t{frames} * format.blockAlign);
  uint8_t* p = tone.frames.data();
  for (uint32_t k = 0; k < frames; ++k) {
    // The phase as a fraction of a cycle, reduced exactly before scaling.
    const double cycle =
        static_cast<double>(uint64_t{k} * kToneHz % rate) / static_cast<double>(rate);
    const double s = std::sin(2.0 * std::numbers::pi * cycle);
    for (uint16_t c = 0; c < format.channels; ++c) {
      storeSampleValue(samples, level * s, p);
      p += sampleBytes;
    }
  }
  return tone;
}

// The data chunk of the PCM or float WAVE file at `path`, whole frames of
// it, and its format. DEVICE_ERROR for a file that is missing, unreadable
// or not a plain format of 1 or 2 channels that checkFormat's rule takes.
int loadWave(const std::string& path, bool everyFormat, WaveFormat* format, std::vector<uint8_t>* data) {
  int error = 0;
  std::unique_ptr<BufferedFile> file = BufferedFile::open(path, BufferedFile::Mode::Read, &error);
  if (!file) return DEVICE_ERROR;

  ChunkInfo riff;
  riff.formType = kWaveId;
  if (file->descend(riff, nullptr, BufferedFile::Find::Riff) != 0) return DEVICE_ERROR;

  ChunkInfo fmt;
  fmt.id = kFmtId;
  if (file->descend(fmt, &riff, BufferedFile::Find::Chunk) != 0 || fmt.size < 16) {
    return DEVICE_ERROR;
  }
  uint8_t fields[16];
  if (file->read(fields, 16) != 16) return DEVICE_ERROR;
  WaveFormat f;
  f.formatTag = loadLe16(fields);
  f.channels = loadLe16(fields + 2);
  f.samplesPerSec = loadLe32(fields + 4);
  f.avgBytesPerSec = loadLe32(fields + 8);
  f.blockAlign = loadLe16(fields + 12);
  f.bitsPerSample = loadLe16(fields + 14);
  if (!takesFormat(f, everyFormat, kMaxSampleRate)) return DEVICE_ERROR;

  // The data chunk may come before or after the format chunk.
  if (file->seek(riff.dataOffset + 4, SEEK_SET) < 0) return DEVICE_ERROR;
  ChunkInfo chunk;
  chunk.id = kDataId;
  if (file->descend(chunk, &riff, BufferedFile::Find::Chunk) != 0) return DEVICE_ERROR;

  // A chunk that claims more than the file holds gives what is there.
  const int64_t length = file->length();
  if (length < 0) return DEVICE_ERROR;
  int64_t bytes = std::min<int64_t>(chunk.size, std::max<int64_t>(0, length - chunk.dataOffset));
  bytes -= bytes % f.blockAlign;
  try {
    data->resize(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return DEVICE_NO_MEMORY;
  }
  int64_t done = 0;
  while (done < bytes) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(bytes - done, INT32_MAX));
    if (file->read(data->data() + done, piece) != piece) return DEVICE_ERROR;
    done += piece;
  }
  *format = f;
  return DEVICE_OK;
}

// The file at `path` as a source for a stream of `format`.
int loadInputFile(const std::string& path, bool everyFormat, const WaveFormat& format, InputSource* source) {
  WaveFormat fileFormat;
  std::vector<uint8_t> data;
  if (const int r = loadWave(path, everyFormat, &fileFormat, &data)) return r;
  source->rate = fileFormat.samplesPerSec;
  if (fileFormat.channels == format.channels && fileFormat.bitsPerSample == format.bitsPerSample &&
      fileFormat.formatTag == format.formatTag) {
    source->frames = std::move(data);
    return DEVICE_OK;
  }
  const size_t frames = data.size() / fileFormat.blockAlign;
  try {
    source->frames.resize(frames * format.blockAlign);
  } catch (const std::bad_alloc&) {
    return DEVICE_NO_MEMORY;
  }
  convertFrames(data.data(), fileFormat, source->frames.data(), format, frames);
  return DEVICE_OK;
}

class VirtualSoundSystem final : public SoundSystem {
 public:
  VirtualSoundSystem(const VirtualSoundOptions& options, const VirtualFaults& faults)
      : options_(options),
        stallLimit_(faults.stallLimit),
        outputFile_(options.outputPath.empty()
                        ? nullptr
                        : std::make_shared<OutputFile>(options.outputPath)),
        outputFault_(std::make_shared<FaultPlan>(faults.output)),
        inputFault_(std::make_shared<FaultPlan>(faults.input)) {}

  uint32_t outputDeviceCount() override { return 1; }
  uint32_t inputDeviceCount() override { return 1; }

  int outputDeviceName(uint32_t id, std::string* name) override {
    return deviceName(id, kOutputName, name);
  }
  int inputDeviceName(uint32_t id, std::string* name) override {
    return deviceName(id, kInputName, name);
  }

  int queryOutputFormat(uint32_t id, const WaveFormat& format) override {
    return isDevice(id) ? checkFormat(format, options_.everyFormat) : DEVICE_BAD_ID;
  }
  int queryInputFormat(uint32_t id, const WaveFormat& format) override {
    return isDevice(id) ? checkFormat(format, options_.everyFormat) : DEVICE_BAD_ID;
  }

  int openOutputStream(uint32_t id, const WaveFormat& format,
                       std::unique_ptr<OutputStream>* stream) override {
    if (stream == nullptr) return DEVICE_INVALID_PARAM;
    if (const int r = queryOutputFormat(id, format)) return r;
    uint64_t generation = 0;
    if (outputFile_) {
      if (const int r = outputFile_->begin(format, &generation)) return r;
    }
    try {
      *stream = std::make_unique<VirtualOutputStream>(format, !options_.fastClock, outputFile_,
                                                      generation,
                                                      Breakage(outputFault_, stallLimit_));
    } catch (const std::bad_alloc&) {
      return DEVICE_NO_MEMORY;
    }
    return DEVICE_OK;
  }

  int openInputStream(uint32_t id, const WaveFormat& format,
                      std::unique_ptr<InputStream>* stream) override {
    if (stream == nullptr) return DEVICE_INVALID_PARAM;
    if (const int r = queryInputFormat(id, format)) return r;
    try {
      InputSource source;
      if (options_.inputPath.empty()) {
        source = makeTone(format);
      } else if (const int r = loadInputFile(options_.inputPath, options_.everyFormat, format, &source)) {
        return r;
      }
      *stream = std::make_unique<VirtualInputStream>(format, !options_.fastClock, std::move(source),
                                                     Breakage(inputFault_, stallLimit_));
    } catch (const std::bad_alloc&) {
      return DEVICE_NO_MEMORY;
    }
    return DEVICE_OK;
  }

 private:
  static int deviceName(uint32_t id, const char* product, std::string* name) {
    if (!isDevice(id)) return DEVICE_BAD_ID;
    if (name == nullptr) return DEVICE_INVALID_PARAM;
    *name = std::string(product).substr(0, kProductNameLength);
    return DEVICE_OK;
  }

  const VirtualSoundOptions options_;
  const std::chrono::milliseconds stallLimit_;     // of a hanging stream
  const std::shared_ptr<OutputFile> outputFile_;  // null without an output path
  const std::shared_ptr<FaultPlan> outputFault_;  // shared by the output streams
  const std::shared_ptr<FaultPlan> inputFault_;   // and by the input streams
};

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

VirtualFault parseVirtualFault(const std::string& text) {
  VirtualFault fault;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return fault;
  const std::string kind = text.substr(0, colon);
  const std::string count = text.substr(colon + 1);
  if (count.empty() || count.size() > 18 ||
      count.find_first_not_of("0123456789") != std::string::npos) {
    return fault;
  }
  if (kind == "fail") {
    fault.kind = VirtualFault::Kind::Fail;
  } else if (kind == "hang") {
    fault.kind = VirtualFault::Kind::Hang;
  } else {
    return fault;
  }
  fault.after = std::stoull(count);
  return fault;
}

VirtualSoundOptions virtualSoundOptionsFromEnvironment() {
  VirtualSoundOptions options;
  options.fastClock = environmentValue("QUELLIX_AUDIO_CLOCK") == "fast";
  options.outputPath = environmentValue("QUELLIX_VIRTUAL_OUTPUT");
  options.inputPath = environmentValue("QUELLIX_VIRTUAL_INPUT");
  // The program's virtual devices take every format it plays, as a sound
  // card's do; "classic" keeps them to 8/16-bit PCM.
  options.everyFormat = environmentValue("QUELLIX_VIRTUAL_FORMATS") != "classic";
  return options;
}

VirtualFaults virtualFaultsFromEnvironment() {
  VirtualFaults faults;
  faults.output = parseVirtualFault(environmentValue("QUELLIX_VIRTUAL_OUTPUT_FAULT"));
  faults.input = parseVirtualFault(environmentValue("QUELLIX_VIRTUAL_INPUT_FAULT"));
  return faults;
}

std::unique_ptr<SoundSystem> openVirtualSoundSystem(const VirtualSoundOptions& options,
                                                    const VirtualFaults& faults) {
  return std::make_unique<VirtualSoundSystem>(options, faults);
}

}  // namespace quellix
