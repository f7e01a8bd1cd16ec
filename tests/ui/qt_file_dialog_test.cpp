// The Qt file dialog as Open shows it: every sound file Quellix reads is the
// entry it shows first, in both cases, and choosing a FLAC file returns it.
#include <gtest/gtest.h>

#include <QFileDialog>

#include "tests/ui/window_rig.h"
#include "ui/app_state.h"
#include "ui/qt_prompts.h"

namespace quellix::test {
namespace {

TEST(QtFileDialogTest, OpenShowsTheSoundFilesEntryFirstAndReturnsTheChosenFile) {
  TempDir dir;
  writeFile(dir.file("take.flac"), Bytes(10, 1));
  AppState state;
  loadAppTexts(state, "");
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Open;
  request.title = "Open WAVE File";
  request.filter = state.openFilter.data();
  request.filterIndex = kSoundFilesFilterIndex;
  request.defaultExtension = "WAV";
  request.folder = dir.path() + "/";
  QString shown;
  QStringList filters;
  onModal(QStringLiteral("Open WAVE File"), [&](QDialog* d) {
    auto* dialog = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    shown = dialog->selectedNameFilter();
    filters = dialog->nameFilters();
    dialog->selectFile(QString::fromStdString(dir.file("take.flac")));
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  QtPrompts prompts;
  std::string path;
  ASSERT_TRUE(prompts.chooseFile(request, &path));
  EXPECT_EQ(path, dir.file("take.flac"));
  ASSERT_EQ(filters.size(), 3);
  EXPECT_TRUE(filters[0].startsWith("WAVE Audio Files (*.WAV *.wav)")) << filters[0].toStdString();
  EXPECT_EQ(shown, filters[1]);
  EXPECT_TRUE(shown.startsWith("Sound Files (*.WAV *.wav")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("*.FLAC *.flac")) << shown.toStdString();
}

}  // namespace
}  // namespace quellix::test
