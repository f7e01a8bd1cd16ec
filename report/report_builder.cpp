#include "report/report_builder.h"

#include <algorithm>
#include <bit>
#include <atomic>

#include "audio/current_file.h"
#include "formats/convert.h"
#include "formats/pcm.h"
#include "formats/sample_format.h"
#include "platform/prompts.h"

namespace quellix::report {

namespace {

constexpr int32_t kReadBlockFrames = 16384;  // frames per block handed to an analysis
constexpr size_t kEventsPerRead = 64;

// The stream a format record describes, as the formats module reads it.
bool describe(const WaveFormat& f, StreamFormat* s) {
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

void collectClicks(ClickCollector& clicks, const RepairLog& log) {
  RepairEvent events[kEventsPerRead];
  for (;;) {
    uint64_t lost = 0;
    const size_t n = readRepairs(log, clicks.next, events, kEventsPerRead, &lost);
    clicks.count += lost;
    for (size_t i = 0; i < n; ++i) {
      const RepairEvent& e = events[i];
      if (clicks.count > 0 && sameClick(e, clicks.last)) continue;  // another channel's share of it
      clicks.last = e;
      ++clicks.count;
      if (clicks.firstFrames.size() < kListedClicks) clicks.firstFrames.push_back(e.frame);
    }
    if (n < kEventsPerRead) return;
  }
}

bool samplesToFloats(const WaveFormat& f, const uint8_t* bytes, int64_t count, std::vector<float>* out) {
  StreamFormat s;
  if (!describe(f, &s)) return false;
  const int64_t samples = count / f.blockAlign * f.channels;
  out->resize(static_cast<size_t>(samples));
  float* o = out->data();
  if (s.sample == intSamples(16)) {  // the common case, without a call per sample
    for (int64_t i = 0; i < samples; ++i) o[i] = static_cast<float>(loadPcm16(bytes + 2 * i)) * 0x1p-15f;
    return true;
  }
  // The formats module's conversion to 32-bit float, whose bytes are the
  // floats themselves on this little-endian host.
  static_assert(std::endian::native == std::endian::little);
  convertSamples(s.sample, bytes, floatSamples(32), reinterpret_cast<uint8_t*>(o), samples, nullptr);
  return true;
}

ReportRecorder::ReportRecorder(std::string input, const std::string& sourcePath, std::string output,
                               std::string reportPath, const SettingsRecord& settings)
    : input_(std::move(input)), output_(std::move(output)), reportPath_(std::move(reportPath)),
      settings_(settings), prompts_(std::make_unique<SilentPrompts>()),
      source_(std::make_unique<CurrentFile>(*prompts_, looped_)) {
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
  sourceReader_ = std::thread([this] { readSource(); });
}

ReportRecorder::~ReportRecorder() {
  if (sourceReader_.joinable()) sourceReader_.join();
}

void ReportRecorder::readSource() {
  const WaveFormat& f = source_->format();  // with its extra format bytes
  StreamPipeline pipeline(static_cast<int>(f.samplesPerSec), f.channels, sourceFrames_);
  std::vector<uint8_t> bytes(static_cast<size_t>(kReadBlockFrames) * f.blockAlign);
  std::vector<float> samples;
  for (bool ended = false; !ended;) {
    int32_t got = 0;
    ended = source_->readCurrentBlock(bytes.data(), static_cast<int32_t>(bytes.size()), &got) != 0;
    samplesToFloats(f, bytes.data(), got, &samples);
    pipeline.push(samples.data(), static_cast<int64_t>(samples.size()) / f.channels);
  }
  sourceFigures_ = pipeline.finish();
  source_->closeCurrentFile();
}

void ReportRecorder::written(const WaveFormat& format, const uint8_t* bytes, int32_t count) {
  if (!resultReadable_) return;
  if (!result_) {
    if (!readable(format)) {
      resultReadable_ = false;
      return;
    }
    resultFormat_ = formatText(format);
    resultChannels_ = format.channels;
    // The result has the source's length; its header's own length is not
    // written yet.
    const int64_t expected = sourceFrames_ > 0 ? sourceFrames_ : 1;
    result_ = std::make_unique<StreamPipeline>(static_cast<int>(format.samplesPerSec), format.channels, expected);
  }
  const uint8_t* from = bytes;
  int64_t n = count;
  if (!carry_.empty()) {
    carry_.insert(carry_.end(), bytes, bytes + count);
    from = carry_.data();
    n = static_cast<int64_t>(carry_.size());
  }
  const int64_t whole = n - n % format.blockAlign;
  samplesToFloats(format, from, whole, &floats_);
  pending_.insert(pending_.end(), floats_.begin(), floats_.end());
  std::vector<uint8_t> rest(from + whole, from + n);
  carry_.swap(rest);
  // The render writes small blocks; the analysis takes them in large ones,
  // so its threads are woken rarely.
  if (pending_.size() >= static_cast<size_t>(kReadBlockFrames) * format.channels) {
    result_->push(pending_.data(), static_cast<int64_t>(pending_.size()) / format.channels);
    pending_.clear();
  }
}

std::string ReportRecorder::finish() {
  if (sourceReader_.joinable()) sourceReader_.join();
  if (!sourceProblem_.empty()) return "no report: the source cannot be read again: " + sourceProblem_;
  if (!result_) return "no report: the result's format cannot be analysed";
  ReportData d;
  d.input = input_;
  d.output = output_;
  d.settings = settings_;
  d.source = sourceFigures_;
  d.sourceFormat = sourceFormat_;
  if (!pending_.empty()) {
    result_->push(pending_.data(), static_cast<int64_t>(pending_.size()) / resultChannels_);
    pending_.clear();
  }
  d.result = result_->finish();
  d.resultFormat = resultFormat_;
  d.hum = humLines(d.source, d.result, mainsFrequency(settings_, d.source));
  d.clickCount = clicks_.count;
  for (int64_t frame : clicks_.firstFrames) d.clickSeconds.push_back(static_cast<double>(frame) / d.source.sampleRate);
  ReportKind kind = ReportKind::Html;
  reportKindOf(reportPath_, &kind);
  if (std::string why = writeReport(d, kind, reportPath_); !why.empty()) return "no report: " + why;
  return {};
}

}  // namespace quellix::report
