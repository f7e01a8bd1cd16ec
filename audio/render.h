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
#include <optional>
#include <string>
#include <string_view>

#include "audio/current_file.h"
#include "engine/processor.h"
#include "formats/sample_format.h"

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
// render and restored afterwards. The classic render: 8/16-bit PCM, mono
// or stereo, written as it always was.
RenderResult renderCurrentFile(CurrentFile& file, Processor& processor,
                               const std::string& destination,
                               const RenderProgressFn& progress = {});

// How a render that takes every format writes its output.
struct RenderOptions {
  // Every sample format of formats/ and any channel count (the channels in
  // pairs through the chain, each pair as a stereo stream: left Output level
  // on the first of a pair, right on the second). The output has the
  // source's layout and carries its chunks, unless told otherwise below.
  bool everyFormat = false;
  bool changeSamples = false;  // write `samples` instead of the source's sample format
  SampleFormat samples;
  bool dither = true;          // TPDF dither when the output has less resolution
  bool keepMetadata = true;    // carry the source's chunks (formats/carried_chunks.h)
  std::string historySettings;  // the settings in short, for the bext coding history
  std::string version;          // Quellix's version, for the same line
  // The container of the output (every-format renders); none: the source's.
  // Containers other than WAVE are written through libsndfile in the
  // nearest sample format they hold (audio/sound_file.h), with the source's tags.
  std::optional<SoundContainer> container;
  // >= 0: write to this descriptor (a pipe, a terminal, a device, standard
  // output) straight, with no temporary file and no rename; the descriptor
  // stays the caller's. The file is not re-opened afterwards.
  int outputFd = -1;
  // Sees the data bytes as they are written (the restoration report).
  RenderBlockFn written;
  // When no module is on, both Output levels are at unity and the samples
  // keep their format, the chain returns every byte as it is: the data is
  // then copied (by the kernel, from file to file, where it can), not processed. Off: every block goes
  // through the Processor all the same (to compare the two).
  bool copyUnchanged = true;
  // With copyUnchanged, from a WAVE file to a WAVE file: the whole frames go
  // by the kernel (copy_file_range) in pieces of 64 MiB, progress reported
  // after each piece. Off: block by block, progress after every block (the
  // program's Save, whose title counts them).
  bool copyInKernel = false;
  // Opens the saved file as the current file afterwards (the program's Save);
  // off, the current file is left closed after a render to a file.
  bool reopen = true;
};

RenderResult renderCurrentFile(CurrentFile& file, Processor& processor, const std::string& destination,
                               const RenderOptions& options, const RenderProgressFn& progress = {});

// Copies the settings (not the state) of one Processor to another.
void copyProcessorSettings(const Processor& from, Processor& to);

}  // namespace quellix
