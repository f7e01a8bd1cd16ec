/*
 * Reads a whole list of paths from a file or standard input, then cuts it at newlines or NUL bytes
 * and drops the empty entries.
 */
#include "cli/input_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quellix::cli {

std::vector<std::string> splitInputList(const std::string& text, bool nulSeparated) {
  const char end = nulSeparated ? '\0' : '\n';
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t stop = text.find(end, start);
    if (stop == std::string::npos) stop = text.size();
    std::string path = text.substr(start, stop - start);
    if (!nulSeparated && !path.empty() && path.back() == '\r') path.pop_back();
    if (!path.empty()) paths.push_back(std::move(path));
    // When the last entry has no separator after it, stop is text.size(), so start lands one past
    // the end and the loop finishes.
    start = stop + 1;
  }
  return paths;
}

InputList readInputList(const std::string& from, bool nulSeparated) {
  InputList list;
  const bool standardInput = from == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string shown = standardInput ? "standard input" : from;
  if (fd < 0) {
    list.error = "--from " + shown + ": " + std::strerror(errno);
    return list;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      list.error = "--from " + shown + ": " + std::strerror(errno);
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  if (!standardInput) ::close(fd);
  // After a read error the text gathered so far is thrown away, so a caller never gets half a
  // list: paths stays empty whenever error is set.
  if (list.error.empty()) list.paths = splitInputList(text, nulSeparated);
  return list;
}

}  // namespace quellix::cli
