/*
 * Wraps an output stream from the sound system in a threaded device that writes queued headers to
 * it, with pausing done by closing and opening the gate.
 */
#include "platform/wave_out.h"

namespace quellix {

int WaveOut::open(SoundSystem& system, uint32_t id, const WaveFormat& format,
                  WaveCallback callback, uintptr_t instance, std::unique_ptr<WaveOut>* device) {
  if (device == nullptr) return DEVICE_INVALID_PARAM;
  std::unique_ptr<OutputStream> stream;
  int result = system.openOutputStream(id, format, &stream);
  if (result != DEVICE_OK) return result;
  // The gate opens before the thread starts, so the device begins unpaused.
  device->reset(new WaveOut(format, callback, instance, std::move(stream)));
  (*device)->setGate(true);
  (*device)->startThread();
  return DEVICE_OK;
}

WaveOut::WaveOut(const WaveFormat& format, WaveCallback callback, uintptr_t instance,
                 std::unique_ptr<OutputStream> stream)
    : DeviceThread(format, callback, instance, {kOutputOpened, kOutputDone, kOutputClosed, kOutputFailed}),
      stream_(std::move(stream)) {}

// Must run here: once this destructor ends, stream_ and the virtual overrides are no longer
// available to the base.
WaveOut::~WaveOut() { shutDown(); }

int WaveOut::pause() {
  if (!isOpen()) return DEVICE_INVALID_HANDLE;
  setGate(false);
  return DEVICE_OK;
}

int WaveOut::restart() {
  if (!isOpen()) return DEVICE_INVALID_HANDLE;
  setGate(true);
  return DEVICE_OK;
}

int WaveOut::transfer(WaveHeader* header, uint32_t bytes) {
  // An empty buffer succeeds without touching the stream.
  return bytes == 0 ? DEVICE_OK : stream_->write(header->data, bytes);
}

}  // namespace quellix
