/*
 * Wraps an input stream from the sound system in a threaded device whose transfers are reads into
 * queued headers, and which delivers nothing until start() opens its gate.
 */
#include "platform/wave_in.h"

#include <cstring>

namespace quellix {

int WaveIn::open(SoundSystem& system, uint32_t id, const WaveFormat& format,
                 WaveCallback callback, uintptr_t instance, std::unique_ptr<WaveIn>* device) {
  if (device == nullptr) return DEVICE_INVALID_PARAM;
  std::unique_ptr<InputStream> stream;
  int result = system.openInputStream(id, format, &stream);
  if (result != DEVICE_OK) return result;
  // The stream is opened first, so a failure leaves the caller's pointer untouched.
  device->reset(new WaveIn(format, callback, instance, std::move(stream)));
  (*device)->startThread();
  return DEVICE_OK;
}

WaveIn::WaveIn(const WaveFormat& format, WaveCallback callback, uintptr_t instance,
               std::unique_ptr<InputStream> stream)
    : DeviceThread(format, callback, instance, {kInputOpened, kInputData, kInputClosed, kInputFailed}),
      stream_(std::move(stream)) {}

// Shut down here, while stream_ and the overrides still exist; in the base destructor both would
// be gone.
WaveIn::~WaveIn() { shutDown(); }

int WaveIn::addBuffer(WaveHeader* header) { return enqueue(header); }

int WaveIn::start() {
  if (!isOpen()) return DEVICE_INVALID_HANDLE;
  setGate(true);
  return DEVICE_OK;
}

int WaveIn::transfer(WaveHeader* header, uint32_t bytes) {
  int result = bytes == 0 ? DEVICE_OK : stream_->read(header->data, bytes);
  // A failed read counts as 0 bytes, even if it filled part of the buffer.
  header->bytesRecorded = result == DEVICE_OK ? bytes : 0;
  return result;
}

// What a failed read left in the buffer is not the input: silence instead,
// so that whoever processes the whole buffer hears nothing old.
void WaveIn::skipTransfer(WaveHeader* header, uint32_t bytes) {
  // 8-bit PCM is unsigned with its midpoint at 0x80; for the other formats zero bytes are silence.
  std::memset(header->data, format().bitsPerSample == 8 ? 0x80 : 0x00, bytes);
  header->bytesRecorded = 0;
}

}  // namespace quellix
