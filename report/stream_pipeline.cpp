/*
 * Carries samples from one producer thread to two workers through a ring of reusable blocks.
 * filled_ counts the blocks handed over and done_ those each lane has analysed, so a slot is
 * rewritten only once both lanes have passed it. The mutex covers these counters, not the samples,
 * which the producer writes and the lanes read without it. finish hands over the rest, lets both
 * lanes drain and joins them before it reads the figures.
 */
#include "report/stream_pipeline.h"

#include <algorithm>

namespace quellix::report {

StreamPipeline::StreamPipeline(int sampleRate, int channels, int64_t expectedFrames)
    : channels_(channels), analysis_(makeStreamAnalysis(sampleRate, channels, expectedFrames)),
      blocks_(kPipelineBlocks) {
  workers_[0] = std::thread([this] { run(0, AnalysisPart::Loudness); });
  workers_[1] = std::thread([this] { run(1, AnalysisPart::Signal); });
}

StreamPipeline::~StreamPipeline() {
  if (!finished_) finish();
}

float* StreamPipeline::space(int64_t* frames) {
  if (fill_ == 0) {  // a new block: its slot must be free of both parts
    std::unique_lock lock(mutex_);
    // With filled_ at 16 and the lanes at 16 and 0, slot 0 comes round again while the slower lane
    // still needs it; the wait ends when that lane reaches 1.
    consumed_.wait(lock, [&] { return filled_ - std::min(done_[0], done_[1]) < kPipelineBlocks; });
  }
  Block& b = blocks_[filled_ % kPipelineBlocks];
  if (!b.samples) b.samples = std::make_unique_for_overwrite<float[]>(static_cast<size_t>(kPipelineBlockFrames * channels_));
  *frames = kPipelineBlockFrames - fill_;
  return b.samples.get() + fill_ * channels_;
}

void StreamPipeline::advance(int64_t frames) {
  fill_ += frames;
  if (fill_ == kPipelineBlockFrames) publish();
}

void StreamPipeline::publish() {
  blocks_[filled_ % kPipelineBlocks].frames = fill_;
  fill_ = 0;
  std::lock_guard lock(mutex_);
  ++filled_;
  published_.notify_all();
}

void StreamPipeline::push(const float* samples, int64_t frames) {
  while (frames > 0) {
    int64_t room = 0;
    float* to = space(&room);
    const int64_t n = std::min(room, frames);
    std::copy(samples, samples + n * channels_, to);
    advance(n);
    samples += n * channels_;
    frames -= n;
  }
}

void StreamPipeline::run(int lane, AnalysisPart part) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      published_.wait(lock, [&] { return done_[lane] < filled_ || ended_; });
      // Tested after the wait, so blocks still queued when ended_ is set are analysed before the
      // lane returns.
      if (done_[lane] == filled_) return;
    }
    // The producer does not touch a handed-over block until both parts are done with it.
    Block& b = blocks_[done_[lane] % kPipelineBlocks];
    addFrames(*analysis_, b.samples.get(), b.frames, part);
    std::lock_guard lock(mutex_);
    ++done_[lane];
    if (std::min(done_[0], done_[1]) == done_[lane]) consumed_.notify_all();  // the later part: the slot is free
  }
}

StreamFigures StreamPipeline::finish() {
  // Must come before ended_ is set, or a lane could return without seeing the partial block.
  if (fill_ > 0) publish();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    published_.notify_all();
  }
  for (std::thread& w : workers_) w.join();
  finished_ = true;
  return finishStreamAnalysis(*analysis_);
}

}  // namespace quellix::report
