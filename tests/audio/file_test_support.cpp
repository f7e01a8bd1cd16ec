/*
 * Builds, writes and reads back the files the audio tests need, and gives a test places where
 * writing can be made to fail. WAVE files are composed from the inside out: the little-endian
 * helpers fill a payload, chunk() frames it, and riffWave() frames the joined chunks by calling
 * chunk() again. The temporary folder, the small disk and the size limit work by scope: the
 * constructor sets them up and the destructor takes them down. A folder or file that cannot be
 * made throws, while a small disk that cannot be mounted keeps the reason as text.
 */
#include "tests/audio/file_test_support.h"

#include "audio/wave_reader.h"

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quellix::test {

namespace {

// Works depth first, because rmdir() takes only an empty folder. Errors are ignored, so an entry
// that stays also keeps its parent folders in place.
void removeTree(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st {};
      // lstat() does not follow links, so a link to a folder is unlinked and its target is left
      // alone. A real folder gets its owner rights back first, since one a test has locked could
      // not be listed or emptied.
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::chmod(child.c_str(), 0700);
        removeTree(child);
      } else {
        ::unlink(child.c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quellix-test.XXXXXX";
  // mkdtemp() replaces the six X in place, so `pattern` is the real path only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { removeTree(path_); }

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir() promises no order; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TempDir::entries() const { return folderEntries(path_); }

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both steps.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putLe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void putLe32(Bytes& b, uint32_t v) {
  // 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes chunk(std::string_view id, const Bytes& payload, int64_t declaredSize) {
  Bytes b(id.begin(), id.end());
  // Any negative size means "take the payload's length". A given size changes only this field: ten
  // bytes declared as 200 are still ten bytes in the file.
  putLe32(b, static_cast<uint32_t>(declaredSize >= 0 ? declaredSize : static_cast<int64_t>(payload.size())));
  b.insert(b.end(), payload.begin(), payload.end());
  // The pad follows the real payload and is not counted in the size: 7 bytes give a size field of
  // 7 and a chunk of 16 bytes.
  if (payload.size() & 1) b.push_back(0);
  return b;
}

Bytes riffWave(const std::vector<Bytes>& chunks, int64_t declaredSize) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return chunk("RIFF", body, declaredSize);
}

Bytes fmtPayload(const WaveFormat& f) {
  Bytes b;
  putLe16(b, f.formatTag);
  putLe16(b, f.channels);
  putLe32(b, f.samplesPerSec);
  putLe32(b, f.avgBytesPerSec);
  putLe16(b, f.blockAlign);
  putLe16(b, f.bitsPerSample);
  return b;
}

Bytes pcmWave(const WaveFormat& f, const Bytes& data) {
  // With 100 data bytes the file has 12 + 24 + 8 + 100 = 144 bytes.
  return riffWave({chunk("fmt ", fmtPayload(f)), chunk("data", data)});
}

std::string identifier(std::string_view name) {
  std::string id;
  // The cast matters for characters above 127, which may be negative as char and are then not
  // valid for isalnum().
  for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return id;
}

Bytes patternBytes(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after a short period.
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

namespace {

// Puts this thread into a mount namespace of its own, once: as root, or as
// the root of a new user namespace. Mounts made there reach nobody else.
std::string enterPrivateMounts() {
  // unshare() acts on the calling thread, so the outcome is kept per thread. An empty text means
  // success; a failure is remembered too and not tried again.
  static thread_local std::string result = [] {
    // Read before unshare(): in a new user namespace the ids are unmapped until the maps are
    // written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
      // Saved because the second unshare() may overwrite errno.
      const int asRoot = errno;
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("no mount namespace: ") + std::strerror(asRoot) + ", and no user namespace: " +
               std::strerror(errno);
      }
      // Inside, this user is root; files keep their real owner outside.
      const auto put = [](const char* file, const std::string& text) {
        std::ofstream out(file);
        out << text;
        // The kernel judges a map when it is written, so the flush is what brings a refusal to
        // light.
        return static_cast<bool>(out.flush());
      };
      // The order counts: without privileges, gid_map is accepted only after setgroups is denied.
      if (!put("/proc/self/setgroups", "deny") ||
          !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return std::string("cannot map this user in the user namespace");
      }
    }
    // Mounts below / stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  return result;
}

}  // namespace

SmallDisk::SmallDisk(const std::string& folder, uint64_t bytes) : folder_(folder) {
  whyNot_ = enterPrivateMounts();
  if (!whyNot_.empty()) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("quellix-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    whyNot_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  // Set only after the mount succeeded, so the destructor and the remounts never touch a plain
  // folder.
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // Detaching works even while a file on the disk is still open.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::makeReadOnly() {
  // A remount replaces the flags, so nosuid and nodev are given again. It fails while a file there
  // is open for writing.
  return mounted_ && ::mount(nullptr, folder_.c_str(), nullptr,
                             MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

bool SmallDisk::makeWritable() {
  return mounted_ &&
         ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  rlimit limit = saved_;
  // Only the soft limit is lowered; with the hard limit unchanged, the destructor can raise it
  // again without privileges.
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

Bytes waveData(const std::string& path) {
  WaveReader reader;
  Bytes data;
  if (openWave(path, reader) != 0) return data;
  // A read error ends the loop like the end of the data does, and what was read up to then is
  // returned.
  if (seekWaveData(reader) == 0) {
    uint8_t block[4096];
    int32_t got = 0;
    while (readWave(reader, sizeof block, block, &got) == 0 && got > 0) data.insert(data.end(), block, block + got);
  }
  closeWave(reader);
  return data;
}

}  // namespace quellix::test
