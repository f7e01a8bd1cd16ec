#pragma once
// A private folder of the fuzzing process (in /dev/shm when there is one, so
// the many small writes stay in memory) for the files a target reads and
// writes. The files named through it and the folder are removed at exit.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"

namespace quellix::fuzz {

class FuzzFolder {
 public:
  FuzzFolder() {
    const char* tmp = std::getenv("TMPDIR");
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp";
    std::string pattern = std::string(base) + "/quellix-fuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    folder_ = pattern;
  }
  ~FuzzFolder() {
    for (const std::string& p : paths_) ::unlink(p.c_str());
    ::rmdir(folder_.c_str());
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  // The path of `name` in the folder, removed at exit.
  std::string path(const std::string& name) {
    std::string p = folder_ + "/" + name;
    for (const std::string& known : paths_) {
      if (known == p) return p;
    }
    paths_.push_back(p);
    return p;
  }

  // Writes `size` bytes as the whole content of `name`; returns its path.
  std::string write(const std::string& name, const uint8_t* data, size_t size) {
    const std::string p = path(name);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
      const ssize_t w = ::write(fd, data + done, size - done);
      FUZZ_CHECK(w > 0);
      done += static_cast<size_t>(w);
    }
    FUZZ_CHECK(::close(fd) == 0);
    return p;
  }

 private:
  std::string folder_;
  std::vector<std::string> paths_;
};

}  // namespace quellix::fuzz
