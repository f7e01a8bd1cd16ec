/*
 * Runs the outside audio tools through the shell and supplies the samples that are compared with
 * their output. Both run functions add a redirection for standard error and share one pipe reader.
 * The sample functions all take their width from rawSampleBytes(), while sampleValue() turns
 * stored bytes back into numbers on a common scale.
 */
#include "tests/audio/peer_tools.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace quellix::test {

namespace {

// Runs `shellLine`; what it writes to its standard output in *output.
int runPiped(const std::string& shellLine, std::string* output) {
  FILE* pipe = ::popen(shellLine.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // This is the wait status, not the bare exit code: on Linux an exit code of 1 arrives as 256.
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return status;
}

}  // namespace

int runTool(const std::string& command, std::string* output) { return runPiped(command + " 2>/dev/null", output); }

int runJoined(const std::string& command, std::string* output) { return runPiped(command + " 2>&1", output); }

std::string shellQuoted(const std::string& path) {
  std::string q = "'";
  // A quote cannot be escaped inside single quotes, so the text is closed, an escaped quote added
  // and the text reopened: it's becomes 'it'\''s'.
  for (const char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

const char* ffmpegRawName(RawSamples s) {
  switch (s) {
    case RawSamples::S16: return "s16le";
    case RawSamples::S24: return "s24le";
    case RawSamples::S32: return "s32le";
    case RawSamples::F32: return "f32le";
    case RawSamples::F64: return "f64le";
  }
  return "";
}

std::string soxRawOptions(RawSamples s) {
  const bool isFloat = s == RawSamples::F32 || s == RawSamples::F64;
  return std::string("-e ") + (isFloat ? "floating-point" : "signed") + " -b " +
         std::to_string(rawSampleBytes(s) * 8);
}

int rawSampleBytes(RawSamples s) {
  switch (s) {
    case RawSamples::S16: return 2;
    case RawSamples::S24: return 3;
    case RawSamples::S32:
    case RawSamples::F32: return 4;
    case RawSamples::F64: return 8;
  }
  return 0;
}

std::vector<uint8_t> testSignal(RawSamples s, int channels, int rate, int frames) {
  const int bytes = rawSampleBytes(s);
  // The cast comes first so that the product is computed in size_t, not int.
  std::vector<uint8_t> out(static_cast<size_t>(frames) * channels * bytes);
  uint32_t noise = 12345;
  uint8_t* p = out.data();
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      // Ranges from -128 to 127.
      const int lowBits = static_cast<int>((noise >> 16) & 0xFF) - 128;
      // Each channel runs 7 frames ahead of the one before, so swapped channels do not compare
      // equal.
      const double v = 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * (i + 7 * c) / rate);
      if (s == RawSamples::F32 || s == RawSamples::F64) {
        const double x = v + lowBits * 0x1p-24;
        if (s == RawSamples::F32) {
          const float f = static_cast<float>(x);
          std::memcpy(p, &f, 4);
        } else {
          std::memcpy(p, &x, 8);
        }
      } else {
        const int shift = bytes * 8 - 1;
        const int64_t full = static_cast<int64_t>(std::llround(std::ldexp(v, shift)));
        // For 16 bits the noise is cut to -8..7. The sine peaks at 16384 there, so the sum stays
        // far from the limits and needs no clipping.
        const int64_t sample = full + (bytes == 2 ? lowBits / 16 : lowBits);
        for (int b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(static_cast<uint64_t>(sample) >> (8 * b));
      }
      p += bytes;
    }
  }
  return out;
}

double sampleValue(uint16_t tag, uint16_t bits, const uint8_t* bytes, size_t index) {
  const uint8_t* p = bytes + index * (bits / 8);
  if (tag == 3) {
    if (bits == 32) {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  // 8-bit samples are unsigned with silence at 128.
  if (bits == 8) return (p[0] - 128) / 128.0;
  uint64_t u = 0;
  for (int b = 0; b < bits / 8; ++b) u |= static_cast<uint64_t>(p[b]) << (8 * b);
  // Moving the top bit to bit 63 and back extends the sign: the 24-bit value FFFFFF becomes -1.
  const int64_t s = static_cast<int64_t>(u << (64 - bits)) >> (64 - bits);
  // For 16 bits, 16384 times 2 to the power -15 is 0.5.
  return std::ldexp(static_cast<double>(s), 1 - bits);
}

}  // namespace quellix::test
