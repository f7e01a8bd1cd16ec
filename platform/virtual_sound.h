#pragma once
// The virtual sound system: one output device that plays into a WAVE file
// (or nowhere) and one input device that records from a WAVE file (looped)
// or a 1 kHz tone, both at the format's real-time pace or as fast as the
// caller goes. How tests and the headless demo hear and speak.
//
// Devices: output "Virtual Output" and input "Virtual Input", id 0 (or
// kWaveMapper); any other id is DEVICE_BAD_ID. Each takes PCM of 8 or 16
// bits (with everyFormat also PCM of 24 or 32 bits and tag-3 float of 32 or
// 64 bits: plain records only), 1 or 2 channels, blockAlign = channels * bits
// / 8, 1000 to 192000 frames per second, as formats/ describes it
// (describeStream); anything else is DEVICE_BAD_FORMAT. avgBytesPerSec and
// extraSize are not looked at.
//
// Output: write() appends the bytes to the output file. The first output
// stream a sound system opens creates the file (replacing an existing one);
// a later stream of the same format appends to it, one of another format
// starts it anew in its own format (a stream still open in the old format
// then plays into nothing). The file is a 44-byte-header WAVE (tag 1 or 3) whose
// sizes are rewritten after every write, so it can be read at any moment.
// write() returns once its bytes have played; drained() is always true.
//
// Input: read() fills every byte it is asked for and returns once those
// frames would have been captured. From a file: its data chunk, looped end
// to start, converted to the stream's format (mono to stereo duplicates,
// stereo to mono takes the mean rounded down, 8 <-> 16 bits by the top byte,
// deeper formats through each sample's value, rate by the nearest earlier
// frame); an empty data chunk records silence.
// Without a file: a 1 kHz sine at -20 dBFS on every channel. The source runs
// on across reads and across stop() and start() of the same stream.
//
// Pacing: start() begins a schedule; a write or read returns when the
// frames moved since that start would have taken in real time
// (std::chrono::steady_clock). A call before the first start(), or after
// stop(), begins the schedule itself. With the fast clock nothing sleeps.
//
// Faults, for trying out what the program does when a device breaks: after
// a number of buffers (write() or read() calls, counted over every output
// or every input stream of the sound system) the stream that moves the next
// one breaks, once for the system:
//   fail  that call and every later call on the stream, start() included,
//         return DEVICE_FAILED (a sound server that died);
//   hang  that call takes nothing for the stall limit and returns
//         DEVICE_NOT_RESPONDING, and so does every later call at once (a sound
//         server that stopped answering).
// Streams opened afterwards work again (the server came back).
//
// Thread safety: as sound_system.h. Streams of one sound system share its
// output file under a lock of their own, and the fault counters; write() and
// read() do not allocate.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound_system.h"

namespace quellix {

struct VirtualFault {
  enum class Kind { None, Fail, Hang };
  Kind kind = Kind::None;
  uint64_t after = 0;  // buffers that work before the stream breaks
};

struct VirtualSoundOptions {
  bool fastClock = false;  // no pacing: writes and reads return at once
  std::string outputPath;  // WAVE file that receives what is played ("" = discard)
  std::string inputPath;   // WAVE file recorded from, looped ("" = the 1 kHz tone)
  bool everyFormat = false;  // take 24/32-bit and float too, not only 8/16-bit PCM
};

struct VirtualFaults {
  VirtualFault output;
  VirtualFault input;
  // How long a hanging stream waits before it gives up.
  std::chrono::milliseconds stallLimit = kStreamStallLimit;
};

// QUELLIX_AUDIO_CLOCK ("fast" = the fast clock), QUELLIX_VIRTUAL_OUTPUT,
// QUELLIX_VIRTUAL_INPUT and QUELLIX_VIRTUAL_FORMATS (every format unless it
// is "classic"); unset variables leave the defaults.
VirtualSoundOptions virtualSoundOptionsFromEnvironment();

// "fail:N" or "hang:N" (N buffers first); anything else is no fault.
VirtualFault parseVirtualFault(const std::string& text);
// QUELLIX_VIRTUAL_OUTPUT_FAULT and QUELLIX_VIRTUAL_INPUT_FAULT.
VirtualFaults virtualFaultsFromEnvironment();

// Never null. Files are opened only when streams are.
std::unique_ptr<SoundSystem> openVirtualSoundSystem(const VirtualSoundOptions& options,
                                                    const VirtualFaults& faults = {});

}  // namespace quellix
