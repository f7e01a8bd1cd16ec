#pragma once
// The figures of one audio stream for a restoration report, gathered in one
// pass over its samples: peak, RMS, integrated loudness (EBU R 128 /
// ITU-R BS.1770, by libebur128), the noise floor of its quietest stretches
// and a waveform outline over every sample; the average spectrum (Welch's
// method: Hann-windowed frames, powers averaged) and a spectrogram from one
// frame centred in each of the pictures' time columns, so a long stream
// costs as many transforms as the pictures have columns, and a short one's
// frames overlap and cover all of it.
//
// Thread safety: one thread at a time per analysis; analyses on different
// threads are independent (the FFT plan is shared, made once under a lock).

#include <cstdint>
#include <memory>
#include <vector>

namespace quellix::report {

inline constexpr int kSpectrumSize = 8192;       // frame length of the spectra (FFT points)
inline constexpr int kSpectrumBins = kSpectrumSize / 2 + 1;
inline constexpr int kPictureColumns = 720;       // time columns of the spectrogram and waveform
inline constexpr int kSpectrogramBands = 180;     // log-spaced frequency rows, 20 Hz to Nyquist
inline constexpr double kLowestFrequency = 20.0;  // Hz, the bottom of every frequency axis
inline constexpr double kNoiseBlockSeconds = 0.05;
inline constexpr double kQuietestShare = 0.1;     // share of blocks that make the noise floor

struct WaveOutline {
  float low[kPictureColumns];   // smallest sample of the channels' mean in each column
  float high[kPictureColumns];  // largest
};

struct StreamAnalysis;
struct StreamAnalysisDeleter {
  void operator()(StreamAnalysis* a) const;
};
using StreamAnalysisPtr = std::unique_ptr<StreamAnalysis, StreamAnalysisDeleter>;

// `expectedFrames` places the picture columns; frames beyond it fall into the last.
StreamAnalysisPtr makeStreamAnalysis(int sampleRate, int channels, int64_t expectedFrames);
// The two independent halves of the work, which may run on two threads at
// once: the loudness measurement, and every other figure.
enum class AnalysisPart { Loudness, Signal, Both };

// Interleaved samples, full scale +-1.0. Each part must see every frame once.
void addFrames(StreamAnalysis& a, const float* samples, int64_t frames, AnalysisPart part = AnalysisPart::Both);

struct StreamFigures {
  int sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;
  double peakDbfs = -300.0;          // largest |sample| of any channel
  double rmsDbfs = -300.0;           // over all samples of all channels (a full-scale sine: -3.01)
  double loudnessLufs = -300.0;      // integrated; -300 when the stream is too short or silent
  double noiseFloorDbfs = -300.0;    // RMS of the quietest tenth of its 50-ms blocks (digital silence left out)
  std::vector<double> spectrumDb;    // kSpectrumBins: average power per bin, dB relative to a full-scale sine
  std::vector<float> spectrogramDb;  // kPictureColumns x kSpectrogramBands, column-major, dB
  WaveOutline outline{};
};

// Ends the pass: the figures of everything added.
StreamFigures finishStreamAnalysis(StreamAnalysis& a);

// The level in dBFS of the sinusoid near `frequency` in an average spectrum
// (the power of its main lobe, so a tone between two bins reads right); the
// sinusoid's peak amplitude relative to full scale.
double toneLevelDbfs(const StreamFigures& f, double frequency);

// The frequency of spectrogram band `band` (its lower edge) for `sampleRate`.
double bandFrequency(int band, int sampleRate);

}  // namespace quellix::report
