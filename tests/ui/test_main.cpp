// One test program for the window's tests: a QApplication on the offscreen
// platform, with a private home, configuration and runtime folder so that
// nothing a test does reaches the real user's files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  const QByteArray path = home.path().toLocal8Bit();
  QDir(home.path()).mkpath("config");
  QDir(home.path()).mkpath("runtime");
  QFile::setPermissions(home.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
  setenv("HOME", path.constData(), 1);
  setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
  setenv("XDG_CACHE_HOME", (path + "/cache").constData(), 1);
  setenv("XDG_RUNTIME_DIR", (path + "/runtime").constData(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QUELLIX_AUDIO", "virtual", 0);
  // The offscreen platform cannot pass a fixed size on to a window system.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("propagateSizeHints"))) return;
    qt_message_output(type, context, text);
  });
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
