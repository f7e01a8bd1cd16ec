#pragma once
// The sound system on PortAudio: the sound card through ALSA, and PulseAudio
// or PipeWire through ALSA's "pulse" and "default" devices.
//
// Devices. Output device ids are the positions, in PortAudio's order, of the
// devices that have output channels; input ids likewise for input channels.
// kWaveMapper is PortAudio's default output or input device (DEVICE_BAD_ID
// when there is none); names, queries and opens all accept it. The list is
// fixed when the system is opened: PortAudio enumerates devices only then.
//
// Formats: those of formats/'s rule for device streams (deviceStreamSamples).
// PCM 8-bit unsigned or 16-bit signed little-endian, 1 or 2
// channels, a rate above 0 and blockAlign = channels * bytes per sample, as
// always; and, in a system opened for every format, the deeper plain
// formats formats/ describes (describeStream):
// 24/32-bit integer and 32/64-bit float, tag 1 or 3, 1 or 2 channels. Anything
// else is DEVICE_BAD_FORMAT without asking PortAudio. 8/16-bit streams go to
// PortAudio as they are (paUInt8, paInt16). A deeper output stream is played
// in the best format the device takes: its own (paInt24, paInt32,
// paFloat32), else float, 32-bit or 16-bit, converted on write (64-bit float,
// which PortAudio has not, goes as paFloat32); an input stream records only
// in its own format. The rest (rate, channel count of the device) is
// PortAudio's answer. Through PulseAudio every rate, channel count and sample
// format is accepted and converted by the server.
//
// Streams are PortAudio's blocking streams (no PortAudio callback thread):
// the device thread of WaveOut/WaveIn calls write()/read(), which wait until
// PortAudio has taken or delivered the frames. They never wait inside
// PortAudio: they move the frames in pieces that PortAudio has room for or
// has ready and sleep a little in between, so that a sound server that stops
// answering (through ALSA's PulseAudio plugin a blocking call would wait for
// it without end) is found out after kStreamStallLimit: the stream is then
// hung (DEVICE_NOT_RESPONDING) and left as it is, never stopped or closed,
// and PortAudio stays up under it until the process ends. write() and read()
// allocate nothing in this code (PortAudio, ALSA and the PulseAudio client
// library below them are outside its control). write() or read() on a
// stream that is not started returns DEVICE_ERROR; an underflow of the output
// or an overflow of the input is not an error (the gap is heard or the
// frames are lost, and streaming goes on); any other PortAudio failure while
// streaming is DEVICE_FAILED (a server that died fails at once).
//
// Opening a stream or testing a format talks to the server too and waits for
// it as long as it hangs; only streaming is bounded.
//
// Noise. Debian's PortAudio probes JACK and every ALSA device when it starts
// and they print about a hundred lines to stderr when no server or card is
// found. The process's stderr (file descriptor 2) is sent to /dev/null while
// PortAudio starts, stops, tests a format and opens or closes a stream, so
// other threads' messages in those moments are lost too; ALSA's own error
// messages (such as the "underrun occurred" of a stream that ran dry) are
// dropped for the rest of the process. JACK_NO_START_SERVER=1 is set unless
// the environment already has it, so that probing JACK never starts a JACK
// server.
//
// Lifetime and threads: see SoundSystem. The system may be destroyed before
// its streams; PortAudio is terminated when the system and all its streams
// are gone.

#include <memory>

#include "platform/sound_system.h"

namespace quellix {

// Starts PortAudio for the returned system. Never null: when PortAudio fails
// to start, the system has no devices, and queries and opens return
// DEVICE_NO_DRIVER.
// `everyFormat`: streams of the deeper formats too (see Formats above);
// without, 8/16-bit PCM only.
std::unique_ptr<SoundSystem> openPortAudioSoundSystem(bool everyFormat = false);

}  // namespace quellix
