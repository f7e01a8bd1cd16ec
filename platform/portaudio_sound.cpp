#include "platform/portaudio_sound.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/sample_format.h"
#include "platform/sample_converter.h"
#include "platform/wave_device.h"

namespace quellix {
namespace {

// 16-bit PCM goes to PortAudio as it is in the file: little-endian.
static_assert(std::endian::native == std::endian::little,
              "paInt16 is host order; a big-endian host needs a byte swap");

enum class Direction { kOutput, kInput };

// Sends file descriptor 2 to /dev/null while it lives. One at a time, so that
// the descriptor one of them saved is never another one's /dev/null.
class QuietStderr {
 public:
  QuietStderr() : lock_(mutex()) {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0) return;  // no stderr: nothing to keep quiet
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
      if (null >= 0) close(null);
      close(saved_);
      saved_ = -1;
      return;
    }
    close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> lock_;
  int saved_ = -1;
};

// ALSA prints its errors through one handler for the whole process (its
// snd_lib_error_set_handler). The library is already loaded, as PortAudio
// links it, so it is looked up rather than linked a second time; without it
// (a PortAudio without ALSA) there is nothing to silence.
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void dropAlsaMessages() {
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  void* symbol = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler");
  if (symbol != nullptr) reinterpret_cast<SetHandler>(symbol)(&dropAlsaMessage);
}

// One Pa_Initialize and its Pa_Terminate. Pa_Terminate closes every stream
// still open, so the system and each of its streams share the session and
// it ends with the last of them.
class PortAudioSession {
 public:
  PortAudioSession() {
    setenv("JACK_NO_START_SERVER", "1", /*overwrite=*/0);
    dropAlsaMessages();
    QuietStderr quiet;
    started_ = Pa_Initialize() == paNoError;
  }
  ~PortAudioSession() {
    if (!started_) return;
    QuietStderr quiet;
    Pa_Terminate();
  }
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;

  bool started() const { return started_; }

 private:
  bool started_ = false;
};

int deviceResult(PaError error) {
  switch (error) {
    case paNoError: return DEVICE_OK;
    case paInvalidDevice: return DEVICE_BAD_ID;
    case paInvalidSampleRate:
    case paInvalidChannelCount:
    case paSampleFormatNotSupported: return DEVICE_BAD_FORMAT;
    case paDeviceUnavailable: return DEVICE_ALLOCATED;
    case paInsufficientMemory: return DEVICE_NO_MEMORY;
    default: return DEVICE_ERROR;
  }
}

// PortAudio's sample format that carries `s` as it is; 0 when it has none.
PaSampleFormat nativeFormat(const SampleFormat& s) {
  if (s.encoding == SampleEncoding::Float) return s.bits == 32 ? paFloat32 : 0;
  switch (s.bits) {
    case 8: return paUInt8;
    case 16: return paInt16;
    case 24: return paInt24;
    case 32: return paInt32;
    default: return 0;
  }
}

// Our sample format for a PortAudio one.
SampleFormat samplesOf(PaSampleFormat f) {
  switch (f) {
    case paUInt8: return intSamples(8);
    case paInt16: return intSamples(16);
    case paInt24: return intSamples(24);
    case paInt32: return intSamples(32);
    default: return floatSamples(32);
  }
}

// What a stream of `s` may go to PortAudio as, best first. 8/16-bit only as
// they are; deeper ones as they are, then float and 32-bit (which keep every
// bit of 24-bit samples), then 16-bit for a device that takes nothing more.
// Inputs record only as they are.
int candidateFormats(const SampleFormat& s, bool output, PaSampleFormat out[4]) {
  int n = 0;
  if (const PaSampleFormat native = nativeFormat(s)) out[n++] = native;
  if (s.bits <= 16 && s.encoding == SampleEncoding::Int) return n;
  if (!output) return n;
  for (const PaSampleFormat f : {paFloat32, paInt32, paInt16}) {
    if (std::find(out, out + n, f) == out + n) out[n++] = f;
  }
  return n;
}

std::string productName(const char* name) {
  std::string cut = name != nullptr ? name : "";
  if (cut.size() <= SoundSystem::kProductNameLength) return cut;
  size_t end = SoundSystem::kProductNameLength;
  // Whole UTF-8 characters only: back up over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
  cut.resize(end);
  return cut;
}

// Sessions of streams that were given up hung: PortAudio is never terminated
// under them (Pa_Terminate would close them and wait for the server). Kept
// reachable until the process ends.
void keepSessionForever(std::shared_ptr<PortAudioSession> session) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::shared_ptr<PortAudioSession>>;
  std::lock_guard lock(mutex);
  kept->push_back(std::move(session));
}

// An open blocking stream, started and stopped by its owner; what the
// output and the input stream share.
//
// Frames are moved in pieces that PortAudio has room for or has ready, so no
// call waits inside PortAudio: through ALSA's PulseAudio plugin a blocking
// write or read waits for as long as the server does not answer, for good if
// it hangs, and calling Pa_AbortStream from another thread neither is
// allowed nor frees it. A stream that moves nothing for kStreamStallLimit is
// hung: it is never started, stopped or closed again (each would wait for
// the server), and its PortAudio session stays up for the rest of the
// process.
class OpenStream {
 public:
  // `frameBytes`: bytes of one frame as PortAudio takes or gives it.
  OpenStream(std::shared_ptr<PortAudioSession> session, PaStream* stream, uint16_t frameBytes)
      : session_(std::move(session)),
        stream_(stream),
        blockAlign_(frameBytes) {}
  ~OpenStream() {
    if (hung_) {
      keepSessionForever(std::move(session_));
      return;
    }
    stop();
    QuietStderr quiet;
    Pa_CloseStream(stream_);
  }
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;

  // DEVICE_OK also when it runs already.
  int start() {
    if (hung_) return DEVICE_NOT_RESPONDING;
    if (running_) return DEVICE_OK;
    const PaError error = Pa_StartStream(stream_);
    if (error != paNoError) return deviceResult(error);
    running_ = true;
    lastMoved_ = Clock::now();
    return DEVICE_OK;
  }
  void stop() {
    if (running_ && !hung_ && Pa_IsStreamActive(stream_) == 1) Pa_AbortStream(stream_);
    running_ = false;
  }
  bool running() const { return running_; }
  bool hung() const { return hung_; }
  PaStream* stream() const { return stream_; }

  int write(const uint8_t* data, uint32_t bytes) {
    return move(bytes, [&](unsigned long frames) {
      const PaError error = Pa_WriteStream(stream_, data, frames);
      data += frames * blockAlign_;
      // An underflow is a gap that was heard; the frames were still taken.
      return error == paOutputUnderflowed ? paNoError : error;
    }, [&] { return Pa_GetStreamWriteAvailable(stream_); });
  }
  int read(uint8_t* data, uint32_t bytes) {
    return move(bytes, [&](unsigned long frames) {
      const PaError error = Pa_ReadStream(stream_, data, frames);
      data += frames * blockAlign_;
      // An overflow lost frames before these; the buffer is still filled.
      return error == paInputOverflowed ? paNoError : error;
    }, [&] { return Pa_GetStreamReadAvailable(stream_); });
  }

  // For an output stream that should be playing out what it holds: `room`
  // is its room now. Room that stays the same for the stall limit means
  // nothing is played: the stream is hung.
  bool stalledAt(signed long room) {
    const auto now = Clock::now();
    if (room != lastRoom_) {
      lastRoom_ = room;
      lastMoved_ = now;
      return false;
    }
    if (now - lastMoved_ < kStreamStallLimit) return false;
    hung_ = true;
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // How long to wait for room or frames before asking again.
  static constexpr auto kPoll = std::chrono::milliseconds(2);

  // Moves `bytes` (whole frames) with `transfer`, never more frames at once
  // than `ready` says PortAudio can take or give without waiting.
  template <typename Transfer, typename Ready>
  int move(uint32_t bytes, Transfer transfer, Ready ready) {
    if (hung_) return DEVICE_NOT_RESPONDING;
    if (!running_) return DEVICE_ERROR;
    unsigned long frames = bytes / blockAlign_;
    while (frames > 0) {
      const signed long available = ready();
      if (available > 0) {
        const unsigned long n = std::min<unsigned long>(frames, static_cast<unsigned long>(available));
        if (transfer(n) != paNoError) return DEVICE_FAILED;
        frames -= n;
        lastMoved_ = Clock::now();
        continue;
      }
      // Overflow and underflow are reported here too, and recovered from.
      if (available < 0 && available != paInputOverflowed && available != paOutputUnderflowed) {
        return DEVICE_FAILED;
      }
      if (Clock::now() - lastMoved_ >= kStreamStallLimit) {
        hung_ = true;
        return DEVICE_NOT_RESPONDING;
      }
      std::this_thread::sleep_for(kPoll);
    }
    return DEVICE_OK;
  }

  std::shared_ptr<PortAudioSession> session_;  // keeps PortAudio up while the stream is open
  PaStream* stream_;                           // open for the object's lifetime
  const uint16_t blockAlign_;                  // bytes per frame
  bool running_ = false;                       // between start() and stop()
  bool hung_ = false;                          // moved nothing for the stall limit: given up
  Clock::time_point lastMoved_{};              // when frames last went through (or start())
  signed long lastRoom_ = -1;                  // the room stalledAt() last saw
};

class PortAudioOutputStream final : public OutputStream {
 public:
  PortAudioOutputStream(std::shared_ptr<PortAudioSession> session, PaStream* stream,
                        const WaveFormat& format, const SampleFormat& samples, PaSampleFormat device)
      : converter_(samples, samplesOf(device), format.channels),
        open_(std::move(session), stream, converter_.deviceFrameBytes()),
        lead_(static_cast<size_t>(format.samplesPerSec / kLeadPerSecond) * format.blockAlign,
              format.formatTag == WAVE_FORMAT_PCM && format.bitsPerSample == 8 ? 0x80 : 0x00) {}

  int start() override {
    if (open_.running()) return DEVICE_OK;
    const int result = open_.start();
    if (result != DEVICE_OK) return result;
    // The room of an empty buffer. Stopping drops what is buffered (through
    // ALSA, Pa_StopStream as well as Pa_AbortStream), so the end of a file
    // is heard only if the caller waits for drained(): for this room to come
    // back.
    emptyRoom_ = Pa_GetStreamWriteAvailable(open_.stream());
    // A short lead of silence, so that buffers that arrive just in time
    // (play-through hands each input buffer on as it is filled) find the
    // stream still playing instead of an underrun.
    return write(lead_.data(), static_cast<uint32_t>(lead_.size()));
  }

  int write(const uint8_t* data, uint32_t bytes) override {
    if (!converter_.needed()) return open_.write(data, bytes);
    return converter_.convert(data, bytes, [this](const uint8_t* d, uint32_t n) { return open_.write(d, n); });
  }

  bool drained() override {
    if (!open_.running() || open_.hung()) return true;
    const signed long room = Pa_GetStreamWriteAvailable(open_.stream());
    if (room < 0 || room >= emptyRoom_) return true;  // an error: nothing more will be heard
    return open_.stalledAt(room);
  }

  void stop() override { open_.stop(); }

 private:
  // The lead is 1/40 s (25 ms), within the buffer of the default high latency.
  static constexpr uint32_t kLeadPerSecond = 40;

  SampleConverter converter_;  // the stream's samples in the device's format
  OpenStream open_;
  const std::vector<uint8_t> lead_;  // silence played first after each start
  signed long emptyRoom_ = 0;        // frames writable right after start()
};

class PortAudioInputStream final : public InputStream {
 public:
  PortAudioInputStream(std::shared_ptr<PortAudioSession> session, PaStream* stream,
                       const WaveFormat& format, const SampleFormat&, PaSampleFormat)
      : open_(std::move(session), stream, format.blockAlign) {}

  int start() override { return open_.start(); }
  int read(uint8_t* data, uint32_t bytes) override { return open_.read(data, bytes); }
  void stop() override { open_.stop(); }

 private:
  OpenStream open_;
};

class PortAudioSoundSystem final : public SoundSystem {
 public:
  explicit PortAudioSoundSystem(bool everyFormat)
      : session_(std::make_shared<PortAudioSession>()), everyFormat_(everyFormat) {
    if (!session_->started()) return;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info == nullptr) continue;
      if (info->maxOutputChannels > 0) outputs_.push_back(i);
      if (info->maxInputChannels > 0) inputs_.push_back(i);
    }
  }

  uint32_t outputDeviceCount() override { return static_cast<uint32_t>(outputs_.size()); }
  uint32_t inputDeviceCount() override { return static_cast<uint32_t>(inputs_.size()); }

  int outputDeviceName(uint32_t id, std::string* name) override {
    return deviceName(Direction::kOutput, id, name);
  }
  int inputDeviceName(uint32_t id, std::string* name) override {
    return deviceName(Direction::kInput, id, name);
  }

  int queryOutputFormat(uint32_t id, const WaveFormat& format) override {
    return query(Direction::kOutput, id, format);
  }
  int queryInputFormat(uint32_t id, const WaveFormat& format) override {
    return query(Direction::kInput, id, format);
  }

  int openOutputStream(uint32_t id, const WaveFormat& format,
                       std::unique_ptr<OutputStream>* stream) override {
    return openStream<PortAudioOutputStream>(Direction::kOutput, id, format, stream);
  }

  int openInputStream(uint32_t id, const WaveFormat& format,
                      std::unique_ptr<InputStream>* stream) override {
    return openStream<PortAudioInputStream>(Direction::kInput, id, format, stream);
  }

 private:
  template <typename Opened, typename Stream>
  int openStream(Direction direction, uint32_t id, const WaveFormat& format,
                 std::unique_ptr<Stream>* stream) {
    if (stream == nullptr) return DEVICE_INVALID_PARAM;
    stream->reset();
    PaStream* opened = nullptr;
    Sides sides;
    const int result = open(direction, id, format, &sides, &opened);
    if (result != DEVICE_OK) return result;
    *stream = std::make_unique<Opened>(session_, opened, format, sides.samples, sides.parameters.sampleFormat);
    return DEVICE_OK;
  }

  // PortAudio's index of device `id`, or DEVICE_BAD_ID.
  int deviceIndex(Direction direction, uint32_t id, PaDeviceIndex* device) const {
    if (id == kWaveMapper) {
      *device = direction == Direction::kOutput ? Pa_GetDefaultOutputDevice()
                                                : Pa_GetDefaultInputDevice();
      return *device == paNoDevice ? DEVICE_BAD_ID : DEVICE_OK;
    }
    const std::vector<PaDeviceIndex>& list = direction == Direction::kOutput ? outputs_ : inputs_;
    if (id >= list.size()) return DEVICE_BAD_ID;
    *device = list[id];
    return DEVICE_OK;
  }

  int deviceName(Direction direction, uint32_t id, std::string* name) const {
    if (name == nullptr) return DEVICE_INVALID_PARAM;
    if (!session_->started()) return DEVICE_BAD_ID;
    PaDeviceIndex device = paNoDevice;
    const int result = deviceIndex(direction, id, &device);
    if (result != DEVICE_OK) return result;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) return DEVICE_BAD_ID;
    *name = productName(info->name);
    return DEVICE_OK;
  }

  // The stream parameters of `format` on `device`, in PortAudio's `sampleFormat`.
  static PaStreamParameters parameters(Direction direction, PaDeviceIndex device,
                                       const WaveFormat& format, PaSampleFormat sampleFormat) {
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = format.channels;
    p.sampleFormat = sampleFormat;
    // The device's high latency, not its low one: between two writes the
    // device thread hands a buffer back through its callback and takes the
    // next, and a deep buffer rides over that and over the scheduler without
    // a gap; through PulseAudio's ALSA plugin the low latency underruns
    // easily. Nothing here needs a quick answer from the speaker.
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info != nullptr) {
      p.suggestedLatency = direction == Direction::kOutput ? info->defaultHighOutputLatency
                                                           : info->defaultHighInputLatency;
    }
    p.hostApiSpecificStreamInfo = nullptr;
    return p;
  }

  // The parameters of a stream on device `id`, on its input or output side.
  struct Sides {
    PaStreamParameters parameters;
    const PaStreamParameters* input = nullptr;
    const PaStreamParameters* output = nullptr;
    SampleFormat samples;  // the stream's own samples
  };

  // Checks shared by query and open: a PortAudio that started, a device, a
  // format; then the first sample format PortAudio takes for it (a classic
  // stream has only its own, as it always had, and is not asked about first).
  int check(Direction direction, uint32_t id, const WaveFormat& format, Sides* sides) const {
    if (!session_->started()) return DEVICE_NO_DRIVER;
    PaDeviceIndex device = paNoDevice;
    const int result = deviceIndex(direction, id, &device);
    if (result != DEVICE_OK) return result;
    if (!deviceStreamSamples(format, everyFormat_, &sides->samples)) return DEVICE_BAD_FORMAT;
    PaSampleFormat candidates[4];
    const int n = candidateFormats(sides->samples, direction == Direction::kOutput, candidates);
    if (n == 0) return DEVICE_BAD_FORMAT;
    PaError error = paSampleFormatNotSupported;
    for (int i = 0; i < n; ++i) {
      sides->parameters = parameters(direction, device, format, candidates[i]);
      (direction == Direction::kOutput ? sides->output : sides->input) = &sides->parameters;
      if (n == 1) return DEVICE_OK;
      QuietStderr quiet;
      error = Pa_IsFormatSupported(sides->input, sides->output, format.samplesPerSec);
      if (error == paFormatIsSupported) return DEVICE_OK;
      // Only the sample format is tried again; another refusal is the answer.
      if (error != paSampleFormatNotSupported) break;
    }
    return deviceResult(error);
  }

  int query(Direction direction, uint32_t id, const WaveFormat& format) const {
    Sides sides;
    const int result = check(direction, id, format, &sides);
    if (result != DEVICE_OK) return result;
    QuietStderr quiet;
    const PaError error = Pa_IsFormatSupported(sides.input, sides.output, format.samplesPerSec);
    return error == paFormatIsSupported ? DEVICE_OK : deviceResult(error);
  }

  int open(Direction direction, uint32_t id, const WaveFormat& format, Sides* chosen, PaStream** stream) const {
    Sides& sides = *chosen;
    const int result = check(direction, id, format, &sides);
    if (result != DEVICE_OK) return result;
    QuietStderr quiet;
    // Blocking streams: no callback, the device thread writes and reads.
    return deviceResult(Pa_OpenStream(stream, sides.input, sides.output, format.samplesPerSec,
                                      paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr));
  }

  std::shared_ptr<PortAudioSession> session_;
  const bool everyFormat_;              // streams of the deeper formats too
  std::vector<PaDeviceIndex> outputs_;  // PortAudio's indices of the output devices, by id
  std::vector<PaDeviceIndex> inputs_;   // and of the input devices
};

}  // namespace

std::unique_ptr<SoundSystem> openPortAudioSoundSystem(bool everyFormat) {
  return std::make_unique<PortAudioSoundSystem>(everyFormat);
}

}  // namespace quellix
