/*
 * Runs the render program as a child process and collects its exit status and output. The standard
 * streams it sets up are in-memory files rather than pipes, so the child can write before anyone
 * reads, and the results are read back once it has ended.
 */
#include "tests/cli/command_runner.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quellix::test {

// Rewinds first: the child shares the file offset, which its writes have moved to the end.
std::string contentsOf(int fd) {
  std::string all;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
  return all;
}

CommandRun runRender(const std::string& folder, const std::vector<std::string>& args, const CommandInputs& inputs) {
  std::vector<std::string> argv = {QUELLIX_RENDER_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These point into the strings of argv, which must not change or move before the spawn.
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  const int in = ::memfd_create("stdin", MFD_CLOEXEC);
  const int out = ::memfd_create("stdout", MFD_CLOEXEC);
  const int err = inputs.stderrFd >= 0 ? -1 : ::memfd_create("stderr", MFD_CLOEXEC);
  const std::string& text = inputs.standardInput;
  EXPECT_EQ(::write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::lseek(in, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, inputs.stderrFd >= 0 ? inputs.stderrFd : err, 2);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  CommandRun run;
  const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << argv[0];
  if (spawned == 0) {
    // Runs before waitpid, so the pid still belongs to this child even if it has already ended.
    if (inputs.whileRunning) inputs.whileRunning(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, as shells do: 137 for signal 9.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  run.out = contentsOf(out);
  if (err >= 0) run.err = contentsOf(err);
  ::close(in);
  ::close(out);
  if (err >= 0) ::close(err);
  return run;
}

}  // namespace quellix::test
