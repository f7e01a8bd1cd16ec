/*
 * Exercises buffered reading, writing, seeking, chunk handling and copying on real files in a
 * temporary folder. Most tests write through one object, close it, and compare the bytes on disk
 * with an expected array built in memory, so the close has to come before the comparison. The
 * chunk tests work in both directions: descending into prepared layouts, some with sizes that do
 * not match their contents, and creating chunks whose sizes are set on ascending. Failures are
 * checked both as the class's own error code and as the system's errno.
 */
#include "platform/buffered_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>

#include "platform/little_endian.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;
using test::TempDir;

// The error starts at -1 so that the check for 0 shows that a successful open sets it.
std::unique_ptr<BufferedFile> openFile(const std::string& path, BufferedFile::Mode mode) {
  int error = -1;
  auto f = BufferedFile::open(path, mode, &error);
  EXPECT_TRUE(f) << path;
  EXPECT_EQ(error, 0);
  return f;
}

TEST(BufferedFile, WritesAndReadsBackAcrossBufferBoundaries) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  const Bytes data = test::patternBytes(3 * BufferedFile::kBufferSize + 123);
  {
    auto f = openFile(path, BufferedFile::Mode::Create);
    // Odd pieces so that writes straddle the buffer's end.
    size_t at = 0;
    // These pieces add up to 139642 bytes; the minimum keeps a piece from running past the data,
    // and the write after the loop takes whatever is left.
    for (int32_t piece : {1, 4095, 65537, 70000, 9}) {
      const int32_t n = std::min<int32_t>(piece, static_cast<int32_t>(data.size() - at));
      ASSERT_EQ(f->write(data.data() + at, n), n);
      at += static_cast<size_t>(n);
    }
    ASSERT_EQ(f->write(data.data() + at, static_cast<int32_t>(data.size() - at)),
              static_cast<int32_t>(data.size() - at));
    EXPECT_EQ(f->length(), static_cast<int64_t>(data.size()));
    ASSERT_EQ(f->close(), 0);
  }
  EXPECT_EQ(test::readFile(path), data);

  auto f = openFile(path, BufferedFile::Mode::Read);
  // Ten bytes more than the file holds, so the second read asks past the end and has to return
  // only what is there: the size less the 7 bytes already read.
  Bytes back(data.size() + 10);
  EXPECT_EQ(f->read(back.data(), 7), 7);
  EXPECT_EQ(f->read(back.data() + 7, static_cast<int32_t>(back.size() - 7)),
            static_cast<int32_t>(data.size() - 7));
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(f->read(back.data(), 1), 0) << "end of file";

  // Seeking inside and outside the buffered range.
  for (int64_t at : {int64_t{5}, int64_t{150000}, int64_t{70}, int64_t{196000}}) {
    ASSERT_EQ(f->seek(at, SEEK_SET), at);
    uint8_t b = 0;
    ASSERT_EQ(f->read(&b, 1), 1);
    EXPECT_EQ(b, data[static_cast<size_t>(at)]) << at;
  }
  EXPECT_EQ(f->seek(-1, SEEK_END), static_cast<int64_t>(data.size()) - 1);
  // A position before the start is refused with -1, whereas the same offset from the end is the
  // last byte.
  EXPECT_EQ(f->seek(-1, SEEK_SET), -1);
}

TEST(BufferedFile, OverwritesInsideWrittenDataWithoutLosingTheRest) {
  TempDir dir;
  const std::string path = dir.file("f.bin");
  const Bytes data = test::patternBytes(100000);
  auto f = openFile(path, BufferedFile::Mode::Create);
  ASSERT_EQ(f->write(data.data(), 100000), 100000);
  const uint8_t patch[4] = {1, 2, 3, 4};
  ASSERT_EQ(f->seek(10, SEEK_SET), 10);
  ASSERT_EQ(f->write(patch, 4), 4);
  // Starts two bytes before the end, so the patch replaces bytes 99998 and 99999 and adds two
  // more; the file grows to 100002 bytes.
  ASSERT_EQ(f->seek(99998, SEEK_SET), 99998);
  ASSERT_EQ(f->write(patch, 4), 4);
  ASSERT_EQ(f->close(), 0);
  Bytes expected = data;
  std::copy(patch, patch + 4, expected.begin() + 10);
  expected.resize(99998);
  expected.insert(expected.end(), patch, patch + 4);
  EXPECT_EQ(test::readFile(path), expected);
}

TEST(BufferedFile, OpenRefusesMissingFilesAndFolders) {
  TempDir dir;
  int error = 0, sys = 0;
  EXPECT_FALSE(BufferedFile::open(dir.file("missing"), BufferedFile::Mode::Read, &error, &sys));
  EXPECT_EQ(error, FILE_ERR_CANNOT_OPEN);
  EXPECT_EQ(sys, ENOENT);
  // The system lets a folder be opened for reading, so EISDIR here has to come from a check beyond
  // the plain open call.
  EXPECT_FALSE(BufferedFile::open(dir.path(), BufferedFile::Mode::Read, &error, &sys));
  EXPECT_EQ(error, FILE_ERR_CANNOT_OPEN);
  EXPECT_EQ(sys, EISDIR);
}

// A parent chunk "LIST" of form "test" holding the given sub-chunks.
Bytes listOf(const std::vector<Bytes>& chunks, int64_t declared = -1) {
  // The form type counts towards the parent's size, ahead of the first sub-chunk.
  Bytes body = {'t', 'e', 's', 't'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return test::chunk("LIST", body, declared);
}

// The expected size is compared only where the search is expected to succeed, so the failing cases
// leave it 0.
struct DescendCase {
  const char* name;
  Bytes file;
  const char* wanted;
  int expected;
  uint32_t expectedSize;
};
// Lets a failing case print its name in place of the file's bytes.
void PrintTo(const DescendCase& c, std::ostream* os) { *os << c.name; }

class BufferedFileDescend : public ::testing::TestWithParam<DescendCase> {};

TEST_P(BufferedFileDescend, SearchesOnlyInsideTheParent) {
  const DescendCase& c = GetParam();
  TempDir dir;
  test::writeFile(dir.file("f"), c.file);
  auto f = openFile(dir.file("f"), BufferedFile::Mode::Read);
  ChunkInfo parent;
  // Entering the parent comes first: it fills in the bounds for the search and leaves the file at
  // the first sub-chunk, behind the form type.
  ASSERT_EQ(f->descend(parent, nullptr, BufferedFile::Find::Any), 0);
  EXPECT_EQ(parent.formType, fourCC("test"));
  ChunkInfo found;
  found.id = loadLe32(reinterpret_cast<const uint8_t*>(c.wanted));
  EXPECT_EQ(f->descend(found, &parent, BufferedFile::Find::Chunk), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(found.size, c.expectedSize);
    uint8_t first = 0;
    ASSERT_EQ(f->read(&first, 1), 1);
    EXPECT_EQ(first, 0xAB) << "positioned at the chunk's first data byte";
  }
}

// The first byte is the one the test reads back after descending, and the length of two is the
// size the successful cases expect.
const Bytes kTarget = {0xAB, 0xCD};

INSTANTIATE_TEST_SUITE_P(
    Layouts, BufferedFileDescend,
    ::testing::Values(
        DescendCase{"first", listOf({test::chunk("want", kTarget)}), "want", 0, 2},
        DescendCase{"after odd chunk with pad",
                    listOf({test::chunk("odd ", {1, 2, 3}), test::chunk("want", kTarget)}), "want",
                    0, 2},
        DescendCase{"missing", listOf({test::chunk("othr", kTarget)}), "want",
                    FILE_ERR_CHUNK_NOT_FOUND, 0},
        // The wanted chunk lies after the parent's declared end.
        DescendCase{"beyond parent",
                    [] {
                      // 14 is the form type's 4 bytes, an 8-byte header and 2 data bytes, so the
                      // parent ends exactly where the wanted chunk begins.
                      Bytes b = listOf({test::chunk("othr", {1, 2})}, 14);
                      const Bytes tail = test::chunk("want", kTarget);
                      b.insert(b.end(), tail.begin(), tail.end());
                      return b;
                    }(),
                    "want", FILE_ERR_CHUNK_NOT_FOUND, 0},
        // A chunk claiming 4 GB is skipped as a position: no read beyond.
        DescendCase{"huge size skipped",
                    listOf({test::chunk("big ", {1, 2}, 0xFFFFFFFF), test::chunk("want", kTarget)},
                           0xFFFFFFFF),
                    "want", FILE_ERR_CHUNK_NOT_FOUND, 0},
        DescendCase{"header cut off", [] {
                      // The parent claims 100 bytes but the file stops two bytes into the next
                      // header. That counts as the chunk not being found, not as a read error.
                      Bytes b = listOf({test::chunk("othr", {1, 2})}, 100);
                      b.insert(b.end(), {'w', 'a'});
                      return b;
                    }(),
                    "want", FILE_ERR_CHUNK_NOT_FOUND, 0}),
    test::ByName());

TEST(BufferedFile, CreatedChunksGetTheirSizesAndPadOnAscend) {
  TempDir dir;
  const std::string path = dir.file("f");
  {
    auto f = openFile(path, BufferedFile::Mode::Create);
    ChunkInfo riff;
    riff.formType = fourCC("test");
    ASSERT_EQ(f->createChunk(riff, true), 0);
    ChunkInfo sub;
    sub.id = fourCC("abcd");
    // A wrong size on purpose, which ascending has to replace by the count of bytes written.
    sub.size = 16;  // corrected to 3, then padded
    ASSERT_EQ(f->createChunk(sub, false), 0);
    const uint8_t three[3] = {7, 8, 9};
    ASSERT_EQ(f->write(three, 3), 3);
    ASSERT_EQ(f->ascend(sub), 0);
    EXPECT_EQ(sub.size, 3u);
    // 12 bytes of RIFF header with form type, 8 of the sub-chunk's header, then three data bytes
    // and the pad. The pad is in the position but not in the size of 3.
    EXPECT_EQ(f->position(), 12 + 8 + 4);
    // The inner chunk is closed before the outer one, because its pad byte belongs to the outer
    // size: 4 + 8 + 4 = 16.
    ASSERT_EQ(f->ascend(riff), 0);
    ASSERT_EQ(f->close(), 0);
  }
  const Bytes expected = test::chunk("RIFF", test::Bytes{'t', 'e', 's', 't', 'a', 'b', 'c', 'd', 3, 0, 0, 0, 7, 8, 9, 0});
  EXPECT_EQ(test::readFile(path), expected);
}

TEST(BufferedFile, DirectAccessWritesThroughAdvance) {
  TempDir dir;
  const std::string path = dir.file("f");
  const Bytes data = test::patternBytes(2 * BufferedFile::kBufferSize + 17);
  {
    auto f = openFile(path, BufferedFile::Mode::Create);
    // Four bytes written the ordinary way first, so direct access has to pick up in the middle of
    // a buffer.
    ASSERT_EQ(f->write("head", 4), 4);
    BufferInfo info;
    f->getInfo(info);
    for (uint8_t b : data) {
      if (info.next == info.endWrite) {
        // Marks the buffer as changed before it is given up, so that advancing writes it out and
        // does not drop the bytes.
        info.dirty = true;
        ASSERT_EQ(f->advance(info, BufferedFile::Advance::Write), 0);
      }
      *info.next++ = b;
    }
    info.dirty = true;
    // Hands the moved pointer and the dirty mark back to the file. Until then it does not know of
    // the bytes put in since the last advance, and neither the position nor the close could
    // account for them.
    f->setInfo(info);
    EXPECT_EQ(f->position(), static_cast<int64_t>(data.size() + 4));
    ASSERT_EQ(f->close(), 0);
  }
  Bytes expected = {'h', 'e', 'a', 'd'};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(test::readFile(path), expected);
}

TEST(BufferedFile, AWriteBeyondTheSizeLimitIsReportedAtFlushOrClose) {
  TempDir dir;
  const Bytes data = test::patternBytes(300000);
  int result = 0;
  {
    test::FileSizeLimit limit(100000);
    // Declared after the limit and so destroyed before it, which keeps the limit in force for the
    // file's whole life.
    auto f = openFile(dir.file("f"), BufferedFile::Mode::Create);
    const int32_t written = f->write(data.data(), 300000);
    // Buffering decides when the failure shows: a short write reports it at once, while a write
    // that was taken in full leaves it to the close. Either way the result must be the write
    // error.
    result = written < 300000 ? FILE_ERR_WRITE : f->close();
    EXPECT_EQ(f->systemError(), EFBIG);
  }
  EXPECT_EQ(result, FILE_ERR_WRITE);
}

// copyFrom: from a source partly read through its buffer, into a file with
// bytes of its own before and after, by the kernel between two files and in
// blocks through memory from a device it cannot copy from (/dev/zero); both
// positions move past the copy, and a copy past the source's end comes short.
TEST(BufferedFile, CopyFromTakesTheSourcesBytesFromItsPosition) {
  TempDir dir;
  const Bytes source = test::patternBytes(5 * BufferedFile::kBufferSize + 77, 3);
  test::writeFile(dir.file("source.bin"), source);
  struct Case {
    const char* from;
    int64_t skip;  // read through the buffer first
    int64_t copy;
    int64_t expected;  // copied
  };
  const int64_t whole = static_cast<int64_t>(source.size());
  const int64_t big = 3 * (int64_t{1} << 20) + 5;  // three blocks of the fallback and a piece
  // The first case stops 50 bytes before the source's end, the second asks for 10 bytes more than
  // there are and gets the whole source, and the third has no end to reach.
  for (const Case& c : {Case{"source.bin", 1000, whole - 1000 - 50, whole - 1000 - 50},
                        Case{"source.bin", 0, whole + 10, whole}, Case{"/dev/zero", 3, big, big}}) {
    const bool device = c.from[0] == '/';  // open() takes regular files only
    auto in = device ? BufferedFile::adopt(::open(c.from, O_RDONLY | O_CLOEXEC))
                     : openFile(dir.file(c.from), BufferedFile::Mode::Read);
    Bytes skipped(static_cast<size_t>(c.skip));
    ASSERT_EQ(in->read(skipped.data(), static_cast<int32_t>(c.skip)), c.skip);
    auto out = openFile(dir.file("copy.bin"), BufferedFile::Mode::Create);
    // Puts the copy at offset 4 in the target; the tail written afterwards shows that ordinary
    // writing goes on right behind the copied bytes.
    ASSERT_EQ(out->write("head", 4), 4);
    EXPECT_EQ(out->copyFrom(*in, c.copy), c.expected) << c.from;
    EXPECT_EQ(in->position(), c.skip + c.expected);
    EXPECT_EQ(out->position(), 4 + c.expected);
    ASSERT_EQ(out->write("tail", 4), 4);
    ASSERT_EQ(out->close(), 0);

    Bytes expected{'h', 'e', 'a', 'd'};
    if (device) {
      // The device yields only zeros, so the skipped bytes make no difference to what is expected.
      expected.resize(expected.size() + static_cast<size_t>(c.expected), 0);
    } else {
      expected.insert(expected.end(), source.begin() + c.skip, source.begin() + c.skip + c.expected);
    }
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_TRUE(test::readFile(dir.file("copy.bin")) == expected) << c.from;
  }
}

}  // namespace
}  // namespace quellix
