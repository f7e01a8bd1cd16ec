// ViseEntry of the Linux build against real companion libraries on disk.
#include "cases.h"
#include "qlxcom.h"
#include "qlxreg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

// Failure messages name the case.
void PrintTo(const QlxCase& c, std::ostream* out)
{
    *out << c.name;
}

namespace {

// QLX_NO_SERVER yields an empty path, so callers must test for it before copying.
std::string ServerBuild(QlxServer server)
{
    switch (server) {
    case QLX_FULL_SERVER: return QLXREG_FULL_SERVER;
    case QLX_FAILING_SERVER: return QLXREG_FAILING_SERVER;
    case QLX_REGISTER_ONLY_SERVER: return QLXREG_REGISTER_ONLY_SERVER;
    case QLX_NO_SERVER: break;
    }
    return {};
}

// The file's contents; empty when there is none.
std::string Contents(const std::string& path)
{
    // A file that cannot be opened leaves the stream failed, which gives the empty string below.
    // That matches the expected record of a case in which no server is loaded.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return file ? text.str() : std::string();
}

QlxComCounts ComCounts()
{
    QlxComCounts counts;
    QlxComGetCounts(&counts);
    return counts;
}

// A fresh directory for one case, with its server placed; returns the
// directory text to pass and sets the server's path.
std::string Prepare(const QlxCase& c, std::string* serverPath)
{
    // A runOn server may lie beside the case directory, where remove_all does not reach, so it and
    // its record are removed by name. Old files would spoil a rerun: the server appends to its
    // record, and copy_file refuses an existing target.
    const fs::path caseDir = fs::path(QLXREG_CASES_DIR) / c.name;
    fs::remove_all(caseDir);
    fs::remove(caseDir.string() + "quellix.dll");
    fs::remove(caseDir.string() + "quellix.dll.record");

    char dir[4096];
    if (!QlxCaseDirectory(&c, caseDir.c_str(), '/', dir, sizeof dir)) {
        ADD_FAILURE() << "case directory cannot reach " << c.textLength << " characters";
        return {};
    }
    fs::create_directories(dir);
    const std::string withSeparator = dir;
    const std::string withoutSeparator = withSeparator.substr(0, withSeparator.size() - 1);
    // The text passed and the server's place are chosen independently. With neither separator nor
    // runOn, the text "x/Case" leads to "x/Casequellix.dll" while the server sits at
    // "x/Case/quellix.dll", so it must not be found.
    const std::string text = c.separator ? withSeparator : withoutSeparator;
    *serverPath = (c.runOn ? withoutSeparator : withSeparator) + "quellix.dll";
    if (c.server != QLX_NO_SERVER) {
        fs::copy_file(ServerBuild(c.server), *serverPath);
    }
    return text;
}

class ViseEntry : public ::testing::TestWithParam<QlxCase> {};

TEST_P(ViseEntry, RunsTheCaseInBalancedCom)
{
    const QlxCase& c = GetParam();
    std::string serverPath;
    const std::string text = Prepare(c, &serverPath);
    ASSERT_FALSE(text.empty());
    if (c.textLength > 0) {
        ASSERT_EQ(text.size(), size_t(c.textLength));
    }

    const QlxComCounts before = ComCounts();
    // The answer is 1 in every case, even when the library is missing or its function fails; the
    // record is what tells the cases apart. The leading :: is needed because the fixture class of
    // the same name hides the function.
    EXPECT_EQ(::ViseEntry(c.mode, text.c_str(), 0), 1);
    const QlxComCounts after = ComCounts();

    // The outer pair always; the nested pair only around a call.
    const int pairs = c.ran != nullptr ? 2 : 1;
    // Equal depths alone would also pass if no initialisation took place, so the calls are counted
    // as well.
    EXPECT_EQ(after.depth, before.depth);
    EXPECT_EQ(after.initializeCalls - before.initializeCalls, pairs);
    EXPECT_EQ(after.uninitializeCalls - before.uninitializeCalls, pairs);

    char expected[256];
    QlxExpectedRecord(&c, before.depth, expected, sizeof expected);
    // Read after ViseEntry has returned, so the "unloaded" line shows that the library was freed
    // within the call.
    EXPECT_EQ(Contents(serverPath + ".record"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViseEntry, ::testing::ValuesIn(kQlxCases),
                         [](const ::testing::TestParamInfo<QlxCase>& info) {
                             return std::string(info.param.name);
                         });

// A null directory still goes through the outer COM pair and still answers 1.
TEST(ViseEntryCalls, NullDirectoryIsRefused)
{
    const QlxComCounts before = ComCounts();
    EXPECT_EQ(::ViseEntry(1, nullptr, 0), 1);
    const QlxComCounts after = ComCounts();
    EXPECT_EQ(after.depth, before.depth);
    EXPECT_EQ(after.initializeCalls - before.initializeCalls, 1);
}

// Nothing of a call stays behind for the next: a short text after a long one
// still names its own file.
TEST(ViseEntryCalls, EachCallBuildsItsOwnPath)
{
    // The first text has 600 characters and the second is much shorter, so leftovers in a shared
    // buffer would lead the second call astray. The modes differ too, so each record names its own
    // export.
    QlxCase first = {"SequenceLong", 1, QLX_FULL_SERVER, 1, 0, 600, "DllRegisterServer", 1};
    QlxCase second = {"SequenceShort", 0, QLX_FULL_SERVER, 1, 0, 0, "DllUnregisterServer", 1};
    std::string firstServer, secondServer;
    const std::string firstText = Prepare(first, &firstServer);
    const std::string secondText = Prepare(second, &secondServer);
    ASSERT_FALSE(firstText.empty());
    ASSERT_FALSE(secondText.empty());

    // One depth serves both expected records because each call must leave the depth as it found
    // it.
    const int depth = ComCounts().depth;
    EXPECT_EQ(::ViseEntry(first.mode, firstText.c_str(), 0), 1);
    EXPECT_EQ(::ViseEntry(second.mode, secondText.c_str(), 0), 1);

    char expected[256];
    QlxExpectedRecord(&first, depth, expected, sizeof expected);
    EXPECT_EQ(Contents(firstServer + ".record"), expected);
    QlxExpectedRecord(&second, depth, expected, sizeof expected);
    EXPECT_EQ(Contents(secondServer + ".record"), expected);
}

}  // namespace
