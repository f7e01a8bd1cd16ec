#pragma once
// The program's command line: options ("/" or "-" and a word) followed by
// the path of a WAVE file, which is the rest of the text as it stands.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>

namespace quellix {

struct CommandLineOptions {
  bool playAfterOpen = false;  // PLAY: start playback once the file is open
  bool hasFile = false;
  std::string path;  // the rest of the text, spaces and quotes included
};

// Only the space character separates; option words are compared ignoring
// case and at most 7 characters of each are looked at. PLAY sets
// playAfterOpen; LOOP, STICKY, GLOBAL and CLOSE are taken and do nothing;
// any other word is skipped up to the next space. A "/" word that holds
// another "/" begins an absolute path and ends the options.
CommandLineOptions parseCommandLineOptions(std::string_view text);

struct PathParts {
  std::string_view fileName;   // after the last separator (the whole path without one)
  std::string_view directory;  // up to and including the last separator ("" without one)
};

// Splits at the last "/" or "\" (the latter for paths written the Windows way).
PathParts splitPath(std::string_view path);

}  // namespace quellix
