#include "report/stream_pipeline.h"

namespace quellix::report {

StreamPipeline::StreamPipeline(int sampleRate, int channels, int64_t expectedFrames)
    : channels_(channels), analysis_(makeStreamAnalysis(sampleRate, channels, expectedFrames)) {
  lanes_[0].worker = std::thread([this] { run(lanes_[0], AnalysisPart::Loudness); });
  lanes_[1].worker = std::thread([this] { run(lanes_[1], AnalysisPart::Signal); });
}

StreamPipeline::~StreamPipeline() {
  if (!finished_) finish();
}

void StreamPipeline::push(const float* samples, int64_t frames) {
  if (frames <= 0) return;
  auto block = std::make_shared<const std::vector<float>>(samples, samples + frames * channels_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return lanes_[0].blocks.size() < kPipelineDepth && lanes_[1].blocks.size() < kPipelineDepth;
  });
  for (Lane& lane : lanes_) lane.blocks.push_back(block);
  changed_.notify_all();
}

void StreamPipeline::run(Lane& lane, AnalysisPart part) {
  for (;;) {
    Block block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !lane.blocks.empty() || lane.ended; });
      if (lane.blocks.empty()) return;
      block = lane.blocks.front();
    }
    addFrames(*analysis_, block->data(), static_cast<int64_t>(block->size()) / channels_, part);
    std::lock_guard lock(mutex_);
    lane.blocks.pop_front();
    changed_.notify_all();
  }
}

StreamFigures StreamPipeline::finish() {
  {
    std::lock_guard lock(mutex_);
    for (Lane& lane : lanes_) lane.ended = true;
    changed_.notify_all();
  }
  for (Lane& lane : lanes_) lane.worker.join();
  finished_ = true;
  return finishStreamAnalysis(*analysis_);
}

}  // namespace quellix::report
