// Under writeBehind a file is written and copied into in pieces after each
// of which the disk starts writing: the bytes are those of a plain file.

#include <fcntl.h>

#include <gtest/gtest.h>

#include "platform/buffered_file.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;

TEST(BufferedFileWriteBehind, WritesAndCopiesTheSameBytesAcrossItsPieces) {
  test::TempDir dir;
  constexpr int64_t kPiece = BufferedFile::kWriteBehindBytes;
  const Bytes written = test::patternBytes(static_cast<size_t>(kPiece + 12345), 5);
  const Bytes source = test::patternBytes(static_cast<size_t>(2 * kPiece + 777), 9);
  test::writeFile(dir.file("source.bin"), source);
  const int64_t zeros = kPiece + 3;  // through memory: the kernel does not copy from a device

  int error = 0;
  auto out = BufferedFile::open(dir.file("out.bin"), BufferedFile::Mode::Create, &error);
  ASSERT_TRUE(out);
  out->writeBehind();
  for (size_t at = 0; at < written.size();) {
    const auto n = static_cast<int32_t>(std::min<size_t>(70001, written.size() - at));
    ASSERT_EQ(out->write(written.data() + at, n), n);
    at += static_cast<size_t>(n);
  }
  auto in = BufferedFile::open(dir.file("source.bin"), BufferedFile::Mode::Read, &error);
  ASSERT_TRUE(in);
  EXPECT_EQ(out->copyFrom(*in, static_cast<int64_t>(source.size())), static_cast<int64_t>(source.size()));
  auto device = BufferedFile::adopt(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(out->copyFrom(*device, zeros), zeros);
  ASSERT_EQ(out->close(), 0);

  Bytes expected = written;
  expected.insert(expected.end(), source.begin(), source.end());
  expected.resize(expected.size() + static_cast<size_t>(zeros), 0);
  EXPECT_TRUE(test::readFile(dir.file("out.bin")) == expected);
}

}  // namespace
}  // namespace quellix
