#pragma once
// The main window's commands and the private messages of the devices.

#include <cstdint>

namespace quellix {

// A command to the main window: first parameter the command identifier in
// its low 16 bits, with modifier bits above.
inline constexpr uint32_t MSG_COMMAND = 0x0111;

inline constexpr uint32_t CMD_EXIT = 40002;
inline constexpr uint32_t CMD_ABOUT = 40003;
inline constexpr uint32_t CMD_OPEN = 40004;
inline constexpr uint32_t CMD_CLOSE = 40005;
inline constexpr uint32_t CMD_PLAY = 40006;
inline constexpr uint32_t CMD_STOP = 40007;
inline constexpr uint32_t CMD_RECORD = 40008;
inline constexpr uint32_t CMD_SAVE = 40010;
inline constexpr uint32_t CMD_CONTENTS = 40011;
inline constexpr uint32_t CMD_SELECT_DEVICES = 40013;
inline constexpr uint32_t CMD_OPEN_SETTINGS = 40014;
inline constexpr uint32_t CMD_SAVE_SETTINGS = 40015;
inline constexpr uint32_t CMD_PLAY_LOOPED = 40016;
inline constexpr uint32_t CMD_PLAY_THRU = 40017;
// Options > Spectrum: the spectrum window shown or hidden.
inline constexpr uint32_t CMD_SPECTRUM = 40030;
inline constexpr uint32_t CMD_ADAPTIVE_RESTORATION = 40018;  // Options > Adaptive Restoration

// Modifiers of the Stop command.
inline constexpr uint32_t STOP_CLOSE_FILE = 0x10000;
inline constexpr uint32_t STOP_END_OF_FILE = 0x40000;
// Posted by the device callbacks when the output or the input device failed
// while streaming; second parameter the stream (see Transport).
inline constexpr uint32_t STOP_OUTPUT_FAILED = 0x80000;
inline constexpr uint32_t STOP_INPUT_FAILED = 0x100000;

// Posted by the device callbacks; first parameter the buffer's header,
// second the stream it belongs to (see Transport).
inline constexpr uint32_t UM_OUTBUF_DONE = 1280;
inline constexpr uint32_t UM_OUTBUF_QUEUE = 1281;
inline constexpr uint32_t UM_INBUF_DONE = 1282;
inline constexpr uint32_t UM_INBUF_QUEUE = 1283;
// To the Record dialog: kilobytes recorded so far.
inline constexpr uint32_t UM_REC_KBYTES = 1284;

}  // namespace quellix
