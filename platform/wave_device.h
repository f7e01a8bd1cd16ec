#pragma once
// Sound devices as the program sees them: buffer headers that are prepared,
// queued on a device and handed back through a callback, device identifiers
// (an index, or the system's default device), result codes and their texts.
//
// A device runs a thread of its own. Every callback runs on that thread,
// never on the thread that called the device, and never while the caller
// holds any of the device's locks: a callback may post messages and take the
// program's own locks, but must not call back into the device.

#include <atomic>
#include <cstdint>

#include "engine/wave_format.h"

namespace quellix {

// The system's default device, chosen by the system.
inline constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;

// Results of device operations; 0 is success.
inline constexpr int DEVICE_OK = 0;
inline constexpr int DEVICE_ERROR = 1;           // unspecified failure of the sound system
inline constexpr int DEVICE_BAD_ID = 2;          // no device with this identifier
inline constexpr int DEVICE_ALLOCATED = 4;       // in use by another program
inline constexpr int DEVICE_INVALID_HANDLE = 5;  // the device is not open
inline constexpr int DEVICE_NO_DRIVER = 6;       // no sound system is available
inline constexpr int DEVICE_NO_MEMORY = 7;
inline constexpr int DEVICE_INVALID_PARAM = 11;  // a null or unusable argument
inline constexpr int DEVICE_BAD_FORMAT = 32;     // the device cannot play or record this format
inline constexpr int DEVICE_STILL_PLAYING = 33;  // buffers are still queued
inline constexpr int DEVICE_UNPREPARED = 34;     // the header was not prepared
inline constexpr int DEVICE_FAILED = 35;         // the device stopped working while streaming
inline constexpr int DEVICE_NOT_RESPONDING = 36; // the device took or gave nothing for too long

// The text for a device result (at most 255 characters), for the messages
// that report a failed open or close, or a device that failed while streaming.
const char* deviceErrorText(int result);

// Header flags. The device sets Done and Queued; prepare sets Prepared.
inline constexpr uint32_t kHeaderDone = 0x1;
inline constexpr uint32_t kHeaderPrepared = 0x2;
inline constexpr uint32_t kHeaderQueued = 0x10;

// One buffer of audio and its bookkeeping. The owner fills data, length and
// user value once; the device handles the rest.
struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;  // input: bytes the device filled
  uintptr_t user = 0;          // the owner's value: the buffer's index in its pool
  std::atomic<uint32_t> flags{0};
  uint32_t loops = 0;
  WaveHeader* next = nullptr;  // the device's queue
};

// Notifications passed to a callback.
enum DeviceMessage : uint32_t {
  kOutputOpened = 0x3BB,
  kOutputClosed = 0x3BC,
  kOutputDone = 0x3BD,  // an output buffer was played and comes back
  kInputOpened = 0x3BE,
  kInputClosed = 0x3BF,
  kInputData = 0x3C0,   // an input buffer was filled (or returned by a reset)
  // The device's stream failed while streaming (its streamError() says why).
  // Sent once, before the buffer it failed on comes back; the device then
  // hands back every buffer at the format's pace without playing or filling
  // it (an input buffer comes back silent, 0 bytes recorded) until it is
  // reset, after which it tries its stream again.
  kOutputFailed = 0x3C1,
  kInputFailed = 0x3C2,
};

class WaveOut;
class WaveIn;

// `device` is the WaveOut or WaveIn that calls; `instance` is the value given
// at open; `header` is null for the open, close and failure notifications.
using WaveCallback = void (*)(const void* device, uint32_t message, uintptr_t instance,
                              WaveHeader* header);

}  // namespace quellix
