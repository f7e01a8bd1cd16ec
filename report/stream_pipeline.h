#pragma once
// Analysing a stream beside the work that produces it: the producer fills
// blocks of samples that two other threads analyse, the loudness on one and
// every other figure on the second, so the analysis of a source and of its
// result keeps pace with a render instead of following it. The blocks are a
// fixed ring, each slot allocated once when it is first filled (a short
// stream uses one): nothing is allocated per block, and the producer writes
// its samples straight into the block the analysis reads.
//
// Thread safety: space, advance, push and finish from one producer thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "report/stream_analysis.h"

namespace quellix::report {

// Large blocks, so that the parts' threads are woken rarely.
inline constexpr int64_t kPipelineBlockFrames = 65536;  // frames of one block
inline constexpr int kPipelineBlocks = 16;              // blocks in the ring: how far a part may fall behind

class StreamPipeline {
 public:
  StreamPipeline(int sampleRate, int channels, int64_t expectedFrames);
  ~StreamPipeline();
  StreamPipeline(const StreamPipeline&) = delete;
  StreamPipeline& operator=(const StreamPipeline&) = delete;

  // Room for `*frames` (at least one) interleaved frames in the block being
  // filled, full scale +-1.0; waits while both parts are a ring behind.
  float* space(int64_t* frames);
  // `frames` frames were written into the space; a full block goes to the analysis.
  void advance(int64_t frames);
  // Copies interleaved samples in through space and advance.
  void push(const float* samples, int64_t frames);
  // Ends the stream: hands over the partial block, waits for both parts
  // and returns the figures.
  StreamFigures finish();

 private:
  struct Block {
    std::unique_ptr<float[]> samples;  // kPipelineBlockFrames frames, made when the slot is first filled
    int64_t frames = 0;          // filled; written by the producer before it hands the block over
  };
  void run(int lane, AnalysisPart part);
  void publish();

  int channels_;
  StreamAnalysisPtr analysis_;
  std::vector<Block> blocks_;  // slot = block number % kPipelineBlocks
  std::mutex mutex_;
  std::condition_variable published_;  // a block was handed over, or the stream ended
  std::condition_variable consumed_;   // a part finished a block
  int64_t fill_ = 0;                   // frames in the block being filled (the producer's own)
  uint64_t filled_ = 0;                // blocks handed over (written by the producer, under the lock)
  uint64_t done_[2] = {0, 0};          // blocks each part has analysed (each written by its part, under the lock)
  bool ended_ = false;
  bool finished_ = false;
  std::thread workers_[2];
};

}  // namespace quellix::report
