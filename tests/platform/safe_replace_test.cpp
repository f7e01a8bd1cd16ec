// A file that replaces nothing gets the permissions of any new file: those
// the process's file creation mask leaves of 0666, read without changing it.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/safe_replace.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

TEST(SafeReplace, ANewFileGetsThePermissionsTheUmaskLeaves) {
  test::TempDir dir;
  for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{027}, mode_t{077}}) {
    SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask);
    const std::string destination = dir.file("new.wav");
    ::unlink(destination.c_str());
    TempFile temp;
    ASSERT_EQ(createTempBeside(destination, &temp), 0);
    ::close(temp.fd);
    const mode_t old = ::umask(mask);
    const int replaced = replaceWithTemp(temp.path, destination);
    ::umask(old);
    ASSERT_EQ(replaced, 0);
    struct stat st {};
    ASSERT_EQ(::stat(destination.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  }
}

}  // namespace
}  // namespace quellix
