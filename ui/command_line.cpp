/*
 * Reads the option words from left to right with a single index and hands back the rest of the
 * text as the path. The loop leaves at the first word that does not begin an option, with the
 * index still on its first character, so nothing of the path is lost. Splitting a path copies
 * nothing: both parts are views into the caller's text, which must outlive them.
 */
#include "ui/command_line.h"

#include <array>
#include <cstddef>

namespace quellix {

namespace {

constexpr size_t kWordCapacity = 7;

// Only `word` is folded, and only a to z, so `option` must be given in capitals.
bool equalsIgnoringCase(std::string_view word, std::string_view option) {
  if (word.size() != option.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != option[i]) return false;
  }
  return true;
}

size_t skipSpaces(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

size_t nextSpace(std::string_view text, size_t at) {
  while (at < text.size() && text[at] != ' ') ++at;
  return at;
}

}  // namespace

CommandLineOptions parseCommandLineOptions(std::string_view text) {
  CommandLineOptions options;
  size_t at = skipSpaces(text, 0);
  while (at < text.size() && (text[at] == '/' || text[at] == '-')) {
    // "/" also begins an absolute path: a word with a further "/" in it is
    // the path, not an option.
    if (text[at] == '/') {
      // For "/home/a.wav" the token is "home/a.wav", which holds a "/" and ends the options; for
      // "/play a.wav" it is "play".
      const std::string_view token = text.substr(at + 1, nextSpace(text, at + 1) - (at + 1));
      if (token.find('/') != std::string_view::npos) break;
    }
    ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ' ' && end - at < kWordCapacity) ++end;
    const std::string_view word = text.substr(at, end - at);
    constexpr std::array<std::string_view, 5> kWords = {"PLAY", "LOOP", "STICKY", "GLOBAL",
                                                        "CLOSE"};
    bool matched = false;
    for (std::string_view option : kWords) {
      if (equalsIgnoringCase(word, option)) {
        matched = true;
        if (option == "PLAY") options.playAfterOpen = true;
        break;
      }
    }
    // A matched word always ends at a space or the end (none is 7 long).
    at = matched ? end : nextSpace(text, at);
    at = skipSpaces(text, at);
  }
  if (at < text.size()) {
    options.hasFile = true;
    options.path.assign(text.substr(at));
  }
  return options;
}

PathParts splitPath(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  // "/tmp/a.wav" gives "a.wav" and "/tmp/"; a path that ends in a separator gives an empty file
  // name.
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(slash + 1), path.substr(0, slash + 1)};
}

}  // namespace quellix
