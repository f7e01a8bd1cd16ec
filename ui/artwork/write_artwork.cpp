// quellix-artwork DIR: writes every panel picture as DIR/bitmap-<id>.png and
// the program's icon as DIR/quellix-<size>.png. Runs without a display: the
// offscreen platform is used unless another one is asked for.

#include <cstdio>

#include <QDir>
#include <QGuiApplication>

#include "ui/artwork/artwork.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: quellix-artwork DIR\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  QDir dir(path);
  if (!dir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "quellix-artwork: cannot create %s\n", argv[1]);
    return 1;
  }
  int failures = 0;
  auto save = [&](const QImage& image, const QString& name) {
    const QString file = dir.filePath(name);
    if (image.isNull() || !image.save(file, "PNG")) {
      std::fprintf(stderr, "quellix-artwork: cannot write %s\n", qPrintable(file));
      ++failures;
    }
  };
  for (int id : quellix::pictureIds())
    save(quellix::panelPicture(id), QStringLiteral("bitmap-%1.png").arg(id));
  for (int size : {16, 32, 48, 64, 128, 256})
    save(quellix::programIcon(size), QStringLiteral("quellix-%1.png").arg(size));
  return failures == 0 ? 0 : 1;
}
