// Preferences kept by QSettings: the registry on Windows, an INI file under
// the user's configuration folder elsewhere.
#include <QSettings>
#include <QString>

#include "platform/preferences.h"

namespace quellix {

namespace {

// Group the constructor opens and never leaves, so a value named "x" is stored as "1.3/x" in
// either kind of store.
constexpr const char* kGroup = "1.3";

QString key(std::string_view name) { return QString::fromLatin1(name.data(), static_cast<int>(name.size())); }

class QtPreferences final : public Preferences {
 public:
  explicit QtPreferences(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {
    settings_->beginGroup(kGroup);
  }

  bool readText(std::string_view name, size_t capacity, std::string* value) override {
    const QVariant v = settings_->value(key(name));
    if (!v.isValid() || !v.canConvert<QString>()) return false;
    const QByteArray text = v.toString().toLocal8Bit();
    // The limit counts bytes of the local 8-bit text, not QString characters, and leaves room for
    // a terminator: capacity 8 takes 7 bytes and refuses 8.
    if (capacity == 0 || static_cast<size_t>(text.size()) >= capacity) return false;
    value->assign(text.constData(), static_cast<size_t>(text.size()));
    return true;
  }

  bool readNumber(std::string_view name, uint32_t* value) override {
    const QVariant v = settings_->value(key(name));
    if (!v.isValid()) return false;
    bool ok = false;
    // An INI file gives numbers back as text, so "42" is converted here; text that is no number
    // clears `ok`, and 4294967296 is refused rather than cut to 0.
    const qulonglong n = v.toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(n);
    return true;
  }

  bool writeText(std::string_view name, std::string_view value) override {
    settings_->setValue(key(name), QString::fromLocal8Bit(value.data(), static_cast<int>(value.size())));
    // setValue() may change only the copy in memory, so true means no error so far; flush() is
    // what forces the write and reports its failure.
    return settings_->status() == QSettings::NoError;
  }

  bool writeNumber(std::string_view name, uint32_t value) override {
    settings_->setValue(key(name), static_cast<qulonglong>(value));
    return settings_->status() == QSettings::NoError;
  }

  bool flush() override {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
  }

 private:
  std::unique_ptr<QSettings> settings_;
};

// The status is checked before wrapping: an unreadable or malformed file gives null, while one
// that does not exist yet is no error and starts out empty.
std::unique_ptr<Preferences> wrap(std::unique_ptr<QSettings> settings) {
  if (settings->status() != QSettings::NoError) return nullptr;
  return std::make_unique<QtPreferences>(std::move(settings));
}

}  // namespace

std::unique_ptr<Preferences> openUserPreferences() {
  return wrap(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                          QStringLiteral("Brightfold"), QStringLiteral("Quellix")));
}

std::unique_ptr<Preferences> openPreferencesFile(const std::string& path) {
  return wrap(std::make_unique<QSettings>(QString::fromLocal8Bit(path.c_str()), QSettings::IniFormat));
}

}  // namespace quellix
