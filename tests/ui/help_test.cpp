// The help document and the program's help window: where the document is
// found, the window on the real document from the source tree, and the
// document itself (its links and what it covers).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/commands.h"
#include "tests/audio/file_test_support.h"
#include "tests/ui/window_rig.h"
#include "ui/help/help_file.h"
#include "ui/help/help_viewer.h"

namespace quellix::test {
namespace {

namespace fs = std::filesystem;

// The build supplies this path. The viewer tests open it directly, HelpWindowTest passes its
// parent folder as the InstallDir preference, and the document tests read its raw HTML. An edit to
// that one file can therefore fail tests in any of these groups.
const std::string kDocument = QUELLIX_HELP_DOCUMENT;

// ---------------------------------------------------------------------------
// Finding the document.

enum class InstallDir { None, Prefix, Empty };

struct FindCase {
  const char* name;
  InstallDir installDir;             // the preference: absent, <root>/prefix, or ""
  std::vector<std::string> files;    // made under <root>
  std::vector<std::string> folders;  // made under <root>
  // Compared with the result as plain text, so the spelling of the path counts and not just the
  // file it leads to.
  std::string expected;              // the answer under <root>; "" for none
};

constexpr char kInShare[] = "prefix/share/quellix/help/Quellix.html";
constexpr char kInPrefix[] = "prefix/Quellix.html";
// The same file as kBeside below, since build/ui/.. is build. The cases create it under this
// spelling and expect the other, which shows that the search appends to the program's folder
// without normalising the path.
constexpr char kBuilt[] = "build/share/quellix/help/Quellix.html";
// The program is <root>/build/ui/quellix.
constexpr char kBeside[] = "build/ui/../share/quellix/help/Quellix.html";

// Two rows set the limits of the fallback: with a prefix given, a document that exists only at
// kBuilt is not found, while an absent or empty preference does reach it. The rows that make both
// kInPrefix and kInShare fix the order, and those with a folder in the document's place show that
// existence alone is not enough.
const FindCase kFindCases[] = {
    {"InstallDirShareHelp", InstallDir::Prefix, {kInShare}, {}, kInShare},
    {"InstallDirItself", InstallDir::Prefix, {kInPrefix}, {}, kInPrefix},
    {"InstallDirShareHelpComesFirst", InstallDir::Prefix, {kInPrefix, kInShare}, {}, kInShare},
    {"InstallDirIsNotLeftForTheProgramFolder", InstallDir::Prefix, {kBuilt}, {}, ""},
    {"BesideTheProgram", InstallDir::None, {kBuilt, kInPrefix}, {}, kBeside},
    {"EmptyInstallDirNamesNoPrefix", InstallDir::Empty, {kBuilt}, {}, kBeside},
    {"NothingFound", InstallDir::None, {kInShare, kInPrefix}, {}, ""},
    {"FolderNamedLikeTheDocumentIsPassedOver", InstallDir::Prefix, {kInPrefix}, {kInShare}, kInPrefix},
    {"FolderBesideTheProgramIsNoDocument", InstallDir::None, {}, {kBuilt}, ""},
};

class FindHelpFileTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindHelpFileTest, FindsTheFirstDocumentInPlace) {
  const FindCase& c = GetParam();
  TempDir root;
  // Made for every case, because on a POSIX system build/ui/../share resolves only while build/ui
  // itself exists.
  fs::create_directories(root.file("build/ui"));
  fs::create_directories(root.file("prefix"));
  for (const std::string& folder : c.folders) fs::create_directories(root.file(folder));
  for (const std::string& file : c.files) {
    fs::create_directories(fs::path(root.file(file)).parent_path());
    writeFile(root.file(file), {'<', 'p', '>'});
  }
  const std::string prefix = c.installDir == InstallDir::Prefix ? root.file("prefix") : "";
  // None and Empty leave prefix the same, so only the null pointer tells them apart. The pointer
  // refers to the local above, which has to outlive the call to findHelpFile.
  const std::string* installDir = c.installDir == InstallDir::None ? nullptr : &prefix;

  const std::string found = findHelpFile(installDir, root.file("build/ui"));
  EXPECT_EQ(found, c.expected.empty() ? "" : root.file(c.expected));
}

// GoogleTest needs the suffixes from a name generator to be unique and made of letters, digits and
// underscores, a form the name fields of the table keep.
INSTANTIATE_TEST_SUITE_P(Cases, FindHelpFileTest, ::testing::ValuesIn(kFindCases), ByName());

// ---------------------------------------------------------------------------
// The help window.

// The middle of the link to `href` in the browser's viewport.
QPoint linkPoint(const QTextBrowser& browser, const QString& href) {
  // Takes the first fragment whose href matches exactly, including the leading #, so a later link
  // to the same section is never reached.
  for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.charFormat().isAnchor() && fragment.charFormat().anchorHref() == href) {
        QTextCursor cursor(browser.document());
        // Fragment positions count from the start of the document, not of the block: a link at 120
        // that is 16 characters long puts the cursor at 128.
        cursor.setPosition(fragment.position() + fragment.length() / 2);
        // The rectangle is in viewport coordinates, so the point holds only for the present scroll
        // position. Ask again after any scrolling, and check that the point is inside the viewport
        // before relying on a click there.
        return browser.cursorRect(cursor).center();
      }
    }
  }
  // A non-fatal failure, as the fatal ASSERT macros cannot be used in a function that returns a
  // value. The caller carries on with the point (0, 0).
  ADD_FAILURE() << "no link to " << href.toStdString();
  return {};
}

// The text of the block at the top of the viewport.
QString topBlock(const QTextBrowser& browser) {
  // The point lies just inside the top left corner, in viewport coordinates, and the nearest text
  // position decides the block. Trimming keeps stray spaces in the document's markup out of the
  // comparisons.
  return browser.cursorForPosition(QPoint(8, 4)).block().text().trimmed();
}

// Goes by title over all top-level windows, so it also counts viewers without an owner but leaves
// out closed ones. findChildren does the reverse: it finds hidden viewers, but only those below
// one owner.
int visibleViewers() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == QLatin1String("Quellix Help")) ++n;
  }
  return n;
}

// GoogleTest builds a new fixture for each test, and Qt deletes a widget's children with it.
// Viewers opened on owner therefore end with the test and cannot upset the counts in the next one.
class HelpViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.resize(438, 330);
    owner.show();
  }
  QWidget owner;
};

TEST_F(HelpViewerTest, OpensAtTheContentsAndFollowsLinksBackAndForth) {
  HelpViewer* viewer = showHelpContents(&owner, kDocument);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isWindow());
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_FALSE(viewer->isModal());
  EXPECT_EQ(viewer->parentWidget(), &owner);
  EXPECT_EQ(viewer->windowTitle(), "Quellix Help");
  QTextBrowser& browser = *viewer->browser();
  QScrollBar& scroll = *browser.verticalScrollBar();
  EXPECT_EQ(browser.source(), QUrl::fromLocalFile(QFileInfo(QString::fromStdString(kDocument)).absoluteFilePath()));

  // The start: the document's title, with its table of contents in view.
  EXPECT_EQ(scroll.value(), 0);
  ASSERT_GT(scroll.maximum(), 0) << "the document is longer than its window";
  EXPECT_EQ(topBlock(browser), "Quellix Help");
  const QPoint link = linkPoint(browser, "#noise-reduction");
  ASSERT_TRUE(browser.viewport()->rect().contains(link)) << "the contents are in view";
  EXPECT_FALSE(viewer->backButton()->isEnabled());
  EXPECT_FALSE(viewer->forwardButton()->isEnabled());

  QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, link);
  EXPECT_EQ(browser.source().fragment(), "noise-reduction");
  EXPECT_EQ(topBlock(browser), "Noise Reduction") << "the section's heading is at the top";
  // Kept so that Forward can be checked to restore this exact offset, not merely the same
  // fragment.
  const int section = scroll.value();
  EXPECT_GT(section, 0);
  EXPECT_TRUE(viewer->backButton()->isEnabled());

  QTest::mouseClick(viewer->backButton(), Qt::LeftButton);
  EXPECT_EQ(scroll.value(), 0);
  EXPECT_EQ(topBlock(browser), "Quellix Help");
  EXPECT_FALSE(viewer->backButton()->isEnabled());
  EXPECT_TRUE(viewer->forwardButton()->isEnabled());

  QTest::mouseClick(viewer->forwardButton(), Qt::LeftButton);
  EXPECT_EQ(browser.source().fragment(), "noise-reduction");
  EXPECT_EQ(scroll.value(), section);

  QTest::mouseClick(viewer->contentsButton(), Qt::LeftButton);
  EXPECT_EQ(scroll.value(), 0);
  EXPECT_EQ(topBlock(browser), "Quellix Help");
  EXPECT_TRUE(viewer->backButton()->isEnabled()) << "the section is a step back";
}

TEST_F(HelpViewerTest, ASecondCallRaisesTheSameViewerAtItsContents) {
  HelpViewer* viewer = showHelpContents(&owner, kDocument);
  ASSERT_NE(viewer, nullptr);
  QTextBrowser& browser = *viewer->browser();
  // Moves away from the start first; otherwise the zero expected after the next call would prove
  // nothing.
  QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, linkPoint(browser, "#recording"));
  ASSERT_GT(browser.verticalScrollBar()->value(), 0);

  EXPECT_EQ(showHelpContents(&owner, kDocument), viewer);
  EXPECT_EQ(browser.verticalScrollBar()->value(), 0);
  EXPECT_TRUE(viewer->isVisible());
  // Scrolled by hand rather than by a link, it returns to the start too.
  browser.verticalScrollBar()->setValue(browser.verticalScrollBar()->maximum() / 2);
  EXPECT_EQ(showHelpContents(&owner, kDocument), viewer);
  EXPECT_EQ(browser.verticalScrollBar()->value(), 0);

  // Closed by the reader, it comes back.
  viewer->close();
  EXPECT_EQ(visibleViewers(), 0);
  EXPECT_EQ(showHelpContents(&owner, kDocument), viewer);
  EXPECT_TRUE(viewer->isVisible());
  // The hidden viewer was reused: a second one made on reopening would raise this count to 2.
  EXPECT_EQ(owner.findChildren<HelpViewer*>().size(), 1);
  EXPECT_EQ(visibleViewers(), 1);

  // Another window has a viewer of its own.
  QWidget other;
  HelpViewer* second = showHelpContents(&other, kDocument);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, viewer);
  EXPECT_EQ(second->parentWidget(), &other);

  // Without an owner there is one viewer for the program, gone when closed.
  HelpViewer* lone = showHelpContents(nullptr, kDocument);
  ASSERT_NE(lone, nullptr);
  EXPECT_TRUE(lone->isWindow());
  EXPECT_EQ(showHelpContents(nullptr, kDocument), lone);
  // QPointer turns null when its object is deleted, which makes it fit to test after close(), when
  // lone itself may dangle. No event loop runs here, so the deferred deletion has to be delivered
  // by hand before the check.
  QPointer<HelpViewer> watch(lone);
  lone->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

TEST_F(HelpViewerTest, AnUnreadableDocumentShowsNothing) {
  TempDir dir;
  // A folder bearing the document's name: it exists but cannot be read as a file.
  fs::create_directories(dir.file("Quellix.html"));
  writeFile(dir.file("locked.html"), {'<', 'p', '>'});
  chmod(dir.file("locked.html").c_str(), 0);
  std::vector<std::string> paths = {dir.file("missing.html"), dir.file("Quellix.html"), ""};
  // Permissions do not hold the superuser back.
  if (geteuid() != 0) paths.push_back(dir.file("locked.html"));

  for (const std::string& path : paths) {
    EXPECT_EQ(showHelpContents(&owner, path), nullptr) << path;
  }
  // The null result alone would not reveal a viewer that was created, left hidden and still
  // attached to the owner.
  EXPECT_TRUE(owner.findChildren<HelpViewer*>().isEmpty());
  EXPECT_EQ(visibleViewers(), 0);
}

// ---------------------------------------------------------------------------
// Where the help window goes.

TEST(HelpWindowPlace, BesideTheOwnerOnItsScreenAndNeverPastItsEdges) {
  struct Case {
    const char* what;
    QRect owner, available;
    QSize wanted;
    QRect place;
  };
  const QRect fullHd(0, 0, 1920, 1080);
  // The expected places leave 8 pixels beside the owner. To the right, 100 + 440 + 8 = 548; to the
  // left, 1300 - 8 - 600 = 692. In the narrowed case both sides offer 412 pixels (420 - 8 and 1280
  // - 868), and the right one is taken. In the case after it the right side has only 800 - 446 =
  // 354, which is refused, so the window covers the owner at 800 - 560 = 240.
  const Case cases[] = {
      {"to the right, level with the owner", {100, 100, 440, 370}, fullHd, {600, 500}, {548, 100, 600, 500}},
      {"to the left when the right has no room", {1300, 100, 440, 370}, fullHd, {600, 500}, {692, 100, 600, 500}},
      {"taller than the screen: as tall as it", {100, 100, 440, 370}, fullHd, {600, 5000}, {548, 0, 600, 1080}},
      {"low on the screen: raised to fit", {100, 900, 440, 170}, fullHd, {600, 500}, {548, 580, 600, 500}},
      {"neither side wide enough: narrowed to the wider",
       {420, 216, 440, 370}, {0, 0, 1280, 800}, {600, 800}, {868, 0, 412, 800}},
      {"no side of a usable width: over the owner at the screen's edge",
       {0, 0, 438, 350}, {0, 0, 800, 600}, {560, 600}, {240, 0, 560, 600}},
      {"a second screen to the right of the first",
       {2000, 50, 440, 370}, {1920, 0, 1280, 1024}, {600, 400}, {2448, 50, 600, 400}},
  };
  for (const Case& c : cases) EXPECT_EQ(helpWindowPlace(c.owner, c.available, c.wanted), c.place) << c.what;
}

// The window's help opens on the window's screen with every line of the
// document in its width, and comes back in the next run where it was left.
TEST(HelpWindowTest, OpensOnItsOwnersScreenWithoutSidewaysScrollingAndComesBackWhereItWasLeft) {
  RigOptions options;
  options.writePreferences = true;
  // Points the program at the folder of the real document, so the Contents command opens that one
  // and not a copy found elsewhere.
  options.textPreferences = {{"InstallDir", fs::path(kDocument).parent_path().string()}};
  std::string place;
  {
    WindowRig rig(options);
    ASSERT_TRUE(rig.start());
    rig.window().sendCommand(CMD_CONTENTS);
    auto* viewer = rig.window().findChild<HelpViewer*>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(rig.prompts.messages.empty());
    EXPECT_EQ(viewer->screen(), rig.window().screen());
    EXPECT_TRUE(viewer->screen()->availableGeometry().contains(viewer->frameGeometry()));
    EXPECT_EQ(viewer->browser()->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(viewer->browser()->horizontalScrollBar()->isVisible());
    // The reader puts it elsewhere and closes it, then the program.
    viewer->move(40, 30);
    viewer->resize(500, 400);
    viewer->close();
    // The place is read from the preferences file only after the main window has closed and been
    // destroyed. The block then ends the first rig before a second one starts with the saved text.
    rig.window().close();
    ASSERT_TRUE(rig.window().destroyed());
    ASSERT_TRUE(openPreferencesFile(rig.preferencesPath)->readText("HelpWindow", 512, &place));
  }
  options.textPreferences.push_back({"HelpWindow", place});
  WindowRig rig(options);
  ASSERT_TRUE(rig.start());
  rig.window().sendCommand(CMD_CONTENTS);
  auto* viewer = rig.window().findChild<HelpViewer*>();
  ASSERT_NE(viewer, nullptr);
  // move() pairs with pos(), which includes the window frame, and resize() with size(), which does
  // not, so these compare like with like.
  EXPECT_EQ(viewer->pos(), QPoint(40, 30));
  EXPECT_EQ(viewer->size(), QSize(500, 400));
}

// ---------------------------------------------------------------------------
// The document.

QString documentText() {
  QFile file(QString::fromStdString(kDocument));
  // Does not stop the caller: if the file cannot be opened, the text comes back empty and the test
  // is already marked as failed.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << kDocument;
  return QString::fromUtf8(file.readAll());
}

// The pattern must contain a capture group, since group 1 is what gets collected. Matches come in
// document order with duplicates kept.
QStringList captures(const QString& text, const QString& pattern) {
  QStringList found;
  for (const QRegularExpressionMatch& m : QRegularExpression(pattern).globalMatch(text)) {
    found << m.captured(1);
  }
  return found;
}

TEST(HelpDocumentTest, EveryInternalLinkHasItsTarget) {
  const QString html = documentText();
  // The pattern holds a parenthesis followed by a quote, which would end a plain raw string, hence
  // the re delimiter. The leading \s keeps out attributes that merely end in id, such as data-id.
  const QStringList ids = captures(html, R"re(\sid="([^"]*)")re");
  // The set drops duplicates, so ids a, b, a give 2 against 3 and fail the comparison below.
  const QSet<QString> targets(ids.begin(), ids.end());
  EXPECT_EQ(targets.size(), ids.size()) << "every id is used once";
  const QStringList links = captures(html, R"re(href="#([^"]*)")re");
  ASSERT_FALSE(links.isEmpty());
  for (const QString& link : links) EXPECT_TRUE(targets.contains(link)) << "#" << link.toStdString();
  // The table of contents is the very top: the first element of the body.
  EXPECT_TRUE(QRegularExpression(R"re(<body>\s*<[^!][^>]*\sid="contents")re").match(html).hasMatch());
}

TEST(HelpDocumentTest, NeedsNothingBesideItself) {
  // Covers what a page loads by itself. Ordinary href links to other places are not matched and
  // remain allowed.
  const QRegularExpression outside(R"re(<script|<link|<img|<iframe|<object|<embed|\ssrc\s*=|url\(|@import)re",
                                   QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = outside.match(documentText());
  EXPECT_FALSE(m.hasMatch()) << m.captured().toStdString();
}

TEST(HelpDocumentTest, HasASectionForEveryControlAndCommand) {
  QTextDocument document;
  // Parsing the HTML gives headings as the reader sees them, with entities decoded and inline tags
  // gone.
  document.setHtml(documentText());
  QStringList headings;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() > 0) headings << block.text();
  }
  const char* const names[] = {
      // The panel.
      "Noise Reduction", "Threshold", "Attenuation", "Pop", "Sensitivity", "Filters", "Rumble",
      "50 Hz Hum", "60 Hz Hum", "Output", "Lock", "meters", "clip segment", "Reset", "In/Out", "Play",
      "Apply", "Cancel",
      // The menus.
      "File", "Open...", "Close", "Save...", "Open Settings...", "Save Settings...", "Exit", "Record",
      "Options", "Play Looped", "Select I/O Devices", "Play-Thru Audio", "Help", "Contents",
      "About Quellix...",
      // The Record dialog.
      "Start", "Stop", "Format...", "Device...", "Recording Level", "KB Recorded",
      // The rest.
      "Settings files", "Where files go", "command line", "quellix-render"};
  for (const char* name : names) {
    // Lookarounds stand in for \b, which would fail after a name ending in dots, such as "Open..."
    // at the end of a heading. Escaping makes those dots literal. "Pop" does not match inside
    // "Popular", but "Play" is satisfied by a heading "Play Looped", so a match does not prove
    // that a name has a section to itself.
    const QRegularExpression word("(?<!\\w)" + QRegularExpression::escape(QString::fromUtf8(name)) +
                                  "(?!\\w)");
    EXPECT_FALSE(headings.filter(word).isEmpty()) << "no section for " << name;
  }
}

}  // namespace
}  // namespace quellix::test
