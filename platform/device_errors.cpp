/*
 * Turns a device result code into a fixed English sentence.
 */
#include "platform/wave_device.h"

namespace quellix {

// Each text is a string literal, so the pointer stays valid for the life of the program and the
// caller must not free it; a code without a case still gets a text, not null.
const char* deviceErrorText(int result) {
  switch (result) {
    case DEVICE_OK: return "The command completed successfully.";
    case DEVICE_ERROR: return "An unexpected error occurred in the sound system.";
    case DEVICE_BAD_ID: return "The sound device does not exist. It may have been unplugged or disabled.";
    case DEVICE_ALLOCATED: return "The sound device is in use by another program.";
    case DEVICE_INVALID_HANDLE: return "The sound device is not open.";
    case DEVICE_NO_DRIVER: return "No sound system is available.";
    case DEVICE_NO_MEMORY: return "There is not enough memory to open the sound device.";
    case DEVICE_INVALID_PARAM: return "A parameter passed to the sound device is not valid.";
    case DEVICE_BAD_FORMAT: return "The sound device cannot play or record this format.";
    case DEVICE_STILL_PLAYING: return "Buffers are still queued on the sound device.";
    case DEVICE_UNPREPARED: return "A buffer was not prepared for the sound device.";
    case DEVICE_FAILED: return "The sound device stopped working.";
    // A stream gives this after moving nothing for kStreamStallLimit, whereas DEVICE_FAILED comes
    // from a PortAudio transfer that reported an error.
    case DEVICE_NOT_RESPONDING:
      return "The sound device stopped responding. The sound server may have stopped or hung.";
    default: return "Unknown sound device error.";
  }
}

}  // namespace quellix
