#include "ui/help/help_viewer.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quellix {

namespace {

// The document can be shown only if it is a file that opens for reading.
bool readable(const QString& path) {
  if (!QFileInfo(path).isFile()) return false;
  QFile file(path);
  return file.open(QIODevice::ReadOnly);
}

HelpViewer* viewerOf(QWidget* owner) {
  return owner->findChild<HelpViewer*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

HelpViewer::HelpViewer(QWidget* owner, const QUrl& document) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Quellix Help"));
  if (owner == nullptr) setAttribute(Qt::WA_DeleteOnClose);

  browser_ = new QTextBrowser(this);
  // Links inside the document are followed here; any other address goes to
  // the desktop's own handler.
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(true);

  back_ = new QPushButton(QStringLiteral("Back"), this);
  forward_ = new QPushButton(QStringLiteral("Forward"), this);
  contents_ = new QPushButton(QStringLiteral("&Contents"), this);
  // Alt+Left and Alt+Right, as in other browsers.
  back_->setShortcut(QKeySequence::Back);
  forward_->setShortcut(QKeySequence::Forward);
  for (QPushButton* button : {back_, forward_, contents_}) button->setAutoDefault(false);
  back_->setEnabled(false);
  forward_->setEnabled(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(back_);
  buttons->addWidget(forward_);
  buttons->addWidget(contents_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_, 1);

  connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(contents_, &QPushButton::clicked, this, [this] { showContents(document_); });
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);

  resize(640, 600);
  showContents(document);
}

void HelpViewer::showContents(const QUrl& document) {
  document_ = document;
  // The document's address without a fragment: the browser loads it if it is
  // not the one shown and scrolls to its top either way, which puts a step
  // on the history when the reader was elsewhere.
  browser_->setSource(document);
}

HelpViewer* showHelpContents(QWidget* owner, const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (!readable(file)) return nullptr;
  const QUrl document = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());

  // A window without an owner is one for the whole program.
  static QPointer<HelpViewer> unowned;
  HelpViewer* viewer = owner != nullptr ? viewerOf(owner) : unowned.data();
  if (viewer == nullptr) {
    viewer = new HelpViewer(owner, document);
    if (owner == nullptr) unowned = viewer;
  } else {
    viewer->showContents(document);
  }
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return viewer;
}

}  // namespace quellix
