#include "report/stream_analysis.h"

#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>

namespace quellix::report {

namespace {

constexpr int kGramSize = 2048;             // frame length of the spectrogram's spectra
constexpr int kGramBins = kGramSize / 2 + 1;
constexpr double kSilentPower = 1e-15;      // mean squares below this are digital silence
constexpr double kFloorDb = -300.0;

double toDb(double power) { return power > 0.0 ? 10.0 * std::log10(power) : kFloorDb; }

// A real-to-complex plan of each size, made once per process (FFTW's
// planner is not thread-safe) and run with the new-array interface.
fftwf_plan sharedPlan(int size) {
  static std::mutex mutex;
  static fftwf_plan spectrum = nullptr;
  static fftwf_plan gram = nullptr;
  std::lock_guard lock(mutex);
  fftwf_plan& plan = size == kSpectrumSize ? spectrum : gram;
  if (!plan) {
    float* in = fftwf_alloc_real(static_cast<size_t>(size));
    fftwf_complex* out = fftwf_alloc_complex(static_cast<size_t>(size / 2 + 1));
    plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
  }
  return plan;
}

struct AlignedFloats {
  float* p;
  explicit AlignedFloats(size_t n) : p(fftwf_alloc_real(n)) { std::fill(p, p + n, 0.0f); }
  ~AlignedFloats() { fftwf_free(p); }
};
struct AlignedComplex {
  fftwf_complex* p;
  explicit AlignedComplex(size_t n) : p(fftwf_alloc_complex(n)) {}
  ~AlignedComplex() { fftwf_free(p); }
};

// Hann window of `n` points and the sum of its squares.
std::vector<float> hann(int n, double* sumOfSquares) {
  std::vector<float> w(static_cast<size_t>(n));
  const double pi = std::acos(-1.0);
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double v = 0.5 - 0.5 * std::cos(2.0 * pi * i / n);
    w[static_cast<size_t>(i)] = static_cast<float>(v);
    s += v * v;
  }
  *sumOfSquares = s;
  return w;
}

// Collects a mono signal into frames of `size` and hands each full frame,
// windowed and transformed, to `use` as bin powers.
struct FrameTransform {
  int size;
  fftwf_plan plan;
  std::vector<float> window;
  double windowPower = 0.0;  // sum of the window's squares
  AlignedFloats frame;
  AlignedComplex bins;
  std::vector<float> power;
  int filled = 0;
  explicit FrameTransform(int n)
      : size(n), plan(sharedPlan(n)), frame(static_cast<size_t>(n)),
        bins(static_cast<size_t>(n / 2 + 1)), power(static_cast<size_t>(n / 2 + 1)) {
    window = hann(n, &windowPower);
  }
  // Full scale of the bins: the power summed over the main lobe of a
  // full-scale sine.
  double fullScale() const { return size * windowPower / 4.0; }
  template <typename Use>
  void push(float x, Use&& use) {
    frame.p[filled] = x * window[static_cast<size_t>(filled)];
    if (++filled < size) return;
    filled = 0;
    fftwf_execute_dft_r2c(plan, frame.p, bins.p);
    for (int k = 0; k <= size / 2; ++k) {
      power[static_cast<size_t>(k)] = bins.p[k][0] * bins.p[k][0] + bins.p[k][1] * bins.p[k][1];
    }
    use(power);
  }
};

}  // namespace

struct StreamAnalysis {
  int rate = 0;
  int channels = 0;
  int64_t expected = 0;
  int64_t frames = 0;
  float peak = 0.0f;
  double sumSquares = 0.0;
  ebur128_state* loudness = nullptr;

  int blockFrames = 1;
  double blockSum = 0.0;
  int blockFill = 0;
  std::vector<double> blockPowers;

  FrameTransform spectrum{kSpectrumSize};
  std::vector<double> spectrumSum = std::vector<double>(kSpectrumBins, 0.0);
  int64_t spectra = 0;

  FrameTransform gram{kGramSize};
  int64_t gramFrames = 0;  // spectrogram frames transformed so far
  int bandFirstBin[kSpectrogramBands] = {};  // each band's bins, at least one (the nearest)
  int bandLastBin[kSpectrogramBands] = {};
  std::vector<double> gramSum = std::vector<double>(static_cast<size_t>(kPictureColumns) * kSpectrogramBands, 0.0);
  std::vector<int> gramCount = std::vector<int>(kPictureColumns, 0);

  WaveOutline outline{};
  std::vector<bool> outlineSeen = std::vector<bool>(kPictureColumns, false);
  std::vector<float> mono;  // scratch: one call's mono mix
};

void StreamAnalysisDeleter::operator()(StreamAnalysis* a) const {
  if (a->loudness) ebur128_destroy(&a->loudness);
  delete a;
}

double bandFrequency(int band, int sampleRate) {
  const double top = sampleRate / 2.0;
  return kLowestFrequency * std::pow(top / kLowestFrequency, static_cast<double>(band) / kSpectrogramBands);
}

StreamAnalysisPtr makeStreamAnalysis(int sampleRate, int channels, int64_t expectedFrames) {
  StreamAnalysisPtr a(new StreamAnalysis);
  a->rate = sampleRate;
  a->channels = channels;
  a->expected = expectedFrames > 0 ? expectedFrames : 1;
  a->loudness = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                             EBUR128_MODE_I);
  a->blockFrames = std::max(1, static_cast<int>(std::lround(sampleRate * kNoiseBlockSeconds)));
  const double binWidth = static_cast<double>(sampleRate) / kGramSize;
  for (int b = 0; b < kSpectrogramBands; ++b) {
    const double low = bandFrequency(b, sampleRate);
    const double high = bandFrequency(b + 1, sampleRate);
    int first = static_cast<int>(std::ceil(low / binWidth));
    int last = static_cast<int>(std::ceil(high / binWidth)) - 1;
    if (last < first) first = last = static_cast<int>(std::lround(std::sqrt(low * high) / binWidth));
    a->bandFirstBin[b] = std::clamp(first, 0, kGramBins - 1);
    a->bandLastBin[b] = std::clamp(last, a->bandFirstBin[b], kGramBins - 1);
  }
  return a;
}

namespace {

int columnOf(const StreamAnalysis& a, int64_t frame) {
  const int64_t c = frame * kPictureColumns / a.expected;
  return static_cast<int>(std::min<int64_t>(c, kPictureColumns - 1));
}

void addToNoiseBlocks(StreamAnalysis& a, double meanSquare) {
  a.blockSum += meanSquare;
  if (++a.blockFill < a.blockFrames) return;
  a.blockPowers.push_back(a.blockSum / a.blockFill);
  a.blockSum = 0.0;
  a.blockFill = 0;
}

void addGramFrame(StreamAnalysis& a, const std::vector<float>& power) {
  const int column = columnOf(a, a.gramFrames * kGramSize);
  double* rows = &a.gramSum[static_cast<size_t>(column) * kSpectrogramBands];
  for (int b = 0; b < kSpectrogramBands; ++b) {
    double sum = 0.0;
    for (int k = a.bandFirstBin[b]; k <= a.bandLastBin[b]; ++k) sum += power[static_cast<size_t>(k)];
    rows[b] += sum / (a.bandLastBin[b] - a.bandFirstBin[b] + 1);  // the mean power of a bin in the band
  }
  ++a.gramCount[static_cast<size_t>(column)];
  ++a.gramFrames;
}

}  // namespace

void addFrames(StreamAnalysis& a, const float* samples, int64_t frames, AnalysisPart part) {
  if (frames <= 0) return;
  if (part != AnalysisPart::Signal) ebur128_add_frames_float(a.loudness, samples, static_cast<size_t>(frames));
  if (part == AnalysisPart::Loudness) return;
  const int nch = a.channels;
  for (int64_t f = 0; f < frames; ++f) {
    double sum = 0.0;
    double squares = 0.0;
    for (int c = 0; c < nch; ++c) {
      const float x = samples[f * nch + c];
      a.peak = std::max(a.peak, std::fabs(x));
      sum += x;
      squares += static_cast<double>(x) * x;
    }
    a.sumSquares += squares;
    addToNoiseBlocks(a, squares / nch);
    const float m = static_cast<float>(sum / nch);
    const int column = columnOf(a, a.frames + f);
    if (!a.outlineSeen[static_cast<size_t>(column)]) {
      a.outlineSeen[static_cast<size_t>(column)] = true;
      a.outline.low[column] = m;
      a.outline.high[column] = m;
    } else {
      a.outline.low[column] = std::min(a.outline.low[column], m);
      a.outline.high[column] = std::max(a.outline.high[column], m);
    }
    a.spectrum.push(m, [&](const std::vector<float>& power) {
      for (int k = 0; k < kSpectrumBins; ++k) a.spectrumSum[static_cast<size_t>(k)] += power[static_cast<size_t>(k)];
      ++a.spectra;
    });
    a.gram.push(m, [&](const std::vector<float>& power) { addGramFrame(a, power); });
  }
  a.frames += frames;
}

namespace {

double noiseFloor(std::vector<double> blocks) {
  blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](double p) { return p < kSilentPower; }),
               blocks.end());
  if (blocks.empty()) return kFloorDb;
  const size_t n = std::max<size_t>(1, static_cast<size_t>(static_cast<double>(blocks.size()) * kQuietestShare));
  std::nth_element(blocks.begin(), blocks.begin() + static_cast<long>(n - 1), blocks.end());
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += blocks[i];
  return toDb(sum / static_cast<double>(n));
}

// Columns that no spectrogram frame fell into (a stream shorter than the
// columns' frames) take the nearest earlier column's values.
std::vector<float> spectrogramDb(const StreamAnalysis& a) {
  std::vector<float> db(a.gramSum.size(), static_cast<float>(kFloorDb));
  const double scale = a.gram.fullScale();
  int last = -1;
  for (int c = 0; c < kPictureColumns; ++c) {
    const int from = a.gramCount[static_cast<size_t>(c)] > 0 ? c : last;
    if (a.gramCount[static_cast<size_t>(c)] > 0) last = c;
    if (from < 0) continue;
    for (int b = 0; b < kSpectrogramBands; ++b) {
      const double p = a.gramSum[static_cast<size_t>(from) * kSpectrogramBands + b] /
                       a.gramCount[static_cast<size_t>(from)] / scale;
      db[static_cast<size_t>(c) * kSpectrogramBands + b] = static_cast<float>(toDb(p));
    }
  }
  return db;
}

}  // namespace

StreamFigures finishStreamAnalysis(StreamAnalysis& a) {
  StreamFigures f;
  f.sampleRate = a.rate;
  f.channels = a.channels;
  f.frames = a.frames;
  f.peakDbfs = a.peak > 0.0f ? 20.0 * std::log10(a.peak) : kFloorDb;
  const double samples = static_cast<double>(a.frames) * a.channels;
  f.rmsDbfs = samples > 0 ? toDb(a.sumSquares / samples) : kFloorDb;
  double lufs = 0.0;
  if (ebur128_loudness_global(a.loudness, &lufs) == EBUR128_SUCCESS && std::isfinite(lufs)) {
    f.loudnessLufs = lufs;
  }
  f.noiseFloorDbfs = noiseFloor(a.blockPowers);
  f.spectrumDb.assign(kSpectrumBins, kFloorDb);
  if (a.spectra > 0) {
    const double scale = a.spectrum.fullScale() * static_cast<double>(a.spectra);
    for (int k = 0; k < kSpectrumBins; ++k) f.spectrumDb[static_cast<size_t>(k)] = toDb(a.spectrumSum[static_cast<size_t>(k)] / scale);
  }
  f.spectrogramDb = spectrogramDb(a);
  f.outline = a.outline;
  return f;
}

double toneLevelDbfs(const StreamFigures& f, double frequency) {
  constexpr int kLobe = 3;  // bins each side: the Hann main lobe and the tone's drift
  if (f.sampleRate <= 0 || f.spectrumDb.empty()) return kFloorDb;
  const int centre = static_cast<int>(std::lround(frequency * kSpectrumSize / f.sampleRate));
  double sum = 0.0;
  for (int k = std::max(0, centre - kLobe); k <= std::min(kSpectrumBins - 1, centre + kLobe); ++k) {
    sum += std::pow(10.0, f.spectrumDb[static_cast<size_t>(k)] / 10.0);
  }
  return toDb(sum);
}

}  // namespace quellix::report
