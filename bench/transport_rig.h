#pragma once
// What the transport benchmarks share: a window and prompts that show
// nothing, the chain with every module on or off, and ten seconds of a
// ramp as a 44.1 kHz 16-bit stereo WAVE file to play looped.

#include <string>
#include <string_view>

#include "audio/transport_view.h"
#include "engine/processor.h"
#include "platform/prompts.h"

namespace quellix::bench {

struct QuietView : TransportView {
  void showPlayButton(bool) override {}
  void clearOutputMeters() override {}
  void updateWindowTitle() override {}
  void enableMenuItem(uint32_t, bool) override {}
  void checkMenuItem(uint32_t, bool) override {}
  void redrawMenuBar() override {}
  SaveAnswer askSaveProcessed() override { return SaveAnswer::No; }
};

struct QuietPrompts : Prompts {
  void showMessage(std::string_view, std::string_view, MessageIcon) override {}
};

// Noise reduction, pop and the filters with 50 Hz hum and rumble, all on or all off.
void switchEveryModule(Processor& processor, bool on);

// Writes the ramp to `path`; false when it cannot be written.
bool writeRampSource(const std::string& path);

}  // namespace quellix::bench
