#include "ui/help/help_viewer.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace quellix {

namespace {

// A comfortable line of prose, in average characters.
constexpr int kReadingColumns = 84;

// The document can be shown only if it is a file that opens for reading.
bool readable(const QString& path) {
  if (!QFileInfo(path).isFile()) return false;
  QFile file(path);
  return file.open(QIODevice::ReadOnly);
}

HelpViewer* viewerOf(const QWidget* owner) {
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

  showContents(document);
}

QSize HelpViewer::textSize() const {
  std::unique_ptr<QTextDocument> probe(browser_->document()->clone());
  const qreal reading = QFontMetricsF(browser_->font()).averageCharWidth() * kReadingColumns;
  probe->setTextWidth(reading);
  const qreal text = std::max(reading, probe->idealWidth());
  // Around the text: the browser's frame and vertical scroll bar, the
  // window's margins, the row of buttons.
  const QMargins margins = layout()->contentsMargins();
  const int scrollBar = browser_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, browser_);
  const int around = 2 * browser_->frameWidth() + margins.left() + margins.right();
  const int buttons = back_->sizeHint().height() + layout()->spacing() + margins.top() + margins.bottom();
  return {static_cast<int>(std::ceil(text)) + scrollBar + around,
          static_cast<int>(std::ceil(probe->size().height())) + buttons + 2 * browser_->frameWidth()};
}

void HelpViewer::placeBeside(const QWidget* owner) {
  const QScreen* screen =
      owner != nullptr && owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen->availableGeometry();
  // The window manager's frame is taken to be as wide as the owner's.
  const QSize decoration = owner != nullptr ? owner->frameGeometry().size() - owner->size() : QSize(0, 0);
  const QRect frame = owner != nullptr ? owner->frameGeometry() : QRect(available.topLeft(), QSize(0, 0));
  const QRect place = helpWindowPlace(frame, available, textSize() + decoration);
  resize(place.size() - decoration);
  move(place.topLeft());
}

std::string HelpViewer::placeText() const { return saveGeometry().toBase64().toStdString(); }

bool HelpViewer::restorePlace(const std::string& text) {
  if (text.empty()) return false;
  return restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(text)));
}

QRect helpWindowPlace(const QRect& owner, const QRect& available, QSize wanted) {
  wanted = wanted.boundedTo(available.size());
  const int rightRoom = available.right() - owner.right() - kHelpWindowGap;
  const int leftRoom = owner.left() - available.left() - kHelpWindowGap;
  int width = wanted.width();
  int x = available.right() + 1 - width;  // over the owner, at the screen's right edge
  if (width <= rightRoom) {
    x = owner.right() + 1 + kHelpWindowGap;
  } else if (width <= leftRoom) {
    x = owner.left() - kHelpWindowGap - width;
  } else if (std::max(rightRoom, leftRoom) >= kNarrowestHelpWindow) {
    width = std::max(rightRoom, leftRoom);
    x = rightRoom >= leftRoom ? owner.right() + 1 + kHelpWindowGap : available.left();
  }
  const int y = std::clamp(owner.top(), available.top(), available.bottom() + 1 - wanted.height());
  return {x, y, width, wanted.height()};
}

void HelpViewer::showContents(const QUrl& document) {
  document_ = document;
  // The document's address without a fragment: the browser loads it if it is
  // not the one shown and scrolls to its top either way, which puts a step
  // on the history when the reader was elsewhere.
  browser_->setSource(document);
}

HelpViewer* showHelpContents(QWidget* owner, const std::string& path, const std::string& place) {
  const QString file = QString::fromStdString(path);
  if (!readable(file)) return nullptr;
  const QUrl document = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());

  // A window without an owner is one for the whole program.
  static QPointer<HelpViewer> unowned;
  HelpViewer* viewer = owner != nullptr ? viewerOf(owner) : unowned.data();
  if (viewer == nullptr) {
    viewer = new HelpViewer(owner, document);
    if (owner == nullptr) unowned = viewer;
    if (!viewer->restorePlace(place)) viewer->placeBeside(owner);
  } else {
    viewer->showContents(document);
  }
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return viewer;
}

std::string helpPlaceText(const QWidget* owner) {
  const HelpViewer* viewer = owner != nullptr ? viewerOf(owner) : nullptr;
  return viewer != nullptr ? viewer->placeText() : std::string();
}

}  // namespace quellix
