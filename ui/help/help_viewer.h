#pragma once
// The program's help window: the help document in a text browser with Back,
// Forward and Contents buttons. It is a non-modal window of its own, owned
// by the window that asked for it (it stays above it and goes with it), and
// there is at most one per owner.
//
// Thread safety: GUI thread only.

#include <QRect>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <string>

class QPushButton;
class QTextBrowser;

namespace quellix {

class HelpViewer : public QWidget {
  Q_OBJECT

 public:
  // A window over `document`, a readable local file, shown from its start.
  HelpViewer(QWidget* owner, const QUrl& document);

  // Shows `document` scrolled to its start, the table of contents; another
  // document replaces the one shown. Back returns to where the reader was.
  void showContents(const QUrl& document);
  QUrl document() const { return document_; }

  // Beside `owner` on its screen, sized to the document's text (see
  // helpWindowPlace); without an owner, on the primary screen.
  void placeBeside(const QWidget* owner);
  // The window's place as the preferences keep it, and back: false (and
  // nothing moved) for a text that is not a place.
  std::string placeText() const;
  bool restorePlace(const std::string& text);

 private:
  // The window's size that shows the document's widest line (a command, a
  // table) or a comfortable line of prose, whichever is wider, whole.
  QSize textSize() const;

 public:
  QTextBrowser* browser() const { return browser_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* forwardButton() const { return forward_; }
  QPushButton* contentsButton() const { return contents_; }

 private:
  QUrl document_;
  QTextBrowser* browser_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* forward_ = nullptr;
  QPushButton* contents_ = nullptr;
};

// Opens the help window for `owner` on the document at `path`, or raises the
// one it already has and returns it to the start of the document. A new
// window goes where `place` (placeText) says, else beside its owner.
// Returns the viewer, or null (and shows nothing) when the file cannot be
// read.
HelpViewer* showHelpContents(QWidget* owner, const std::string& path, const std::string& place = {});
// The place of `owner`'s help window (placeText), or "" when it has none.
std::string helpPlaceText(const QWidget* owner);

inline constexpr int kHelpWindowGap = 8;         // between the help window and its owner
inline constexpr int kNarrowestHelpWindow = 360;  // a side narrower than this is not used

// Where a help window of `wanted` size goes beside the window whose frame is
// `owner`, on a screen whose free area is `available`: to the owner's right
// when it fits there, else to its left, else on the wider of the two sides,
// narrowed to it, when that side is at least kNarrowestHelpWindow wide, else
// at the screen's right edge over the owner. Level with the owner's top,
// never past the screen's edges, and never larger than the screen.
QRect helpWindowPlace(const QRect& owner, const QRect& available, QSize wanted);

}  // namespace quellix
