#pragma once
// The user's preferences: named text and 32-bit number values under the
// program's own key, kept per user (a settings file in the user's
// configuration folder on Linux). A value that is missing or of another
// kind reads as a failure, so the caller's default applies.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quellix {

class Preferences {
 public:
  virtual ~Preferences() = default;
  // False when the value is missing or longer than `capacity` - 1 characters.
  virtual bool readText(std::string_view name, size_t capacity, std::string* value) = 0;
  virtual bool readNumber(std::string_view name, uint32_t* value) = 0;
  virtual bool writeText(std::string_view name, std::string_view value) = 0;
  virtual bool writeNumber(std::string_view name, uint32_t value) = 0;
  // Writes what is pending; false when the store cannot be written.
  virtual bool flush() = 0;
};

// The user's key "Brightfold" / "Quellix" / "1.3": null when it cannot be
// opened (the store exists but cannot be read).
std::unique_ptr<Preferences> openUserPreferences();
// The same values in the settings file at `path` (tests, tools).
std::unique_ptr<Preferences> openPreferencesFile(const std::string& path);

}  // namespace quellix
