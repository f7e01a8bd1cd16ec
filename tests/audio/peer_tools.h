#pragma once
// The real tools the container tests compare with: SoX, ffmpeg and ffprobe
// run as commands, and a raw stream of test samples in the formats they take.

#include <cstdint>
#include <string>
#include <vector>

namespace quellix::test {

// Runs `command` through the shell; its standard output in *output (may be
// null). The exit status (0 = success).
int runTool(const std::string& command, std::string* output = nullptr);
// The same with the command's standard error joined to its standard output.
int runJoined(const std::string& command, std::string* output);

// A path quoted for the shell.
std::string shellQuoted(const std::string& path);

// Raw interleaved little-endian samples as the tools name them.
enum class RawSamples { S16, S24, S32, F32, F64 };
// ffmpeg's -f name ("s24le") and SoX's "-e signed -b 24".
const char* ffmpegRawName(RawSamples s);
std::string soxRawOptions(RawSamples s);
int rawSampleBytes(RawSamples s);

// `frames` frames of `channels` channels: a 1 kHz sine at half scale plus a
// little deterministic noise in the lowest bits, so lossless codecs must keep
// every bit. At `rate` Hz.
std::vector<uint8_t> testSignal(RawSamples s, int channels, int rate, int frames);

// The value (full scale +-1) of sample `index` in bytes of format (tag 1 or
// 3, bits), for comparing decoded audio with what was encoded.
double sampleValue(uint16_t tag, uint16_t bits, const uint8_t* bytes, size_t index);

}  // namespace quellix::test
