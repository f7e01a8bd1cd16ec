/*
 * Collects the figures for a before-and-after report while a render is under way. The constructor
 * opens the source and starts a thread that reads it through a pipeline of its own, while the
 * render passes the result's bytes to written() and its repair log to collect(). finish() waits
 * for that thread, joins both sets of figures with the clicks and writes the document. Trouble
 * with the source or with the result's format is remembered and comes out as finish()'s text, so
 * it does not interrupt the render.
 */
#include "report/report_builder.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "audio/current_file.h"
#include "formats/convert.h"
#include "formats/sample_format.h"
#include "platform/prompts.h"
#include "report/report_pictures.h"

namespace quellix::report {

namespace {

constexpr int32_t kReadBlockFrames = 16384;  // frames the source is read in at a time
constexpr size_t kEventsPerRead = 64;

// The stream a format record describes, as the formats module reads it.
bool describe(const WaveFormat& f, StreamFormat* s) {
  // Without extra bytes the description gets a null pointer instead of an address past the record.
  return describeStream(f, f.extraSize ? extraFormatBytes(f) : nullptr, kMaxRenderChannels, s) == 0;
}

bool readable(const WaveFormat& f) {
  StreamFormat s;
  return describe(f, &s);
}

std::string formatText(const WaveFormat& f) {
  StreamFormat s;
  if (!describe(f, &s)) return "unknown";
  return sampleFormatName(s.sample) + ", " + std::to_string(f.samplesPerSec) + " Hz, " +
         std::to_string(f.channels) + (f.channels == 1 ? " channel" : " channels");
}

}  // namespace

namespace {

// Whether `e` is another channel's share of one of the latest clicks.
bool isRecentClick(const ClickCollector& clicks, const RepairEvent& e) {
  // Searches from the newest click backwards through the ring. With a count of 3 it looks at slots
  // 2, 1 and 0; with 10 at slots 1, 0, 7, 6, 5, 4, 3 and 2.
  const uint64_t known = std::min<uint64_t>(clicks.count, kRecentClicks);
  for (uint64_t back = 1; back <= known; ++back) {
    if (sameClick(e, clicks.recent[(clicks.count - back) % kRecentClicks])) return true;
  }
  return false;
}

}  // namespace

void collectClicks(ClickCollector& clicks, const RepairLog& log) {
  RepairEvent events[kEventsPerRead];
  for (;;) {
    uint64_t lost = 0;
    const size_t n = readRepairs(log, clicks.next, events, kEventsPerRead, &lost);
    clicks.count += lost;
    for (size_t i = 0; i < n; ++i) {
      const RepairEvent& e = events[i];
      if (isRecentClick(clicks, e)) continue;
      // Stored before the count goes up, so that click k sits in slot k % kRecentClicks, which is
      // where isRecentClick() looks for it.
      clicks.recent[clicks.count % kRecentClicks] = e;
      ++clicks.count;
      if (clicks.firstFrames.size() < kListedClicks) clicks.firstFrames.push_back(e.frame);
    }
    // A batch that is not full means the log is drained. A full one may have left events behind,
    // so the loop reads again, if only to get none.
    if (n < kEventsPerRead) return;
  }
}

namespace {

// Converts `frames` whole frames straight into the pipeline's blocks.
void feed(StreamPipeline& pipeline, const WaveFormat& f, const SampleFormat& sample, const uint8_t* bytes,
          int64_t frames) {
  // The pipeline may offer less room than there are frames, so the run is converted in pieces.
  // Each round needs room for at least one frame, or the loop would not end.
  while (frames > 0) {
    int64_t room = 0;
    float* to = pipeline.space(&room);
    const int64_t n = std::min(room, frames);
    // The converter counts samples, not frames: 100 stereo frames are 200 samples.
    samplesToFloat(sample, bytes, to, n * f.channels);
    pipeline.advance(n);
    bytes += n * f.blockAlign;
    frames -= n;
  }
}

SampleFormat sampleOf(const WaveFormat& f) {
  StreamFormat s;
  // The result is not checked, so call this only for a format that readable() has accepted.
  describe(f, &s);
  return s.sample;
}

}  // namespace

ReportRecorder::ReportRecorder(std::string input, const std::string& sourcePath, std::string output,
                               std::string reportPath, const SettingsRecord& settings)
    : input_(std::move(input)), output_(std::move(output)), reportPath_(std::move(reportPath)),
      settings_(settings), prompts_(std::make_unique<SilentPrompts>()),
      source_(std::make_unique<CurrentFile>(*prompts_, looped_)) {
  // Must precede opening the file. prompts_ and looped_, which the reader is given, are declared
  // before source_ and so are built before it and destroyed after it.
  source_->setEveryFormat(true);
  if (!source_->setPath(sourcePath)) {
    sourceProblem_ = "the path is too long";
  } else if (source_->openCurrentFile() != 0) {
    sourceProblem_ = prompts_->said;
  } else if (!readable(source_->format())) {
    sourceProblem_ = "its format cannot be analysed";
  }
  if (!sourceProblem_.empty()) return;
  sourceFormat_ = formatText(source_->format());
  sourceFrames_ = static_cast<int64_t>(source_->reader().dataLeft / source_->format().blockAlign);
  // sourceFrames_ has to be set by now, as the thread sizes its pipeline with it. From here until
  // the join, source_ and sourceFigures_ belong to that thread.
  sourceReader_ = std::thread([this] { readSource(); });
  // Last, so that nothing can throw after it; even a report without
  // pictures, as Qt sets the fonts up when its application object goes if
  // nothing has. Without a thread for it the pictures set them up.
  try {
    fontLoader_ = std::thread(loadPictureFonts);
  } catch (const std::system_error&) {
  }
}

ReportRecorder::~ReportRecorder() {
  // Needed when finish() was not called, as after a failed render: destroying a joinable thread
  // ends the program, and the reader still uses this object's members.
  if (sourceReader_.joinable()) sourceReader_.join();
  if (fontLoader_.joinable()) fontLoader_.join();
}

void ReportRecorder::readSource() {
  const WaveFormat& f = source_->format();  // with its extra format bytes
  const SampleFormat sample = sampleOf(f);
  StreamPipeline pipeline(static_cast<int>(f.samplesPerSec), f.channels, sourceFrames_);
  std::vector<uint8_t> bytes(static_cast<size_t>(kReadBlockFrames) * f.blockAlign);
  for (bool ended = false; !ended;) {
    int32_t got = 0;
    ended = source_->readCurrentBlock(bytes.data(), static_cast<int32_t>(bytes.size()), &got) != 0;
    // The read that reports the end may still bring bytes, so they are fed before the loop stops.
    // Bytes short of a whole frame are dropped by the division.
    feed(pipeline, f, sample, bytes.data(), got / f.blockAlign);
  }
  sourceFigures_ = pipeline.finish();
  source_->closeCurrentFile();
}

void ReportRecorder::written(const WaveFormat& format, const uint8_t* bytes, int32_t count) {
  if (!resultReadable_) return;
  if (!result_) {
    if (!readable(format)) {
      // Remembered so that later writes return at once; finish() then finds no result_ and says
      // so.
      resultReadable_ = false;
      return;
    }
    resultFormat_ = formatText(format);
    resultSample_ = sampleOf(format);
    // The result has the source's length; its header's own length is not
    // written yet.
    const int64_t expected = sourceFrames_ > 0 ? sourceFrames_ : 1;
    result_ = std::make_unique<StreamPipeline>(static_cast<int>(format.samplesPerSec), format.channels, expected);
    carry_.reserve(format.blockAlign);
  }
  const size_t frameBytes = format.blockAlign;
  // Writes may split a frame anywhere. With 4-byte frames and 3 bytes carried, a write of 6 gives
  // 1 byte to complete the carried frame, then one whole frame, and leaves 1 byte in carry_.
  if (!carry_.empty()) {  // complete the frame the previous write began
    const size_t take = std::min(frameBytes - carry_.size(), static_cast<size_t>(count));
    carry_.insert(carry_.end(), bytes, bytes + take);
    bytes += take;
    count -= static_cast<int32_t>(take);
    if (carry_.size() < frameBytes) return;
    feed(*result_, format, resultSample_, carry_.data(), 1);
    carry_.clear();
  }
  const int64_t frames = count / static_cast<int64_t>(frameBytes);
  feed(*result_, format, resultSample_, bytes, frames);
  carry_.assign(bytes + frames * static_cast<int64_t>(frameBytes), bytes + count);
}

std::string ReportRecorder::finish() {
  // Joining comes first, since sourceFigures_ is complete only when the reader has ended.
  if (sourceReader_.joinable()) sourceReader_.join();
  if (!sourceProblem_.empty()) return "no report: the source cannot be read again: " + sourceProblem_;
  if (!result_) return "no report: the result's format cannot be analysed";
  ReportData d;
  d.input = input_;
  d.output = output_;
  d.settings = settings_;
  d.source = sourceFigures_;
  d.sourceFormat = sourceFormat_;
  d.result = result_->finish();
  d.resultFormat = resultFormat_;
  d.hum = humLines(d.source, d.result, mainsFrequency(settings_, d.source));
  d.clickCount = clicks_.count;
  for (int64_t frame : clicks_.firstFrames) d.clickSeconds.push_back(static_cast<double>(frame) / d.source.sampleRate);
  // Html stands unless reportKindOf() sets another kind from the path.
  ReportKind kind = ReportKind::Html;
  reportKindOf(reportPath_, &kind);
  // The font setup must be over before writeReport() draws pictures.
  if (fontLoader_.joinable()) fontLoader_.join();
  if (std::string why = writeReport(d, kind, reportPath_); !why.empty()) return "no report: " + why;
  return {};
}

}  // namespace quellix::report
