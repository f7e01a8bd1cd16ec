// Fuzzes the program's command line: any text parses, and what it gives
// holds together. The path is the text's tail, unchanged; everything before
// it is spaces and option words ("/" or "-" first; a "/" word with a further
// "/" in it is an absolute path instead), and the path starts with no space
// and no option word; PLAY is set exactly when one of those words is PLAY
// (any case); leading spaces change nothing. The path splits into a
// directory and a file name that put together give it back, the file name
// with no separator in it, and the current file takes the pair exactly when
// both fit its fields.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "audio/current_file.h"
#include "fuzz/fuzz_check.h"
#include "platform/prompts.h"
#include "ui/command_line.h"

namespace {

using namespace quellix;

class SilentPrompts : public Prompts {
 public:
  void showMessage(std::string_view, std::string_view, MessageIcon) override {}
};

bool isPlay(std::string_view word) {
  if (word.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "PLAY"[i]) return false;
  }
  return true;
}

// A word that starts with "/" and has a further "/" in it.
bool isAbsolutePath(std::string_view word) {
  return word.size() > 1 && word[0] == '/' && word.find('/', 1) != std::string_view::npos;
}

bool sameOptions(const CommandLineOptions& a, const CommandLineOptions& b) {
  return a.playAfterOpen == b.playAfterOpen && a.hasFile == b.hasFile && a.path == b.path;
}

void checkOptions(std::string_view text, const CommandLineOptions& options) {
  FUZZ_CHECK(options.hasFile == !options.path.empty());
  FUZZ_CHECK(options.path.size() <= text.size());
  const size_t at = text.size() - options.path.size();
  FUZZ_CHECK(text.substr(at) == options.path);
  if (options.hasFile) {
    const std::string_view firstWord = std::string_view(options.path).substr(0, options.path.find(' '));
    FUZZ_CHECK(!firstWord.empty() && firstWord[0] != '-');
    if (firstWord[0] == '/') FUZZ_CHECK(isAbsolutePath(firstWord));
  }

  // What comes before the path: words of "/" or "-" and a name, separated
  // by spaces; the path starts after a space or at the start.
  const std::string_view before = text.substr(0, at);
  if (options.hasFile) FUZZ_CHECK(before.empty() || before.back() == ' ');
  bool play = false;
  size_t i = 0;
  while (i < before.size()) {
    if (before[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = before.find(' ', i);
    if (end == std::string_view::npos) end = before.size();
    const std::string_view word = before.substr(i, end - i);
    FUZZ_CHECK(word[0] == '-' || (word[0] == '/' && !isAbsolutePath(word)));
    if (isPlay(word.substr(1))) play = true;
    i = end;
  }
  FUZZ_CHECK(options.playAfterOpen == play);
}

void checkPath(const std::string& path) {
  const PathParts parts = splitPath(path);
  FUZZ_CHECK(std::string(parts.directory) + std::string(parts.fileName) == path);
  FUZZ_CHECK(parts.fileName.find_first_of("/\\") == std::string_view::npos);
  FUZZ_CHECK(parts.directory.empty() || parts.directory.back() == '/' ||
             parts.directory.back() == '\\');

  // The current file's fields hold 259 characters.
  SilentPrompts prompts;
  std::atomic<int32_t> playLooped{1};
  CurrentFile file(prompts, playLooped);
  const bool fits = path.size() < CurrentFile::kPathCapacity;
  FUZZ_CHECK(file.setPath(path, parts.fileName) == fits);
  FUZZ_CHECK(file.fullPath() == (fits ? path : std::string()));
  FUZZ_CHECK(file.fileName() == (fits ? std::string(parts.fileName) : std::string()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CommandLineOptions options = parseCommandLineOptions(text);
  checkOptions(text, options);
  FUZZ_CHECK(sameOptions(parseCommandLineOptions("  " + std::string(text)), options));
  if (options.hasFile) checkPath(options.path);
  return 0;
}
