// Noise reduction against a literal implementation of its method, written
// sample by sample and bin by bin with no vectors: two windowed frames per
// channel 512 samples apart, each transformed when it is full; the gains
// computed from frame A's spectrum (knees, ramp, rise, carry from bin to
// bin) and reused for frame B. On random streams, cut into odd calls, every
// output sample must be the model's to the bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/fft.h"
#include "engine/processor.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

constexpr int N = kNrFrameSize;

class LiteralNoiseReduction {
 public:
  // Windows, weights, threshold and floor as the Processor holds them.
  LiteralNoiseReduction(const NoiseReductionState& s, int channels)
      : channels_(channels),
        T_(s.nrThresholdPower.load()),
        R_(s.nrFloorGain.load()),
        a_(s.nrRiseWeight),
        keepA_(s.nrRiseComplement),
        b_(s.nrBinWeight),
        keepB_(s.nrBinComplement) {
    if (T_ == 0.0f) T_ = 1e-9f;
    for (int n = 0; n < N; ++n) {
      wa_[n] = s.analysisWindow[n];
      ws_[n] = s.synthesisWindow[n];
    }
  }

  void run(const float* in, float* out, int frames) {
    for (int f = 0; f < frames; ++f) {
      for (int c = 0; c < channels_; ++c) {
        const float x = in[f * channels_ + c];
        out[f * channels_ + c] = ws_[posA_] * frameA_[c][posA_] + ws_[posB_] * frameB_[c][posB_];
        frameA_[c][posA_] = x * wa_[posA_];
        frameB_[c][posB_] = x * wa_[posB_];
      }
      if (++posA_ == N) {
        for (int c = 0; c < channels_; ++c) transformA(c);
        posA_ = 0;
      }
      if (++posB_ == N) {
        for (int c = 0; c < channels_; ++c) transformB(c);
        posB_ = 0;
      }
    }
  }

 private:
  // The packed spectrum: X[0] = Re(bin 0), X[2k-1], X[2k] = Re, Im of bin k.
  void transformA(int c) {
    float* X = frameA_[c];
    float* G = gains_[c];
    forwardFftPacked(X, scratch_);
    float carry = 0.0f;
    for (int i = 1; i <= 510; ++i) {
      const float P = X[2 * i - 1] * X[2 * i - 1] + X[2 * i] * X[2 * i];
      const float h = (4.0f - static_cast<float>(i) * 3.0f / 512.0f) * T_;
      const float l = h / 4.0f;
      float target;
      if (P < l) {
        target = R_;
      } else if (P < h) {
        target = 1.0f - (h - P) * (1.0f - R_) / (h - l);
      } else {
        target = 1.0f;
      }
      const float risen = target >= G[i] ? keepA_ * G[i] + a_ * target : target;
      const float g = i == 1 ? risen : keepB_ * carry + b_ * risen;
      carry = g;
      G[i] = g;
      X[2 * i - 1] *= g;
      X[2 * i] *= g;
    }
    G[511] = G[510];
    G[0] = G[1];
    X[0] *= G[1];
    inverseFftPacked(X, scratch_);
  }

  void transformB(int c) {
    float* X = frameB_[c];
    const float* G = gains_[c];
    forwardFftPacked(X, scratch_);
    X[0] *= G[0];
    for (int i = 1; i <= 510; ++i) {
      X[2 * i - 1] *= G[i];
      X[2 * i] *= G[i];
    }
    X[2 * 511 - 1] *= G[511];
    inverseFftPacked(X, scratch_);
  }

  int channels_;
  float T_, R_, a_, keepA_, b_, keepB_;
  float wa_[N], ws_[N];
  alignas(64) float frameA_[2][N] = {};
  alignas(64) float frameB_[2][N] = {};
  alignas(64) float scratch_[kFftScratchSize + 62];
  float gains_[2][N] = {};
  int posA_ = 0;
  int posB_ = N / 2;
};

// Hiss whose level steps every frame and differs per channel (so gains rise
// and fall, and the channels' gains part), a tone, stretches of silence and
// of the float a silent PCM sample becomes.
std::vector<float> randomStream(int channels, int frames, uint64_t seed) {
  test::Noise noise(seed);
  std::vector<float> x(static_cast<size_t>(frames) * channels);
  const std::vector<float> tone = test::sine(1234.5, 0.3, frames);
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const int block = f / 1000 + 3 * c;
      float v = static_cast<float>((block % 4) * (block % 4) * 0.02 * noise.next());
      if (c == 0) v += tone[f];
      if (block % 7 == 5) v = 0.0f;
      if (block % 7 == 6) v = 1e-25f;
      x[static_cast<size_t>(f) * channels + c] = v;
    }
  }
  return x;
}

TEST(NoiseReductionModel, EveryOutputSampleIsTheLiteralMethodsToTheBit) {
  struct Setting {
    int threshold, attenuation;
  };
  const Setting settings[] = {{54, 30}, {0, 109}, {109, 19}, {27, 0}, {80, 60}};
  const int calls[] = {700, 1, 333, 1024, 77};  // frames per call, in turn
  constexpr int kFrames = 24 * N + 517;
  for (int channels = 1; channels <= 2; ++channels) {
    for (const Setting& s : settings) {
      SCOPED_TRACE(std::to_string(channels) + " channels, threshold " + std::to_string(s.threshold) +
                   ", attenuation " + std::to_string(s.attenuation));
      auto p = test::makeProcessor(channels, 16);
      p->SetThreshold(s.threshold);
      p->SetAttenuation(s.attenuation);
      auto model = std::make_unique<LiteralNoiseReduction>(p->noise, channels);
      const std::vector<float> in = randomStream(channels, kFrames, 100 + s.threshold);
      std::vector<float> want(in.size()), got(in.size());
      model->run(in.data(), want.data(), kFrames);
      for (int f = 0, i = 0; f < kFrames; ++i) {
        const int n = std::min(calls[i % 5], kFrames - f);
        p->ReduceNoise(in.data() + f * channels, got.data() + f * channels, static_cast<int16_t>(channels), n);
        f += n;
      }
      size_t first = 0;
      while (first < in.size() && std::memcmp(&want[first], &got[first], sizeof(float)) == 0) ++first;
      EXPECT_EQ(first, in.size()) << "first differing sample " << first << ": " << got[first] << " for "
                                  << want[first];
    }
  }
}

}  // namespace
}  // namespace quellix
