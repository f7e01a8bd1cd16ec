#pragma once
// An open input device: prepared headers added to it are filled in order
// once it is started and come back through the callback (kInputData), with
// the number of bytes filled. A stream that fails is reported once
// (kInputFailed); see wave_device.h.

#include <memory>

#include "platform/device_thread.h"
#include "platform/sound_system.h"

namespace quellix {

class WaveIn final : public DeviceThread {
 public:
  // Opens input device `id` (kWaveMapper: the default device) in `format`,
  // stopped.
  static int open(SoundSystem& system, uint32_t id, const WaveFormat& format,
                  WaveCallback callback, uintptr_t instance, std::unique_ptr<WaveIn>* device);
  ~WaveIn() override;

  int addBuffer(WaveHeader* header);
  // Starts recording into the added buffers; a reset stops it again.
  int start();

 private:
  WaveIn(const WaveFormat& format, WaveCallback callback, uintptr_t instance,
         std::unique_ptr<InputStream> stream);
  int startStream() override { return stream_->start(); }
  int transfer(WaveHeader* header, uint32_t bytes) override;
  void skipTransfer(WaveHeader* header, uint32_t bytes) override;
  bool streamDrained() override { return true; }
  void stopStream() override { stream_->stop(); }
  bool gateAfterReset() const override { return false; }

  std::unique_ptr<InputStream> stream_;
};

}  // namespace quellix
