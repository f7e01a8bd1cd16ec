// Options > Adaptive Restoration: the method of every module at once, kept
// in the preferences and in the settings files.
#include <QAction>

#include "audio/commands.h"
#include "engine/settings.h"
#include "ui/main_window.h"

namespace quellix {

namespace {
MethodSettings everyModule(int32_t method) { return {method, method, method}; }
}  // namespace

// True when all three methods are adaptive. A mixture, as a settings file may leave it, counts as
// off, so the command then turns all of them on.
bool MainWindow::adaptiveRestoration() const {
  if (!processor_) return false;
  const MethodSettings m = CollectMethods(*processor_);
  return m.noiseReduction == kMethodAdaptive && m.pop == kMethodAdaptive && m.filters == kMethodAdaptive;
}

void MainWindow::setProcessor(Processor* processor) {
  processor_ = processor;
  if (!processor_) return;
  // Done before the preferences are looked at, so it happens even when there is no way to open
  // them.
  restoreSpectrumWindow();
  if (!openPreferences_) return;
  std::unique_ptr<Preferences> preferences = openPreferences_();
  uint32_t value = 0;
  // Just a stored 1 switches the methods; a missing or different value leaves the processor's as
  // they are.
  if (preferences && preferences->readNumber(kAdaptivePreference, &value) && value == 1) {
    ApplyMethods(*processor_, everyModule(kMethodAdaptive));
  }
}

void MainWindow::adaptiveRestorationCommand() {
  if (!processor_) return;
  ApplyMethods(*processor_, everyModule(adaptiveRestoration() ? kMethodClassic : kMethodAdaptive));
  // The check mark is read back from the processor after the change, so it shows what is really
  // set.
  if (QAction* item = menuAction(CMD_ADAPTIVE_RESTORATION)) item->setChecked(adaptiveRestoration());
}

}  // namespace quellix
