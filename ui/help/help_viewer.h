#pragma once
// The program's help window: the help document in a text browser with Back,
// Forward and Contents buttons. It is a non-modal window of its own, owned
// by the window that asked for it (it stays above it and goes with it), and
// there is at most one per owner.
//
// Thread safety: GUI thread only.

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
// one it already has and returns it to the start of the document. Returns
// the viewer, or null (and shows nothing) when the file cannot be read.
HelpViewer* showHelpContents(QWidget* owner, const std::string& path);

}  // namespace quellix
