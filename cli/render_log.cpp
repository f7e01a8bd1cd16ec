/*
 * Turns the outcome of one input into a line of JSON and appends it to a file. RenderLog::write
 * has logLine build the whole text, with jsonString quoting the string fields, and hands it to the
 * kernel in one call. The descriptor is the only state: open sets it, the destructor closes it,
 * and without it write returns false.
 */
#include "cli/render_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quellix::cli {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, because where char is signed the bytes of non-ASCII UTF-8 are negative and would
    // pass for control bytes below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string logLine(const LogEntry& e) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", e.seconds);
  std::string line = "{\"input\":" + jsonString(e.input) + ",\"output\":" +
                     (e.output.empty() ? std::string("null") : jsonString(e.output)) +
                     ",\"status\":" + jsonString(e.status) + ",\"seconds\":" + seconds +
                     ",\"frames\":" + std::to_string(e.frames);
  if (!e.message.empty()) line += ",\"message\":" + jsonString(e.message);
  return line + "}\n";
}

RenderLog::~RenderLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RenderLog::open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) return "--log " + path + ": " + std::strerror(errno);
  return {};
}

bool RenderLog::write(const LogEntry& entry) {
  if (fd_ < 0) return false;
  const std::string line = logLine(entry);
  for (;;) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    // EINTR means that nothing was written, so the whole line is tried again. A short count is not
    // continued: the rest would be a second append, which another writer's line could precede.
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(line.size());
  }
}

}  // namespace quellix::cli
