#pragma once
// Analysing a stream beside the work that produces it: blocks of samples
// handed over from one thread are analysed on two others, the loudness on
// one and every other figure on the second, so the analysis of a source and
// of its result keeps pace with a render instead of following it.
//
// Thread safety: push and finish from one producer thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "report/stream_analysis.h"

namespace quellix::report {

inline constexpr size_t kPipelineDepth = 64;  // blocks a part may fall behind before push waits

class StreamPipeline {
 public:
  StreamPipeline(int sampleRate, int channels, int64_t expectedFrames);
  ~StreamPipeline();
  StreamPipeline(const StreamPipeline&) = delete;
  StreamPipeline& operator=(const StreamPipeline&) = delete;

  // Interleaved samples, full scale +-1.0; copied.
  void push(const float* samples, int64_t frames);
  // Ends the stream: waits for both parts and returns the figures.
  StreamFigures finish();

 private:
  using Block = std::shared_ptr<const std::vector<float>>;
  struct Lane {
    std::deque<Block> blocks;
    bool ended = false;
    std::thread worker;
  };
  void run(Lane& lane, AnalysisPart part);

  int channels_;
  StreamAnalysisPtr analysis_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Lane lanes_[2];
  bool finished_ = false;
};

}  // namespace quellix::report
