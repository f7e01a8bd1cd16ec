#pragma once
// quellix-render run as a program by the command tests: spawned in a
// folder with its standard input from memory, its standard output and error
// kept, and its exit status.

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quellix::test {

struct CommandRun {
  int status = -1;  // exit status, or 128 + signal
  std::string err;
  std::string out;
};

struct CommandInputs {
  std::string standardInput;                  // what it reads on its standard input
  int stderrFd = -1;                          // standard error there (a terminal), else kept in err
  std::function<void(pid_t)> whileRunning;   // called with its process id before it is waited for
};

inline CommandInputs withStandardInput(std::string text) {
  CommandInputs in;
  in.standardInput = std::move(text);
  return in;
}
inline CommandInputs withStderrTo(int fd) {
  CommandInputs in;
  in.stderrFd = fd;
  return in;
}
inline CommandInputs withWhileRunning(std::function<void(pid_t)> f) {
  CommandInputs in;
  in.whileRunning = std::move(f);
  return in;
}

// What the file `fd` holds, read from its start.
std::string contentsOf(int fd);

// Runs quellix-render in `folder` with `args`.
CommandRun runRender(const std::string& folder, const std::vector<std::string>& args,
                     const CommandInputs& inputs = {});

}  // namespace quellix::test
