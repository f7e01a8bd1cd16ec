#pragma once
// Gathering a report's figures during a render: the source is read and
// analysed on threads of its own while the render runs, the result is
// analysed from the bytes the render writes as it writes them, and the
// repaired clicks are taken from the Processor's repair log after each
// block. So the report costs little more than the render itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/current_file.h"
#include "engine/repair_log.h"
#include "platform/prompts.h"
#include "engine/settings_record.h"
#include "engine/wave_format.h"
#include "formats/sample_format.h"
#include "report/report_document.h"
#include "report/stream_pipeline.h"

namespace quellix::report {

// How many of the latest clicks a repair is compared with: the adaptive
// method may log the two channels' repairs of one click a few events apart.
inline constexpr int kRecentClicks = 8;

// The clicks of one render. Repairs of the two channels of a stereo stream
// that overlap in time are one click.
struct ClickCollector {
  uint64_t next = 0;                // the next event of the log to read
  uint64_t count = 0;               // clicks so far
  std::vector<int64_t> firstFrames; // the first kListedClicks clicks' frames
  RepairEvent recent[kRecentClicks];  // the latest clicks' first repairs, slot = click % kRecentClicks
};

// Takes the events recorded since the last call; call it often enough that
// the log does not wrap (after every block of the render).
void collectClicks(ClickCollector& clicks, const RepairLog& log);

// The prompts of the report's own reader: the last message, as the reason.
struct SilentPrompts : Prompts {
  std::string said;
  void showMessage(std::string_view, std::string_view text, MessageIcon) override { said = text; }
};

class ReportRecorder {
 public:
  // Opens `sourcePath` (the file `input` names, or the copy of a stream)
  // and starts analysing it beside the render.
  ReportRecorder(std::string input, const std::string& sourcePath, std::string output, std::string reportPath,
                 const SettingsRecord& settings);
  ~ReportRecorder();
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  // The render's data bytes as it writes them (a RenderBlockFn).
  void written(const WaveFormat& format, const uint8_t* bytes, int32_t count);
  // After each block of the render.
  void collect(const RepairLog& log) { collectClicks(clicks_, log); }
  // After a render that saved its file: writes the report. An empty string
  // when it worked, else why not.
  std::string finish();

 private:
  void readSource();

  std::string input_;
  std::string output_;
  std::string reportPath_;
  SettingsRecord settings_;
  ClickCollector clicks_;
  std::string sourceProblem_;
  std::string sourceFormat_;
  std::string resultFormat_;
  int64_t sourceFrames_ = 0;
  StreamFigures sourceFigures_;
  std::unique_ptr<SilentPrompts> prompts_;
  std::atomic<int32_t> looped_{0};
  std::unique_ptr<CurrentFile> source_;  // read by sourceReader_ once it runs
  std::thread sourceReader_;
  std::thread fontLoader_;  // sets up Qt's fonts beside the render
  std::unique_ptr<StreamPipeline> result_;
  std::vector<uint8_t> carry_;     // bytes of a partial frame between two writes
  SampleFormat resultSample_;      // the result's samples, once the first write names them
  bool resultReadable_ = true;
};

}  // namespace quellix::report
