#pragma once
// An open output device: prepared headers written to it are played in order
// and come back through the callback (kOutputDone) once heard. A stream that
// fails is reported once (kOutputFailed); see wave_device.h.

#include <memory>

#include "platform/device_thread.h"
#include "platform/sound_system.h"

namespace quellix {

class WaveOut final : public DeviceThread {
 public:
  // Opens output device `id` (kWaveMapper: the default device) in `format`.
  // The device starts playing what is written at once, unless paused.
  static int open(SoundSystem& system, uint32_t id, const WaveFormat& format,
                  WaveCallback callback, uintptr_t instance, std::unique_ptr<WaveOut>* device);
  ~WaveOut() override;

  int write(WaveHeader* header) { return enqueue(header); }
  // Holds back the queue (what the stream has already taken plays out).
  int pause();
  int restart();

 private:
  WaveOut(const WaveFormat& format, WaveCallback callback, uintptr_t instance,
          std::unique_ptr<OutputStream> stream);
  int startStream() override { return stream_->start(); }
  int transfer(WaveHeader* header, uint32_t bytes) override;
  void skipTransfer(WaveHeader*, uint32_t) override {}
  bool streamDrained() override { return stream_->drained(); }
  void stopStream() override { stream_->stop(); }
  bool gateAfterReset() const override { return true; }

  std::unique_ptr<OutputStream> stream_;
};

}  // namespace quellix
