#pragma once
// The list of inputs that --from names: a file, or standard input for "-",
// holding one path a line, or one path ending in a NUL byte each with -0 (as
// find -print0 writes them). Empty entries are skipped; a newline list's
// line may end in CR LF.

#include <string>
#include <vector>

namespace quellix::cli {

struct InputList {
  std::vector<std::string> paths;
  std::string error;  // empty when the list was read in full
};

// Reads the list named by `from` ("-" for standard input).
InputList readInputList(const std::string& from, bool nulSeparated);

// Splits the text of a list into its paths.
std::vector<std::string> splitInputList(const std::string& text, bool nulSeparated);

}  // namespace quellix::cli
