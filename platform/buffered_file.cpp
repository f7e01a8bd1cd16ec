/*
 * Reads and writes a file through one memory buffer, and walks and builds RIFF chunks on top of
 * that. The buffer mirrors the file from bufferOffset_: next_ is the position within it, valid_
 * the end of the bytes it holds, and dirtyBegin_ to dirtyEnd_ the span not yet written. Whatever
 * moves the buffer calls writeOut() first and then restart() or fill(), because these two discard
 * the contents. File access uses explicit offsets, so the descriptor's own position plays no part.
 * A failed write is remembered in writeFailed_ and reported again by close().
 */
#include "platform/buffered_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/little_endian.h"

namespace quellix {

namespace {

// descend() compares these constants with ids loaded from the file as little-endian numbers, so
// they must have the same byte order as fourCC().
static_assert(kRiffChunk == fourCC("RIFF") && kListChunk == fourCC("LIST"));

// Reads up to n bytes at `offset`, retrying short reads; -1 on failure.
ssize_t readAt(int fd, uint8_t* dst, size_t n, int64_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(fd, dst + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // The end of the file: the caller gets fewer than n bytes, or 0, and no error.
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Writes all n bytes or returns false with errno set, which the callers copy into systemError_.
bool writeAt(int fd, const uint8_t* src, size_t n, int64_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, src + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of nothing sets no errno, so one is supplied here; going round again could loop for
    // ever.
    if (r == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

// copyFrom's pieces: one call of the kernel's copy, or one block of the
// fallback through memory.
constexpr int64_t kKernelCopyBytes = int64_t{1} << 30;
constexpr size_t kCopyBlockBytes = size_t{1} << 20;

// Whether copy_file_range's failure says only that it cannot copy between
// these two files (another file system, a kind of file it does not take, a
// kernel without it); the copy then goes through memory.
bool kernelCannotCopy(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
         error == EPERM || error == ETXTBSY;
}

}  // namespace

// Takes ownership of the descriptor, which close() releases.
BufferedFile::BufferedFile(int fd) : fd_(fd), buffer_(new uint8_t[kBufferSize]) {}

// The result of close() is lost here, so a caller that must know whether its data was written
// calls close() itself first.
BufferedFile::~BufferedFile() { close(); }

std::unique_ptr<BufferedFile> BufferedFile::open(const std::string& path, Mode mode, int* error,
                                                 int* systemError) {
  // Writing also needs read access, because read() and fill() work on the same descriptor. An
  // existing file is emptied.
  const int flags = mode == Mode::Read ? O_RDONLY : (O_RDWR | O_CREAT | O_TRUNC);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = FILE_ERR_CANNOT_OPEN;
    if (systemError) *systemError = errno;
    return nullptr;
  }
  // Only regular files: a folder or a device has no RIFF chunks to offer.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = FILE_ERR_CANNOT_OPEN;
    // A folder can be opened for reading, so it is caught here. If fstat itself failed, the zeroed
    // st is no folder and the error is EINVAL.
    if (systemError) *systemError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return nullptr;
  }
  if (error) *error = 0;
  return std::unique_ptr<BufferedFile>(new BufferedFile(fd));
}

// Takes over an open descriptor without the regular-file test of open().
std::unique_ptr<BufferedFile> BufferedFile::adopt(int fd) {
  return std::unique_ptr<BufferedFile>(new BufferedFile(fd));
}

// Empties the buffer and places it at file offset `at`. Unwritten bytes must have gone through
// writeOut() before this.
void BufferedFile::restart(int64_t at) {
  bufferOffset_ = at;
  next_ = 0;
  valid_ = 0;
}

int BufferedFile::writeOut() {
  if (!dirty_) return 0;
  // Cleared before the write, so a failed span is not tried again; writeFailed_ keeps the failure
  // for close().
  dirty_ = false;
  // Just the changed span goes out: with the buffer at 4096 and the span 10 to 20, ten bytes are
  // written at 4106. The buffer's contents stay usable.
  if (dirtyEnd_ > dirtyBegin_ &&
      !writeAt(fd_, buffer_.get() + dirtyBegin_, static_cast<size_t>(dirtyEnd_ - dirtyBegin_),
               bufferOffset_ + dirtyBegin_)) {
    systemError_ = errno;
    writeFailed_ = true;
    return FILE_ERR_WRITE;
  }
  startWriteback(bufferOffset_ + dirtyEnd_);
  return 0;
}

void BufferedFile::startWriteback(int64_t end) {
  // After a seek back to patch a header, `end` can lie below writebackEnd_; the difference is then
  // negative and nothing is started.
  if (!writeBehind_ || end - writebackEnd_ < kWriteBehindBytes) return;
  // Only a hint: where it fails, the final sync writes everything.
  ::sync_file_range(fd_, writebackEnd_, end - writebackEnd_, SYNC_FILE_RANGE_WRITE);
  writebackEnd_ = end;
}

// Reloads the buffer from the current position. At the end of the file it returns 0 with valid_ at
// 0, which read() takes as the end.
int BufferedFile::fill() {
  restart(position());
  const ssize_t r = readAt(fd_, buffer_.get(), kBufferSize, bufferOffset_);
  if (r < 0) {
    systemError_ = errno;
    return FILE_ERR_READ;
  }
  valid_ = static_cast<int32_t>(r);
  return 0;
}

// Copies up to n bytes between the two current positions and moves both. For n = 1000 with 300
// bytes left in the buffer of `from`, those 300 pass through write() and the other 700 go from
// file to file. A result below n means the end of `from` or a failure. `from` must have no
// unwritten bytes, since its buffer is moved without writeOut().
int64_t BufferedFile::copyFrom(BufferedFile& from, int64_t n) {
  int64_t done = 0;
  if (const auto held = static_cast<int32_t>(std::min<int64_t>(from.valid_ - from.next_, n)); held > 0) {
    const int32_t written = write(from.buffer_.get() + from.next_, held);
    from.next_ += written;
    done += written;
    if (written < held) return done;
  }
  // The bytes buffered here come before the copied ones and would be lost in the restart below.
  if (done == n || writeOut() != 0) return done;
  off_t in = static_cast<off_t>(from.position());
  off_t out = static_cast<off_t>(position());
  std::unique_ptr<uint8_t[]> block;  // the fallback's, made when first needed
  while (done < n) {
    ssize_t r = -1;
    // Under writeBehind, pieces after each of which the disk starts writing.
    const int64_t piece = std::min(n - done, writeBehind_ ? kWriteBehindBytes : kKernelCopyBytes);
    // Once the fallback block exists, the rest of the copy stays with it. The kernel call advances
    // `in` and `out` itself; the fallback does so by hand, after both its read and its write
    // succeeded.
    if (!block) {
      r = ::copy_file_range(from.fd_, &in, fd_, &out, static_cast<size_t>(piece), 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && kernelCannotCopy(errno)) block.reset(new uint8_t[kCopyBlockBytes]);
    }
    if (block) {
      r = readAt(from.fd_, block.get(), static_cast<size_t>(std::min<int64_t>(piece, kCopyBlockBytes)), in);
      if (r > 0 && !writeAt(fd_, block.get(), static_cast<size_t>(r), out)) r = -1;
      if (r > 0) in += r, out += r;
    }
    if (r < 0) {
      systemError_ = errno;
      // Set for a failed read of `from` as well, so that close() reports the incomplete copy.
      writeFailed_ = true;
      break;
    }
    if (r == 0) break;  // the end of `from`
    done += r;
    startWriteback(out);
  }
  // After a failure too, both positions stand just behind the last piece copied.
  from.restart(in);
  restart(out);
  return done;
}

// Hands the bytes to the system but does not force them to disk.
int BufferedFile::flush() {
  if (fd_ < 0) return FILE_ERR_WRITE;
  return writeOut();
}

int BufferedFile::close() {
  if (fd_ < 0) return 0;
  int result = writeOut();
  // An earlier failed write counts even if the last one succeeded. A second close() finds fd_ at
  // -1 and returns 0.
  if (writeFailed_) result = FILE_ERR_WRITE;
  if (::close(fd_) != 0 && result == 0) {
    systemError_ = errno;
    result = FILE_ERR_WRITE;
  }
  fd_ = -1;
  return result;
}

int32_t BufferedFile::read(void* dst, int32_t n) {
  auto* out = static_cast<uint8_t*>(dst);
  int32_t done = 0;
  while (done < n) {
    if (next_ == valid_) {
      // Unwritten bytes must leave before fill() reuses the buffer. A failure gives -1 even if
      // part of the request was already copied.
      if (writeOut() != 0 || fill() != 0) return -1;
      if (valid_ == 0) break;
    }
    const int32_t piece = std::min(n - done, valid_ - next_);
    std::memcpy(out + done, buffer_.get() + next_, static_cast<size_t>(piece));
    next_ += piece;
    done += piece;
  }
  return done;
}

int32_t BufferedFile::write(const void* src, int32_t n) {
  const auto* in = static_cast<const uint8_t*>(src);
  int32_t done = 0;
  while (done < n) {
    // A full buffer is written out and restarted behind its end, without reading what the file
    // holds there.
    if (next_ == kBufferSize) {
      if (writeOut() != 0) return done;
      restart(position());
    }
    const int32_t piece = std::min(n - done, kBufferSize - next_);
    std::memcpy(buffer_.get() + next_, in + done, static_cast<size_t>(piece));
    if (!dirty_) {
      dirty_ = true;
      dirtyBegin_ = next_;
      dirtyEnd_ = next_;
    }
    // One span covers all changes: writes at 100 to 110 and then 10 to 14 make it 10 to 110. The
    // bytes between are valid, because seek() moves inside the buffer no further than valid_.
    dirtyBegin_ = std::min(dirtyBegin_, next_);
    next_ += piece;
    dirtyEnd_ = std::max(dirtyEnd_, next_);
    valid_ = std::max(valid_, next_);
    done += piece;
  }
  return done;
}

int64_t BufferedFile::length() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  int64_t len = st.st_size;
  // Appended bytes may still be in the buffer: a file of 100 bytes with the buffer at 96 and
  // dirtyEnd_ at 20 counts as 116.
  if (dirty_) len = std::max(len, bufferOffset_ + dirtyEnd_);
  return len;
}

int64_t BufferedFile::seek(int64_t offset, int whence) {
  int64_t target;
  switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = position() + offset; break;
    case SEEK_END: {
      const int64_t len = length();
      if (len < 0) return -1;
      target = len + offset;
      break;
    }
    default: return -1;
  }
  if (target < 0) {
    systemError_ = EINVAL;
    return -1;
  }
  // Inside what the buffer holds, only the position moves.
  if (target >= bufferOffset_ && target <= bufferOffset_ + valid_) {
    next_ = static_cast<int32_t>(target - bufferOffset_);
    return target;
  }
  // A target past the end of the file is accepted.
  if (writeOut() != 0) return -1;
  restart(target);
  return target;
}

// On entry ck holds the wanted id or form type; it is overwritten only by a match. The position is
// then at the chunk's data, or behind the form type for RIFF and LIST. Without a parent the search
// runs to the end of the file.
int BufferedFile::descend(ChunkInfo& ck, const ChunkInfo* parent, Find find) {
  const uint32_t wantedId = ck.id;
  const uint32_t wantedForm = ck.formType;
  const int64_t parentEnd =
      parent ? parent->dataOffset + static_cast<int64_t>(parent->size) : INT64_MAX;
  for (;;) {
    const int64_t start = position();
    if (parent && start + 8 > parentEnd) return FILE_ERR_CHUNK_NOT_FOUND;
    uint8_t header[8];
    const int32_t got = read(header, 8);
    if (got < 0) return FILE_ERR_READ;
    if (got < 8) return FILE_ERR_CHUNK_NOT_FOUND;
    ChunkInfo found;
    found.id = loadLe32(header);
    found.size = loadLe32(header + 4);
    found.dataOffset = start + 8;
    if (found.id == kRiffChunk || found.id == kListChunk) {
      uint8_t form[4];
      const int32_t formGot = read(form, 4);
      if (formGot < 0) return FILE_ERR_READ;
      if (formGot < 4) return FILE_ERR_CHUNK_NOT_FOUND;
      found.formType = loadLe32(form);
    }
    const bool match = find == Find::Any ||
                       (find == Find::Chunk && found.id == wantedId) ||
                       (find == Find::Riff && found.id == kRiffChunk && found.formType == wantedForm);
    if (match) {
      ck = found;
      return 0;
    }
    // Chunks start at even distances, so odd data has a pad byte that its size leaves out: 5 bytes
    // at offset 100 lead to 106. Counting from dataOffset allows for a form type already read.
    const int64_t skipTo = found.dataOffset + static_cast<int64_t>(found.size) + (found.size & 1);
    if (seek(skipTo, SEEK_SET) < 0) return FILE_ERR_SEEK;
  }
}

// Leaves a chunk. For one from createChunk() the current position marks the end of its data, so
// call this right after the last byte, inner chunks before outer ones; the outer size then
// includes the inner pad bytes.
int BufferedFile::ascend(ChunkInfo& ck) {
  if (ck.dirty) {
    const int64_t written = position() - ck.dataOffset;
    if (written < 0 || written > UINT32_MAX) return FILE_ERR_WRITE;
    const auto size = static_cast<uint32_t>(written);
    // The size field, 4 bytes before the data, is patched only if the size given to createChunk()
    // was wrong.
    if (size != ck.size) {
      uint8_t field[4];
      storeLe32(field, size);
      if (seek(ck.dataOffset - 4, SEEK_SET) < 0) return FILE_ERR_SEEK;
      if (write(field, 4) != 4) return FILE_ERR_WRITE;
      ck.size = size;
    }
    if (seek(ck.dataOffset + size, SEEK_SET) < 0) return FILE_ERR_SEEK;
    if (size & 1) {
      const uint8_t pad = 0;
      if (write(&pad, 1) != 1) return FILE_ERR_WRITE;
    }
    ck.dirty = false;
    return 0;
  }
  const int64_t end = ck.dataOffset + static_cast<int64_t>(ck.size) + (ck.size & 1);
  return seek(end, SEEK_SET) < 0 ? FILE_ERR_SEEK : 0;
}

int BufferedFile::createChunk(ChunkInfo& ck, bool riff) {
  uint8_t header[12];
  if (riff) ck.id = kRiffChunk;
  storeLe32(header, ck.id);
  storeLe32(header + 4, ck.size);
  int32_t n = 8;
  if (riff) {
    storeLe32(header + 8, ck.formType);
    n = 12;
  }
  const int64_t start = position();
  if (write(header, n) != n) return FILE_ERR_WRITE;
  // The form type counts as data, so a RIFF chunk holding nothing else gets size 4. The dirty mark
  // makes ascend() settle the size.
  ck.dataOffset = start + 8;
  ck.dirty = true;
  return 0;
}

// Lends the caller pointers straight into the buffer. accessBegin_ notes where the access starts,
// so read(), write() and seek() must wait until setInfo() or advance() has taken the position
// back.
void BufferedFile::getInfo(BufferInfo& info) {
  accessBegin_ = next_;
  info.next = buffer_.get() + next_;
  info.endRead = buffer_.get() + valid_;
  info.endWrite = buffer_.get() + kBufferSize;
  info.dirty = dirty_;
}

void BufferedFile::setInfo(const BufferInfo& info) {
  const auto at = static_cast<int32_t>(info.next - buffer_.get());
  // What the caller wrote runs from accessBegin_ to its pointer: 100 to 160 adds those 60 bytes to
  // the unwritten span.
  if (info.dirty && at > accessBegin_) {
    if (!dirty_) {
      dirty_ = true;
      dirtyBegin_ = accessBegin_;
      dirtyEnd_ = at;
    }
    dirtyBegin_ = std::min(dirtyBegin_, accessBegin_);
    dirtyEnd_ = std::max(dirtyEnd_, at);
    valid_ = std::max(valid_, at);
  }
  // Without the dirty flag the pointer cannot carry the position past the valid bytes.
  next_ = std::clamp(at, 0, valid_);
  accessBegin_ = next_;
}

// Takes the caller's progress, writes it out and offers the next stretch of the file. The info is
// refreshed on failure too; after a successful Read at the end of the file, next equals endRead.
int BufferedFile::advance(BufferInfo& info, Advance direction) {
  setInfo(info);
  int result = writeOut();
  if (result == 0) {
    if (direction == Advance::Read) {
      result = fill();
    } else {
      restart(position());
    }
  }
  getInfo(info);
  return result;
}

}  // namespace quellix
