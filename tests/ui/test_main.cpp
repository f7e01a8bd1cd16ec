// One test program for the window's tests: a QApplication on the offscreen
// platform, with a private home, configuration and runtime folder so that
// nothing a test does reaches the real user's files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

namespace {

// A modal dialog that a fault leaves open would wait for a click for ever:
// after 30 s of a test it is closed and the test fails, naming it.
class ModalWatchdog final : public ::testing::EmptyTestEventListener {
 public:
  ModalWatchdog() {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || elapsed_.elapsed() < 30000) return;
      ADD_FAILURE() << "the modal dialog \"" << modal->windowTitle().toStdString()
                    << "\" was still open after 30 s; closed";
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(-1);
      } else {
        modal->close();
      }
    });
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    elapsed_.start();
    timer_.start();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { timer_.stop(); }

 private:
  QTimer timer_;
  QElapsedTimer elapsed_;
};

}  // namespace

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
  ::testing::UnitTest::GetInstance()->listeners().Append(new ModalWatchdog);
  return RUN_ALL_TESTS();
}
