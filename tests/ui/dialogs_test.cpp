// The small dialogs on the offscreen platform: their controls where their
// tables put them, and what each answer does. A modal dialog is driven from
// a timer that fires inside its exec().
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "audio/devices.h"
#include "tests/ui/window_rig.h"
#include "ui/artwork/artwork.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_units.h"
#include "ui/dialogs/io_devices_dialog.h"
#include "ui/dialogs/record_dialog.h"
#include "ui/dialogs/recording_format_dialog.h"
#include "ui/dialogs/save_question_dialog.h"

namespace quellix::test {
namespace {

using Act = std::function<void(QDialog*)>;

// Runs `act` on the modal dialog that `run` shows and returns what `run`
// returns. A dialog that `act` leaves open is closed and the test fails, so
// that a fault cannot hang the program.
int withDialog(const std::function<int()>& run, const Act& act) {
  // Stays false when run() returns without an event loop having fired the timer. The check after
  // run() uses it to tell a dialog that did not run from one that ran and was answered.
  bool acted = false;
  QTimer timer;  // local: a dialog that never shows leaves no timer behind
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    acted = true;
    // Looked up when the timer fires, because the dialog does not exist before run() creates it.
    // The cast gives null both when nothing is modal and when the modal widget is not a QDialog.
    // The QPointer turns null if act() destroys the dialog, which keeps the visibility check below
    // valid.
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no modal dialog is shown";
      return;
    }
    act(dialog);
    if (dialog && dialog->isVisible()) {
      ADD_FAILURE() << "the dialog is still open";
      // done() hides the dialog and ends its exec() loop, so run() can return. This also catches
      // an act() that left early through a failed ASSERT.
      dialog->done(-1);
    }
  });
  // Must be started before run(), which blocks until the dialog closes. A zero interval does not
  // fire here: it waits for the next event loop, and that is the one inside the dialog's exec().
  timer.start(0);
  const int result = run();
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and so cannot be
  // used in a function that returns int.
  EXPECT_TRUE(acted) << "the dialog did not run modally";
  return result;
}

// Finds the control with this id as the given widget class. A miss is recorded as a failure and
// null is returned, so the caller decides whether it can go on.
template <typename Control>
Control* control(QDialog* dialog, int id) {
  Control* c = controlById<Control>(dialog, id);
  EXPECT_NE(c, nullptr) << "control " << id;
  return c;
}

// Sends a press and a release to the middle of the button, so the answer takes the same route as a
// user's click. With a missing button it does nothing more, as control() has already recorded the
// failure.
void click(QDialog* dialog, int id) {
  if (auto* button = control<QPushButton>(dialog, id)) QTest::mouseClick(button, Qt::LeftButton);
}

// Selects a row by mouse instead of setCurrentRow(), so the list's own click handling is tested
// too. A failed ASSERT leaves this helper but not the calling test.
void clickRow(QListWidget* list, int row) {
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr) << "row " << row;
  // Scrolling comes first because visualItemRect() is in viewport coordinates: a row scrolled out
  // of view would give a point outside the visible area. Mouse events for the items go to the
  // viewport, not to the list widget itself.
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
  // Confirms that the click landed on the intended row before the caller relies on it.
  ASSERT_EQ(list->currentRow(), row);
}

// The key goes where the user's would: to the focused control, or the dialog.
void key(QDialog* dialog, Qt::Key k) {
  // A dialog's focusWidget() names the child that holds the focus within it, even when the window
  // is not the active one. It is null if no child has been given the focus.
  QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
  QTest::keyClick(target, k);
}

// One list entry as the tests compare it: the visible text and the number kept under Qt::UserRole.
// For devices that number is the device index or kWaveMapper, for formats the format code.
struct Row {
  QString text;
  uint32_t data;
};

std::vector<Row> rows(const QListWidget* list) {
  std::vector<Row> r;
  for (int i = 0; i < list->count(); ++i) {
    r.push_back({list->item(i)->text(), list->item(i)->data(Qt::UserRole).toUInt()});
  }
  return r;
}

// Compares texts and numbers in order. The sizes are asserted first because the loop indexes both
// vectors by the expected length; a shorter list would otherwise be read past its end.
void expectRows(const QListWidget* list, const std::vector<Row>& expected) {
  const std::vector<Row> actual = rows(list);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].text, expected[i].text) << "row " << i;
    EXPECT_EQ(actual[i].data, expected[i].data) << "row " << i;
  }
}

// ---------------------------------------------------------------------------
// Layout: every control of every dialog, in the dialog's own units.

struct Control {
  // With 0 the control is looked up by class and text instead, so those two must pick out one
  // child of the dialog.
  int id;                 // 0: no identifier
  const char* className;  // QPushButton, QLabel (text or the icon), QListWidget, QProgressBar
  // For a label without an identifier, an empty text means the one that shows a picture.
  QString text;
  QRect units;
  bool isDefault = false;  // push buttons: the default; labels: centred
  Qt::Alignment alignment = {};  // labels aligned otherwise (right)
};

struct LayoutCase {
  const char* name;
  // Called inside the test with that test's rig, so building the table of cases creates no
  // widgets. It must block until the dialog closes, as withDialog() expects.
  std::function<int(WindowRig&)> run;
  QString caption;
  QSize units;
  std::vector<Control> controls;
};

// Reads the text through the property system, so one function serves buttons and labels alike. A
// widget without such a property, like QListWidget, gives an empty string, which matches the "" in
// its table row.
QString textOf(const QWidget* w) { return w->property("text").toString(); }

bool isPicture(const QWidget* w) {
  const auto* label = qobject_cast<const QLabel*>(w);
  return label != nullptr && !label->pixmap().isNull();
}

// Returns null when nothing matches. A control with an id is found by that alone, and its class is
// checked by the caller. The others are matched on the exact text, so "0dB" is not confused with
// "-20dB".
const QWidget* findControl(QDialog* dialog, const Control& c) {
  if (c.id != 0) return controlById<QWidget>(dialog, c.id);
  for (const QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Children with an object name are passed over, so an entry without an id cannot match one of
    // them by its text. Class names are C strings and need strcmp(), as == would compare
    // addresses.
    if (!w->objectName().isEmpty() || std::strcmp(w->metaObject()->className(), c.className) != 0) {
      continue;
    }
    if (c.text.isEmpty() ? isPicture(w) : textOf(w) == c.text) return w;
  }
  return nullptr;
}

void checkLayout(QDialog* dialog, const LayoutCase& lc, QWidget* owner) {
  // Units are derived from the dialog's own font, so the expected pixels follow whatever font the
  // platform supplies. The two assertions below stop the test before a base of zero could scale
  // the expected geometry.
  const DialogUnits u = dialogUnits(dialog->font());
  ASSERT_GT(u.baseX, 0);
  ASSERT_GT(u.baseY, 0);
  EXPECT_EQ(dialog->windowTitle(), lc.caption);
  EXPECT_EQ(dialog->size(), u.size(lc.units.width(), lc.units.height()));
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "fixed size";
  EXPECT_TRUE(dialog->isModal());
  EXPECT_EQ(dialog->parentWidget(), owner);

  // The count finds controls the table does not list, and the loop further down finds listed ones
  // that are absent; both are needed for an exact match. The Record dialog, for example, must have
  // exactly 11. Child widgets of other classes are not counted.
  int controls = 0;
  for (const QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (qobject_cast<const QPushButton*>(w) || qobject_cast<const QLabel*>(w) ||
        qobject_cast<const QListWidget*>(w) || qobject_cast<const QProgressBar*>(w)) {
      ++controls;
    }
  }
  EXPECT_EQ(controls, static_cast<int>(lc.controls.size())) << "no control more, none less";

  for (const Control& c : lc.controls) {
    // Names the control in each failure message by its id, or by its text if it has none.
    SCOPED_TRACE(c.id != 0 ? QString::number(c.id).toStdString() : c.text.toStdString());
    const QWidget* w = findControl(dialog, c);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), c.className);
    // A progress bar has a text property of its own, which reports its progress, so it cannot be
    // compared with the empty text in the table.
    if (!qobject_cast<const QProgressBar*>(w)) {
      EXPECT_EQ(textOf(w), c.text);
    }
    EXPECT_EQ(w->geometry(),
              u.rect(c.units.x(), c.units.y(), c.units.width(), c.units.height()));
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
      EXPECT_EQ(button->isDefault(), c.isDefault);
    }
    // An explicit alignment wins, then isDefault means centred, and otherwise left is expected:
    // "0dB" is right, "-20dB" centred and "-40dB" left. The mask drops the vertical flags. The
    // picture is skipped because its text is empty.
    if (const auto* label = qobject_cast<const QLabel*>(w); label && !c.text.isEmpty()) {
      const Qt::Alignment expected = c.alignment ? c.alignment : c.isDefault ? Qt::AlignHCenter : Qt::AlignLeft;
      EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, expected);
    }
  }
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LayoutCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class DialogLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DialogLayoutTest, ControlsSizeAndCaptionAreTheTables) {
  const LayoutCase& lc = GetParam();
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  withDialog([&] { return lc.run(rig); },
             [&](QDialog* dialog) {
               checkLayout(dialog, lc, &rig.window());
               // Reached even if checkLayout() stops at a failed ASSERT, since that returns from
               // checkLayout() alone.
               dialog->close();
             });
}

const QString kQuestion = QStringLiteral("Save processed audio file?");

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogLayoutTest,
    ::testing::Values(
        LayoutCase{"SaveQuestion",
                   [](WindowRig& rig) {
                     // The layout test closes the question without answering Yes, so there is
                     // nothing for the save callback to do.
                     return runSaveQuestion(&rig.window(), "Quellix", kQuestion, [] {});
                   },
                   "Quellix",
                   {212, 63},
                   {{1007, "QPushButton", "&Yes", {22, 37, 50, 14}, true},
                    {1008, "QPushButton", "&No", {80, 37, 50, 14}},
                    {1009, "QPushButton", "&Cancel", {138, 37, 50, 14}},
                    {0, "QLabel", kQuestion, {35, 16, 141, 8}, true}}},
        LayoutCase{"About",
                   [](WindowRig& rig) {
                     runAboutDialog(&rig.window(), programIcon(64));
                     // Fills the int that run must return; the layout test ignores the value.
                     return 0;
                   },
                   "About Quellix",
                   {192, 73},
                   {{1, "QPushButton", "OK", {71, 50, 50, 14}, true},
                    {0, "QLabel", "", {8, 8, 20, 20}},
                    {0, "QLabel", "Quellix", {52, 8, 128, 8}},
                    {0, "QLabel", "PC Stand-alone Version 1.3", {52, 20, 128, 9}},
                    {0, "QLabel", "Brightfold. Free software, GPLv3+.", {52, 33, 128, 8}}}},
        LayoutCase{"IoDevices",
                   [](WindowRig& rig) { return runIoDevicesDialog(&rig.window(), rig.transport()); },
                   "Select I/O Devices",
                   {258, 102},
                   {{1, "QPushButton", "OK", {74, 80, 50, 14}, true},
                    {2, "QPushButton", "Cancel", {132, 80, 50, 14}},
                    {1010, "QListWidget", "", {7, 15, 117, 59}},
                    {1011, "QListWidget", "", {132, 15, 117, 59}},
                    {0, "QLabel", "Input Device:", {7, 6, 50, 8}},
                    {0, "QLabel", "Output Device:", {132, 6, 50, 8}}}},
        LayoutCase{"RecordingFormat",
                   [](WindowRig& rig) {
                     return runRecordingFormatDialog(&rig.window(), rig.transport().sound(),
                                                     rig.transport().devices());
                   },
                   "Select Recording Format",
                   {132, 95},
                   {{1, "QPushButton", "OK", {7, 74, 50, 14}, true},
                    {2, "QPushButton", "Cancel", {75, 74, 50, 14}},
                    {1004, "QListWidget", "", {7, 7, 118, 59}}}},
        LayoutCase{"Record",
                   [](WindowRig& rig) {
                     // Built on the stack inside run, so the dialog exists exactly as long as its
                     // modal run and is gone before the rig.
                     RecordDialog dialog(&rig.window(), *rig.window().recorder(), rig.transport(),
                                         rig.app->state(), rig.prompts);
                     return dialog.run();
                   },
                   "Record",
                   {229, 68},
                   {{1001, "QPushButton", "Start", {8, 7, 50, 14}, true},
                    {1005, "QPushButton", "Format...", {8, 47, 50, 14}},
                    {1002, "QPushButton", "Device...", {8, 27, 50, 14}},
                    {1009, "QPushButton", "Cancel", {172, 47, 50, 14}},
                    {1004, "QProgressBar", "", {69, 21, 153, 8}},
                    {0, "QLabel", "Recording Level", {69, 9, 64, 8}},
                    {0, "QLabel", "-40dB", {69, 29, 23, 8}},
                    {0, "QLabel", "-20dB", {134, 29, 23, 8}, true},
                    {0, "QLabel", "0dB", {199, 29, 23, 8}, false, Qt::AlignRight},
                    {1006, "QLabel", "0", {67, 46, 46, 12}, false, Qt::AlignRight},
                    {0, "QLabel", "KB Recorded", {119, 46, 46, 12}}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The save question.

struct AnswerCase {
  const char* name;
  Act answer;
  // Yes and No both give 1, Cancel and the close box give 0. The result alone therefore cannot
  // tell Yes from No, and saves makes the difference.
  int result;
  bool saves;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class SaveQuestionDialogTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SaveQuestionDialogTest, AnswersAndSavesWhileShown) {
  const AnswerCase& ac = GetParam();
  QWidget owner;
  QPointer<QDialog> question;
  int saves = 0;
  bool shownDuringSave = false;
  // Neither Accepted nor Rejected, so a nested dialog that was not run cannot pass for one that
  // was answered.
  int nestedResult = -1;
  const std::function<void()> save = [&] {
    ++saves;
    // Has to be read before the nested dialog opens, because from then on activeModalWidget()
    // would be the file dialog and not the question.
    shownDuringSave = question && question->isVisible() &&
                      QApplication::activeModalWidget() == question.data();
    // The save's own file dialog runs on top of the question.
    nestedResult = withDialog(
        [&] {
          QDialog fileDialog(question);
          return fileDialog.exec();
        },
        [](QDialog* d) { d->accept(); });
  };
  const int result = withDialog(
      [&] { return runSaveQuestion(&owner, "Quellix", kQuestion, save); },
      [&](QDialog* d) {
        // Set before the answer is given, since answering Yes runs the save callback, which reads
        // this pointer.
        question = d;
        ac.answer(d);
      });
  EXPECT_EQ(result, ac.result);
  EXPECT_EQ(saves, ac.saves ? 1 : 0);
  if (ac.saves) {
    EXPECT_TRUE(shownDuringSave);
    EXPECT_EQ(nestedResult, QDialog::Accepted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SaveQuestionDialogTest,
    ::testing::Values(
        AnswerCase{"Yes", [](QDialog* d) { click(d, 1007); }, 1, true},
        AnswerCase{"No", [](QDialog* d) { click(d, 1008); }, 1, false},
        AnswerCase{"Cancel", [](QDialog* d) { click(d, 1009); }, 0, false},
        AnswerCase{"CloseBox", [](QDialog* d) { d->close(); }, 0, false},
        AnswerCase{"EnterIsYes", [](QDialog* d) { key(d, Qt::Key_Return); }, 1, true},
        AnswerCase{"EnterOnTheFocusedCancel",
                   [](QDialog* d) {
                     // Yes is the default button, yet Return must press the button that has the
                     // focus. The expected 0 without a save shows that Cancel was taken.
                     auto* cancel = control<QPushButton>(d, 1009);
                     cancel->setFocus();
                     QTest::keyClick(cancel, Qt::Key_Return);
                   },
                   0, false},
        AnswerCase{"EscapeDoesNothing",
                   [](QDialog* d) {
                     // The first Escape goes to the focused control and the second straight to the
                     // dialog, so both routes are covered. A plain QDialog would reject on Escape.
                     // Cancel then ends the question, as withDialog() requires.
                     key(d, Qt::Key_Escape);
                     QTest::keyClick(d, Qt::Key_Escape);
                     EXPECT_TRUE(d->isVisible()) << "Escape closed the question";
                     click(d, 1009);
                   },
                   0, false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// About.

TEST(AboutDialogTest, ShowsTheProgramAndItsLicenceAndOkOrTheCloseBoxClosesIt) {
  QWidget owner;
  // Each way of closing gets its own dialog. That it really closes is checked by withDialog(),
  // which fails if the dialog is still visible afterwards.
  for (bool viaOk : {true, false}) {
    withDialog(
        [&] {
          runAboutDialog(&owner, programIcon(64));
          return 0;
        },
        [&](QDialog* d) {
          QLabel* notice = nullptr;
          QLabel* picture = nullptr;
          for (QLabel* label : d->findChildren<QLabel*>()) {
            if (label->text().contains("GPL")) notice = label;
            if (!label->pixmap().isNull()) picture = label;
          }
          // A failure here returns from the lambda with the dialog open; withDialog() then closes
          // it.
          ASSERT_NE(notice, nullptr);
          EXPECT_TRUE(notice->text().contains("Free software"));
          EXPECT_LE(QFontMetrics(notice->font()).horizontalAdvance(notice->text()), notice->width())
              << "the notice fits its one line";
          EXPECT_TRUE(notice->toolTip().contains("GNU General Public License"));
          ASSERT_NE(picture, nullptr);
          EXPECT_LE(picture->pixmap().width(), picture->width());
          EXPECT_LE(picture->pixmap().height(), picture->height());
          // Together with the upper bounds this keeps the picture between three quarters and the
          // full width of its label. The division is an integer one: a label 35 pixels wide needs
          // at least 26.
          EXPECT_GE(picture->pixmap().width(), picture->width() * 3 / 4) << "scaled to its place";
          if (viaOk) {
            click(d, 1);
          } else {
            d->close();
          }
        });
  }
}

// ---------------------------------------------------------------------------
// Select I/O Devices, on the virtual devices.

const Row kDefaultRow{kDefaultDeviceText, kWaveMapper};

// Gives the rig device numbers as stored preferences. They need not belong to an existing device,
// which lets a test start with one that is gone.
RigOptions storedDevices(uint32_t input, uint32_t output) {
  RigOptions options;
  options.writePreferences = true;
  options.numberPreferences = {{"InDevice", input}, {"OutDevice", output}};
  return options;
}

TEST(IoDevicesDialogTest, ListsTheDefaultEntryThenTheDevicesWithTheStoredOneSelected) {
  struct Stored {
    // A device index or kWaveMapper. Row 0 is the default entry, so index 0 sits in row 1; an
    // index that is not in the list, such as 7, falls back to row 0.
    uint32_t device;
    int row;  // the row selected for it
  };
  // Index 0 is the virtual device; 5 and 7 are gone since they were stored.
  for (const auto& [input, output] : {std::pair{Stored{0, 1}, Stored{kWaveMapper, 0}},
                                      std::pair{Stored{7, 0}, Stored{5, 0}},
                                      std::pair{Stored{kWaveMapper, 0}, Stored{0, 1}}}) {
    SCOPED_TRACE(testing::Message() << "stored " << input.device << ", " << output.device);
    WindowRig rig(storedDevices(input.device, output.device));
    ASSERT_TRUE(rig.start());
    withDialog([&] { return runIoDevicesDialog(&rig.window(), rig.transport()); },
               [&](QDialog* d) {
                 auto* inputs = control<QListWidget>(d, 1010);
                 auto* outputs = control<QListWidget>(d, 1011);
                 expectRows(inputs, {kDefaultRow, {"Virtual Input", 0}});
                 expectRows(outputs, {kDefaultRow, {"Virtual Output", 0}});
                 EXPECT_EQ(inputs->currentRow(), input.row);
                 EXPECT_EQ(outputs->currentRow(), output.row);
                 // Checked apart from currentRow(), because a list can have a current row that is
                 // not selected.
                 EXPECT_EQ(inputs->selectedItems().size(), 1);
                 EXPECT_EQ(outputs->selectedItems().size(), 1);
                 click(d, 2);
               });
    // Only looking changes nothing, even a device that is gone.
    EXPECT_EQ(rig.transport().devices().selectedInput, input.device);
    EXPECT_EQ(rig.transport().devices().selectedOutput, output.device);
  }
}

TEST(IoDevicesDialogTest, OkStoresTheChosenDevices) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const int result = withDialog([&] { return runIoDevicesDialog(&rig.window(), rig.transport()); },
                                [&](QDialog* d) {
                                  // Row 1 is the virtual device with index 0. An untouched rig has
                                  // kWaveMapper selected, so finding 0 afterwards shows that OK
                                  // stored both choices.
                                  clickRow(control<QListWidget>(d, 1010), 1);
                                  clickRow(control<QListWidget>(d, 1011), 1);
                                  click(d, 1);
                                });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(rig.transport().devices().selectedInput, 0u);
  EXPECT_EQ(rig.transport().devices().selectedOutput, 0u);
}

TEST(IoDevicesDialogTest, CancelAndTheCloseBoxChangeNothing) {
  for (bool viaCancel : {true, false}) {
    WindowRig rig;
    ASSERT_TRUE(rig.start());
    const int result = withDialog(
        [&] { return runIoDevicesDialog(&rig.window(), rig.transport()); },
        [&](QDialog* d) {
          // Both rows are moved off the default first; otherwise leaving without a change would
          // prove nothing.
          clickRow(control<QListWidget>(d, 1010), 1);
          clickRow(control<QListWidget>(d, 1011), 1);
          if (viaCancel) {
            click(d, 2);
          } else {
            d->close();
          }
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rig.transport().devices().selectedInput, kWaveMapper);
    EXPECT_EQ(rig.transport().devices().selectedOutput, kWaveMapper);
  }
}

// ---------------------------------------------------------------------------
// Select Recording Format, on the virtual input (it records all 20 formats).

int runFormatDialog(WindowRig& rig, const Act& act) {
  return withDialog(
      [&] {
        return runRecordingFormatDialog(&rig.window(), rig.transport().sound(),
                                        rig.transport().devices());
      },
      act);
}

// Checks that the code and the full wave format agree. The expected fields are rebuilt from the
// code and compared one by one, so a failure names the field that differs.
void expectRecordingFormat(const DeviceChoices& choices, uint32_t code) {
  EXPECT_EQ(choices.formatCode, code);
  WaveFormat expected{};
  formatFromCode(code, &expected);
  const WaveFormat& f = choices.recordingFormat;
  EXPECT_EQ(f.formatTag, expected.formatTag);
  EXPECT_EQ(f.channels, expected.channels);
  EXPECT_EQ(f.samplesPerSec, expected.samplesPerSec);
  EXPECT_EQ(f.avgBytesPerSec, expected.avgBytesPerSec);
  EXPECT_EQ(f.blockAlign, expected.blockAlign);
  EXPECT_EQ(f.bitsPerSample, expected.bitsPerSample);
  EXPECT_EQ(f.extraSize, 0);
}

RigOptions storedFormat(uint32_t code) {
  RigOptions options;
  options.writePreferences = true;
  options.numberPreferences = {{"InFormat", code}};
  return options;
}

TEST(RecordingFormatDialogTest, ListsEveryFormatInTableOrderWithTheCurrentOneSelected) {
  WindowRig rig(storedFormat(22116));
  ASSERT_TRUE(rig.start());
  std::vector<Row> expected;
  for (uint32_t code : kFormatCodes) {
    // Reused on each pass: expected keeps a QString made from the text, not a pointer into this
    // buffer.
    char text[256];
    formatText(code, text, sizeof text);
    expected.push_back({text, code});
  }
  runFormatDialog(rig, [&](QDialog* d) {
    auto* formats = control<QListWidget>(d, 1004);
    expectRows(formats, expected);
    // The expected rows come from formatText() and kFormatCodes themselves, so this literal and
    // the row number below pin the wording and the order independently of them.
    EXPECT_EQ(formats->item(0)->text(), "8000 Hz, 8-bit Mono");
    EXPECT_EQ(formats->currentRow(), 10);  // 22116
    EXPECT_EQ(formats->selectedItems().size(), 1);
    click(d, 2);
  });
}

TEST(RecordingFormatDialogTest, OkMakesTheChosenFormatTheRecordingFormat) {
  WindowRig rig;
  ASSERT_TRUE(rig.start());
  const int result = runFormatDialog(rig, [&](QDialog* d) {
    clickRow(control<QListWidget>(d, 1004), 5);  // 11208
    click(d, 1);
  });
  EXPECT_EQ(result, 1);
  expectRecordingFormat(rig.transport().devices(), 11208);
}

TEST(RecordingFormatDialogTest, CancelAndTheCloseBoxKeepTheFormat) {
  for (bool viaCancel : {true, false}) {
    WindowRig rig;
    ASSERT_TRUE(rig.start());
    const int result = runFormatDialog(rig, [&](QDialog* d) {
      // Picks a row before leaving, so a dialog that stored the selection at once would be noticed
      // if it differed from the default format.
      clickRow(control<QListWidget>(d, 1004), 0);
      if (viaCancel) {
        click(d, 2);
      } else {
        d->close();
      }
    });
    EXPECT_EQ(result, 0);
    expectRecordingFormat(rig.transport().devices(), kDefaultFormatCode);
  }
}

TEST(RecordingFormatDialogTest, AnInputDeviceThatIsGoneListsNothingAndOkKeepsTheFormat) {
  RigOptions options = storedFormat(8216);
  // The virtual input has index 0, so 3 names no device. The stored format is kept alongside it to
  // have a known value to compare with.
  options.numberPreferences.push_back({"InDevice", 3});
  WindowRig rig(options);
  ASSERT_TRUE(rig.start());
  const int result = runFormatDialog(rig, [&](QDialog* d) {
    EXPECT_EQ(control<QListWidget>(d, 1004)->count(), 0);
    // With an empty list there is no row to take a format from. OK still returns 1, and the stored
    // 8216 must survive.
    click(d, 1);
  });
  EXPECT_EQ(result, 1);
  expectRecordingFormat(rig.transport().devices(), 8216);
}

}  // namespace
}  // namespace quellix::test
