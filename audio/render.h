#pragma once
// Rendering the current file through the Processor into a new WAVE file of
// the same format and length, aligned in time with the source: the chain's
// delay is primed off the front and flushed out at the end. The program's
// Save command and quellix-render both call renderCurrentFile, so their
// files are identical for the same settings.
//
// Nothing is lost: the output is written to a temporary file beside the
// destination and renamed over it only when complete; on any failure the
// destination and the source are as they were.
//
// Thread safety: runs on the calling thread from start to end; the caller
// sees that no device thread uses the Processor or the file meanwhile.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "audio/current_file.h"
#include "engine/processor.h"

namespace quellix {

inline constexpr int32_t kRenderBlockBytes = 4096;
inline constexpr int32_t kRenderBufferBytes = 16384;

struct RenderProgress {
  bool saving = false;       // false for the report before the first block
  int64_t bytesWritten = 0;  // data bytes written so far
  int64_t total = 0;         // the source's data bytes + 500
};
using RenderProgressFn = std::function<void(const RenderProgress&)>;
// Sees every run of data bytes as it is written to the saved file, in order,
// with the saved file's format.
using RenderBlockFn = std::function<void(const WaveFormat& format, const uint8_t* bytes, int32_t count)>;

// What follows the caption in the window title: " 0% of 0K" before the
// first block, then " - Saving <name>: <percent>% of <total>K".
std::string renderProgressTitle(const RenderProgress& progress, std::string_view fileName);

struct RenderResult {
  enum class Status {
    Saved,     // the whole source was rendered
    CutShort,  // saved, but the source ended before its declared length
    Failed,    // nothing was saved; the destination is as it was
  };
  Status status = Status::Failed;
  // Empty when Saved; else one or two sentences for the user.
  std::string message;
  uint32_t framesWritten = 0;  // frames of the saved file
  uint32_t sourceFrames = 0;   // frames the source's data chunk declares
  // The saved file is now the current file (else the source still is, or
  // none when re-opening failed, after its message).
  bool reopened = false;
};

// Renders `file` (open) with `processor`'s settings into `destination`, then
// opens the result as the current file. Processing is forced on for the
// render and restored afterwards.
RenderResult renderCurrentFile(CurrentFile& file, Processor& processor,
                               const std::string& destination,
                               const RenderProgressFn& progress = {},
                               const RenderBlockFn& written = {});

}  // namespace quellix
