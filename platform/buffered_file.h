#pragma once
// A buffered file with RIFF chunk navigation: the layer under the WAVE reader
// and writer. Reads and writes go through one buffer; callers that move many
// bytes take direct access to that buffer and copy into or out of it
// themselves, so a block costs no system call until the buffer is exhausted.
//
// Positions are 64-bit and every chunk size read from a file is only ever
// used as a position: a size that runs past the end of its parent or of the
// file makes a search end or a read come short, never a read out of bounds
// or an allocation.
//
// Thread safety: one thread at a time per file; no locks.

#include <cstdint>
#include <memory>
#include <string>

namespace quellix {

// Results of the file layer; 0 is success. The WAVE layer passes these on.
inline constexpr int FILE_ERR_CANNOT_OPEN = 0x0101;
inline constexpr int FILE_ERR_CHUNK_NOT_FOUND = 0x0102;
inline constexpr int FILE_ERR_READ = 0x0103;
inline constexpr int FILE_ERR_WRITE = 0x0104;
inline constexpr int FILE_ERR_SEEK = 0x0105;

// The chunks that carry a form type after their header.
inline constexpr uint32_t kRiffChunk = 0x46464952u;  // "RIFF"
inline constexpr uint32_t kListChunk = 0x5453494Cu;  // "LIST"

// A chunk of a RIFF file.
struct ChunkInfo {
  uint32_t id = 0;          // four-character identifier (fourCC)
  uint32_t size = 0;        // bytes of data, without header and pad byte
  uint32_t formType = 0;    // form type of a RIFF chunk
  int64_t dataOffset = 0;   // file offset of the data (of the form type for RIFF)
  bool dirty = false;       // created by a writer: closing rewrites its size
};

// Direct access to the file's buffer. [next, endRead) holds bytes of the file
// still to be read; [next, endWrite) is room to write. A writer sets `dirty`
// when it has put bytes before `next`.
struct BufferInfo {
  uint8_t* next = nullptr;
  uint8_t* endRead = nullptr;
  uint8_t* endWrite = nullptr;
  bool dirty = false;
};

class BufferedFile {
 public:
  enum class Mode {
    Read,    // an existing file, read only
    Create,  // created or truncated, read and write
  };
  static constexpr int32_t kBufferSize = 64 * 1024;

  // Opens `path`; on failure returns null and sets *error to
  // FILE_ERR_CANNOT_OPEN and *systemError to errno.
  static std::unique_ptr<BufferedFile> open(const std::string& path, Mode mode, int* error,
                                            int* systemError = nullptr);
  // Takes over an open read-write descriptor, for example a file created
  // exclusively; the file is closed by close() or the destructor.
  static std::unique_ptr<BufferedFile> adopt(int fd);

  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Bytes copied (fewer at the end of the file), or -1 on failure.
  int32_t read(void* dst, int32_t n);
  // Bytes written (fewer only on failure).
  int32_t write(const void* src, int32_t n);
  // New position, or -1. `whence` is SEEK_SET, SEEK_CUR or SEEK_END.
  int64_t seek(int64_t offset, int whence);
  int64_t position() const { return bufferOffset_ + next_; }
  // The length of the file, counting bytes still in the buffer; -1 on failure.
  int64_t length() const;

  // How descend() chooses its chunk.
  enum class Find { Any, Chunk, Riff };
  // Reads chunk headers from the current position, skipping (by their
  // even-rounded sizes) chunks that do not match ck.id (Find::Chunk) or the
  // RIFF chunk with form type ck.formType (Find::Riff), until one matches or
  // the parent's declared extent (or the file) ends: FILE_ERR_CHUNK_NOT_FOUND.
  // On success ck describes the chunk and the position is its first data byte
  // (after the form type for a RIFF chunk).
  int descend(ChunkInfo& ck, const ChunkInfo* parent, Find find);
  // Leaves a chunk: a created one gets its true size and a pad byte after an
  // odd size; the position becomes the end of its data plus pad.
  int ascend(ChunkInfo& ck);
  // Writes the header of a new chunk (ck.id and ck.size; "RIFF" with
  // ck.formType when `riff`) at the current position and marks it dirty.
  int createChunk(ChunkInfo& ck, bool riff);

  // Direct access. getInfo describes the buffer at the current position;
  // setInfo takes back the position (and written bytes when info.dirty).
  void getInfo(BufferInfo& info);
  void setInfo(const BufferInfo& info);
  // Takes back `info`, then writes out a dirty buffer and, for reading,
  // refills it from the position (info.next == info.endRead at the end of
  // the file); for writing hands back an empty buffer at the position.
  enum class Advance { Read, Write };
  int advance(BufferInfo& info, Advance direction);

  // Writes `n` bytes of `from`, read from its position on, at this file's
  // position, and moves both positions past them: what `from` has in its
  // buffer is copied from there, the rest by the kernel (copy_file_range,
  // which can share the blocks) or, where it cannot, in large blocks.
  // Returns the count copied: fewer at the end of `from` or when a read or
  // write failed (this file's systemError() then says why, and close()
  // reports the failure).
  int64_t copyFrom(BufferedFile& from, int64_t n);
  // From now on, starts the disk's writing of what is written every
  // kWriteBehindBytes (sync_file_range, which does not wait), for a file
  // that is synced once complete: the sync then waits for little more than
  // the last piece, instead of for the whole file.
  static constexpr int64_t kWriteBehindBytes = int64_t{2} << 20;
  void writeBehind() { writeBehind_ = true; }
  // Writes out the buffer.
  int flush();
  // Flushes and closes; FILE_ERR_WRITE when the close or any write since
  // the file was opened failed, so a lost block is never reported as saved.
  int close();
  // The errno of the last failure.
  int systemError() const { return systemError_; }

 private:
  explicit BufferedFile(int fd);
  int writeOut();            // writes the dirty part of the buffer
  int fill();                // reads the buffer from position()
  void startWriteback(int64_t end);  // writeBehind: the disk writes up to `end`
  void restart(int64_t at);  // empty buffer at file offset `at`

  int fd_;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  int32_t next_ = 0;          // position inside the buffer
  int32_t valid_ = 0;         // bytes of the buffer that hold file content; next_ <= valid_
  bool dirty_ = false;        // [dirtyBegin_, dirtyEnd_) must be written out
  int32_t dirtyBegin_ = 0;
  int32_t dirtyEnd_ = 0;
  int32_t accessBegin_ = 0;   // next_ when direct access was last taken
  int systemError_ = 0;
  bool writeFailed_ = false;  // some write to the file has failed
  bool writeBehind_ = false;  // writeBehind() was called
  int64_t writebackEnd_ = 0;  // writeBehind: the disk's writing was started up to here
};

}  // namespace quellix
