#pragma once
// A sound system: its output and input devices, whether a device takes a
// format, and the raw streams that WaveOut and WaveIn drive from their device
// threads. Two implementations: PortAudio (the sound card, through ALSA,
// PulseAudio or PipeWire) and the virtual devices (files and a tone, for
// tests and the headless demo), chosen by QUELLIX_AUDIO.
//
// Thread safety: the listing and opening functions are called on one thread
// (the GUI thread). A stream is driven by its device's thread only, except
// that stop() may be called while no other call on the stream runs.
//
// Failing streams. write() and read() never wait without end: a stream that
// takes (or delivers) no frame for kStreamStallLimit gives up with
// DEVICE_NOT_RESPONDING, and from then on fails at once, start() included,
// and stop() and its destruction no longer wait for the device (a hung sound
// server would hold them forever). Any other failure while streaming is
// DEVICE_FAILED. Either way the device thread reports it to its owner.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/wave_format.h"

namespace quellix {

// How long a started stream may take or deliver nothing before it counts as
// hung. Far beyond any buffer a sound system keeps, and beyond the stalls of
// a few hundred milliseconds a busy sound server has now and then.
inline constexpr std::chrono::milliseconds kStreamStallLimit{3000};

// A stream that plays. write() blocks until the bytes are taken, paced at
// the format's rate once the stream's own buffer is full.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual int start() = 0;
  // `bytes` is a whole number of frames.
  virtual int write(const uint8_t* data, uint32_t bytes) = 0;
  // True once everything written has been heard (or can no longer be: a
  // stream that plays nothing for kStreamStallLimit counts as hung).
  virtual bool drained() = 0;
  // Stops at once; what is still buffered is dropped.
  virtual void stop() = 0;
};

// A stream that records. read() blocks until `bytes` (whole frames) arrived.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual int start() = 0;
  virtual int read(uint8_t* data, uint32_t bytes) = 0;
  virtual void stop() = 0;
};

class SoundSystem {
 public:
  // Product names are cut to this many characters.
  static constexpr size_t kProductNameLength = 31;

  virtual ~SoundSystem() = default;
  virtual uint32_t outputDeviceCount() = 0;
  virtual uint32_t inputDeviceCount() = 0;
  // DEVICE_OK and the device's product name, or DEVICE_BAD_ID.
  virtual int outputDeviceName(uint32_t id, std::string* name) = 0;
  virtual int inputDeviceName(uint32_t id, std::string* name) = 0;
  // DEVICE_OK when the device (kWaveMapper: the default one) can play or
  // record `format`, without opening it; else the reason.
  virtual int queryOutputFormat(uint32_t id, const WaveFormat& format) = 0;
  virtual int queryInputFormat(uint32_t id, const WaveFormat& format) = 0;
  // Opens a stopped stream on the device, or returns the reason it cannot.
  virtual int openOutputStream(uint32_t id, const WaveFormat& format,
                               std::unique_ptr<OutputStream>* stream) = 0;
  virtual int openInputStream(uint32_t id, const WaveFormat& format,
                              std::unique_ptr<InputStream>* stream) = 0;
};

// The sound system this process uses: the virtual devices when
// QUELLIX_AUDIO=virtual (see virtual_sound.h for their settings), PortAudio
// otherwise, opened for every format it can carry. Never null; a sound system that failed to start has no devices.
std::unique_ptr<SoundSystem> openSoundSystem();

}  // namespace quellix
