#include "report/stream_analysis.h"

#include <ebur128.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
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

// One transform size: its plan, its Hann window and its buffers. A frame is
// taken from the history of the stream's mono mix (slot = frame % its size).
struct FrameTransform {
  int size;
  fftwf_plan plan;
  std::vector<float> window;
  double windowPower = 0.0;  // sum of the window's squares
  AlignedFloats frame;
  AlignedComplex bins;
  std::vector<float> power;  // the latest frame's bin powers
  explicit FrameTransform(int n)
      : size(n), plan(sharedPlan(n)), frame(static_cast<size_t>(n)),
        bins(static_cast<size_t>(n / 2 + 1)), power(static_cast<size_t>(n / 2 + 1)) {
    window = hann(n, &windowPower);
  }
  // Full scale of the bins: the power summed over the main lobe of a
  // full-scale sine.
  double fullScale() const { return size * windowPower / 4.0; }
  // The frame of `size` samples from `start`, zeros from `end` on (a stream
  // that ended inside it), windowed and transformed into `power`.
  void transform(const std::vector<float>& history, int64_t start, int64_t end) {
    const int64_t mask = static_cast<int64_t>(history.size()) - 1;
    const int64_t n = std::clamp<int64_t>(end - start, 0, size);
    for (int64_t i = 0; i < n; ++i) frame.p[i] = history[static_cast<size_t>((start + i) & mask)] * window[static_cast<size_t>(i)];
    std::fill(frame.p + n, frame.p + size, 0.0f);
    fftwf_execute_dft_r2c(plan, frame.p, bins.p);
    for (int k = 0; k <= size / 2; ++k) {
      power[static_cast<size_t>(k)] = bins.p[k][0] * bins.p[k][0] + bins.p[k][1] * bins.p[k][1];
    }
  }
};

// The frames of one size that the picture columns take, in column order:
// each centred in its column and kept inside the expected stream, so the
// frames of neighbouring columns may start at the same place. A frame less
// than `hop` after the latest transformed one is not transformed: its
// column repeats the latest.
struct ColumnFrames {
  int size;
  int hop;                 // 1 for every distinct frame; half the size for Welch's usual overlap
  int next = 0;            // the next column whose frame is awaited
  int64_t lastStart = -1;  // where the latest transformed frame started
};

int64_t frameStart(int64_t expected, int column, int size) {
  const int64_t centre = (2 * static_cast<int64_t>(column) + 1) * expected / (2 * kPictureColumns);
  return std::clamp<int64_t>(centre - size / 2, 0, std::max<int64_t>(0, expected - size));
}

constexpr int64_t kNoFrame = INT64_MAX;

}  // namespace

struct StreamAnalysis {
  int rate = 0;
  int channels = 0;
  int64_t expected = 0;
  int64_t frames = 0;
  float peak = 0.0f;
  double sumSquares = 0.0;
  ebur128_state* loudness = nullptr;

  int blockFrames = 1;  // frames of a noise-floor block
  double blockSum = 0.0;
  int blockFill = 0;
  std::vector<double> blockPowers;

  std::vector<float> mono;  // scratch: one call's mono mix, grown to the largest call
  std::vector<float> history = std::vector<float>(kSpectrumSize, 0.0f);  // the latest mono samples, slot = frame % size

  FrameTransform spectrum{kSpectrumSize};
  ColumnFrames spectrumFrames{kSpectrumSize, kSpectrumSize / 2};  // a short stream's spectra overlap by half
  std::vector<double> spectrumSum = std::vector<double>(kSpectrumBins, 0.0);
  int64_t spectra = 0;

  FrameTransform gram{kGramSize};
  ColumnFrames gramFrames{kGramSize, 1};
  int bandFirstBin[kSpectrogramBands] = {};  // each band's bins, at least one (the nearest)
  int bandLastBin[kSpectrogramBands] = {};
  std::vector<double> gramPower = std::vector<double>(static_cast<size_t>(kPictureColumns) * kSpectrogramBands, 0.0);
  std::vector<char> gramDone = std::vector<char>(kPictureColumns, 0);

  WaveOutline outline{};
  std::vector<bool> outlineSeen = std::vector<bool>(kPictureColumns, false);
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
  // Integrated loudness only: the cheapest mode that gives it.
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

// The first frame of the column after `column` (none after the last).
int64_t nextColumnStart(const StreamAnalysis& a, int column) {
  if (column >= kPictureColumns - 1) return kNoFrame;
  return ((column + 1) * a.expected + kPictureColumns - 1) / kPictureColumns;
}

// Four floats at once (GCC's vector extension: one SSE register).
using Lanes = float __attribute__((vector_size(16)));
constexpr int kLanes = 4;
constexpr int kRunSamples = 64;  // samples whose squares are summed in float before they go into a double

Lanes loadLanes(const float* x) {
  Lanes v;
  std::memcpy(&v, x, sizeof v);
  return v;
}

// The largest |sample| (from `*peak` on) and the sum of squares of `count`
// samples. The squares are summed in two sets of float lanes over runs of
// kRunSamples (eight additions a lane and three across them: a relative
// error below 1e-6) and the runs' sums in double.
double levelsOf(const float* x, int64_t count, float* peak) {
  Lanes peaks[2] = {Lanes{} + *peak, Lanes{} + *peak};
  double total = 0.0;
  int64_t i = 0;
  for (; i + kRunSamples <= count; i += kRunSamples) {
    Lanes sums[2] = {};
    for (int k = 0; k < kRunSamples; k += 2 * kLanes) {
      for (int h = 0; h < 2; ++h) {
        const Lanes v = loadLanes(x + i + k + h * kLanes);
        sums[h] += v * v;
        const Lanes magnitude = v < 0 ? -v : v;
        peaks[h] = magnitude > peaks[h] ? magnitude : peaks[h];
      }
    }
    const Lanes both = sums[0] + sums[1];
    total += (both[0] + both[1]) + (both[2] + both[3]);
  }
  float largest = *peak;
  for (int j = 0; j < kLanes; ++j) largest = std::max({largest, peaks[0][j], peaks[1][j]});
  for (; i < count; ++i) {
    total += static_cast<double>(x[i]) * x[i];
    largest = std::max(largest, std::fabs(x[i]));
  }
  *peak = largest;
  return total;
}

// Peak, the sum of squares and the noise floor's blocks, over the
// interleaved samples.
void addLevels(StreamAnalysis& a, const float* samples, int64_t frames) {
  const int nch = a.channels;
  for (int64_t f = 0; f < frames;) {
    const int64_t n = std::min<int64_t>(frames - f, a.blockFrames - a.blockFill);
    const double squares = levelsOf(samples + f * nch, n * nch, &a.peak);
    a.sumSquares += squares;
    a.blockSum += squares;
    a.blockFill += static_cast<int>(n);
    if (a.blockFill == a.blockFrames) {
      a.blockPowers.push_back(a.blockSum / (static_cast<double>(a.blockFill) * nch));  // the block's mean square
      a.blockSum = 0.0;
      a.blockFill = 0;
    }
    f += n;
  }
}

// The mean of the channels of each frame, into a.mono.
void mixMono(StreamAnalysis& a, const float* samples, int64_t frames) {
  if (a.mono.size() < static_cast<size_t>(frames)) a.mono.resize(static_cast<size_t>(frames));
  float* m = a.mono.data();
  const int nch = a.channels;
  if (nch == 1) {
    std::copy(samples, samples + frames, m);
    return;
  }
  if (nch == 2) {  // the common case, in float so that it vectorises
    for (int64_t f = 0; f < frames; ++f) m[f] = 0.5f * (samples[2 * f] + samples[2 * f + 1]);
    return;
  }
  for (int64_t f = 0; f < frames; ++f) {
    double sum = 0.0;
    for (int c = 0; c < nch; ++c) sum += samples[f * nch + c];
    m[f] = static_cast<float>(sum / nch);
  }
}

// The smallest and largest of `count` samples, from `*low` and `*high` on;
// four lanes at once.
void extremesOf(const float* x, int64_t count, float* low, float* high) {
  Lanes lows = Lanes{} + *low;
  Lanes highs = Lanes{} + *high;
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const Lanes v = loadLanes(x + i);
    lows = v < lows ? v : lows;
    highs = v > highs ? v : highs;
  }
  for (int j = 0; j < kLanes; ++j) {
    *low = std::min(*low, lows[j]);
    *high = std::max(*high, highs[j]);
  }
  for (; i < count; ++i) {
    *low = std::min(*low, x[i]);
    *high = std::max(*high, x[i]);
  }
}

// The smallest and largest mono sample of each column, a column at a time.
void addOutline(StreamAnalysis& a, int64_t frames) {
  const float* m = a.mono.data();
  for (int64_t f = 0; f < frames;) {
    const int column = columnOf(a, a.frames + f);
    const int64_t end = std::min(frames, nextColumnStart(a, column) - a.frames);
    float low = m[f];
    float high = m[f];
    extremesOf(m + f, end - f, &low, &high);
    const auto c = static_cast<size_t>(column);
    if (!a.outlineSeen[c]) {
      a.outlineSeen[c] = true;
      a.outline.low[c] = low;
      a.outline.high[c] = high;
    } else {
      a.outline.low[c] = std::min(a.outline.low[c], low);
      a.outline.high[c] = std::max(a.outline.high[c], high);
    }
    f = end;
  }
}

// Where the next frame of `frames` ends, or kNoFrame.
int64_t nextFrameEnd(const StreamAnalysis& a, const ColumnFrames& frames) {
  if (frames.next >= kPictureColumns) return kNoFrame;
  return frameStart(a.expected, frames.next, frames.size) + frames.size;
}

// The mean power of a bin in each band of the spectrogram's latest frame,
// into column `column`.
void storeGramColumn(StreamAnalysis& a, int column) {
  double* rows = &a.gramPower[static_cast<size_t>(column) * kSpectrogramBands];
  const std::vector<float>& power = a.gram.power;
  for (int b = 0; b < kSpectrogramBands; ++b) {
    double sum = 0.0;
    for (int k = a.bandFirstBin[b]; k <= a.bandLastBin[b]; ++k) sum += power[static_cast<size_t>(k)];
    rows[b] = sum / (a.bandLastBin[b] - a.bandFirstBin[b] + 1);
  }
  a.gramDone[static_cast<size_t>(column)] = 1;
}

// Transforms every frame that ends by `end` (the history holds the
// frames up to there) and lies a hop after the latest transformed one; the
// average spectrum counts each transformed frame once.
void completeFrames(StreamAnalysis& a, int64_t end) {
  for (ColumnFrames* cf : {&a.spectrumFrames, &a.gramFrames}) {
    const bool isGram = cf == &a.gramFrames;
    while (nextFrameEnd(a, *cf) <= end) {
      const int64_t start = frameStart(a.expected, cf->next, cf->size);
      if (cf->lastStart < 0 || start - cf->lastStart >= cf->hop) {
        if (isGram) {
          a.gram.transform(a.history, start, end);
        } else {
          a.spectrum.transform(a.history, start, end);
          for (int k = 0; k < kSpectrumBins; ++k) a.spectrumSum[static_cast<size_t>(k)] += a.spectrum.power[static_cast<size_t>(k)];
          ++a.spectra;
        }
        cf->lastStart = start;
      }
      if (isGram) storeGramColumn(a, cf->next);
      ++cf->next;
    }
  }
}

// The mono mix into the history, stopping wherever a frame ends to
// transform it.
void addToFrames(StreamAnalysis& a, int64_t frames) {
  const auto size = static_cast<int64_t>(a.history.size());
  const int64_t first = a.frames;
  const int64_t last = a.frames + frames;
  for (int64_t pos = first; pos < last;) {
    const int64_t stop = std::min({last, nextFrameEnd(a, a.spectrumFrames), nextFrameEnd(a, a.gramFrames)});
    for (int64_t p = std::max(pos, stop - size); p < stop; ++p) {
      a.history[static_cast<size_t>(p & (size - 1))] = a.mono[static_cast<size_t>(p - first)];
    }
    pos = stop;
    completeFrames(a, pos);
  }
}

}  // namespace

void addFrames(StreamAnalysis& a, const float* samples, int64_t frames, AnalysisPart part) {
  if (frames <= 0) return;
  if (part != AnalysisPart::Signal) ebur128_add_frames_float(a.loudness, samples, static_cast<size_t>(frames));
  if (part == AnalysisPart::Loudness) return;
  addLevels(a, samples, frames);
  mixMono(a, samples, frames);
  addOutline(a, frames);
  addToFrames(a, frames);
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

// A stream that ended inside the spectrogram's next frame gives that
// column the frame it has, zeros after its end; columns that no frame
// reached take the nearest earlier column's values.
std::vector<float> spectrogramDb(StreamAnalysis& a) {
  const ColumnFrames& cf = a.gramFrames;
  if (cf.next < kPictureColumns && frameStart(a.expected, cf.next, cf.size) < a.frames) {
    a.gram.transform(a.history, frameStart(a.expected, cf.next, cf.size), a.frames);
    storeGramColumn(a, cf.next);
  }
  std::vector<float> db(a.gramPower.size(), static_cast<float>(kFloorDb));
  const double scale = a.gram.fullScale();
  int last = -1;
  for (int c = 0; c < kPictureColumns; ++c) {
    if (a.gramDone[static_cast<size_t>(c)]) last = c;
    if (last < 0) continue;
    for (int b = 0; b < kSpectrogramBands; ++b) {
      const double p = a.gramPower[static_cast<size_t>(last) * kSpectrogramBands + b] / scale;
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
