// Testing the entries of an archive opened the ordinary way: archives made by the peer tools
// pass whole, a damaged entry is reported through the failure event, and nothing is written
// out or left behind either way.
#include "ArchiverAccess.h"
#include "ArchiverFixture.h"
#include "ZipTestSupport.h"
#include "vcl/Dialogs.h"
#include "zip/ZAExcept.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace zip;
using ziptest::ReadFile;
using ziptest::TempDir;
using ziptest::WriteFile;
namespace fs = std::filesystem;

namespace {

// One parameter of the suite. label names the instantiated tests, and way is handed to PeerZip to
// pick how the peer tool builds the archive.
struct ToolCase {
    const char* label;
    const char* way; // of the peer tools, run in the source folder; writes ../a.zip stored
};

// Each TEST_P below runs once for each of these three peers, with an archive that peer made.
const ToolCase toolCases[] = {
    {"InfoZip", "infozip-stored"},
    {"SevenZip", "7zip-stored"},
    {"Python", "python-stored"},
};

using Failure = ziptest::TFailure;

// The text is 200 numbered lines, so it is long and occurs once in the archive. Since the peers
// store entries uncompressed, find can locate these exact bytes inside a.zip.
const std::string secondData = [] {
    std::string s;
    for (int i = 0; i < 200; ++i)
        s += "the second entry's data, line " + std::to_string(i) + "\n";
    return s;
}();

// The temp and output folders are made empty up front, so ExpectNothingWrittenOrLeft can show that
// testing writes nothing into either. Failures are collected from construction on.
struct Testing : ziptest::TArchiverTest<TZipArchiver, ::testing::TestWithParam<ToolCase>> {
    Testing() {
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "out");
        a->TempDir = dir / "tmp";
        a->BaseDir = dir / "out";
        CollectFailures();
    }

    // The peer is run from inside src with "." as the input, so stored names are relative, such as
    // sub/second.txt. The 50 KiB of random bytes from seed 9 give a third entry of real size.
    void Make() {
        const std::string src = dir / "src";
        fs::create_directories(src + "/sub");
        WriteFile(src + "/first.txt", "the first entry\n");
        WriteFile(src + "/sub/second.txt", secondData);
        WriteFile(src + "/third.bin", ziptest::RandomBytes(50 * 1024, 9));
        ASSERT_TRUE(ziptest::Run("cd '" + src + "' && " +
                                 ziptest::PeerZip(GetParam().way, "../a.zip", ".")));
    }

    // This flips one bit in the byte at the middle of the stored second entry; for 200 lines the
    // offset is at + size/2. Only data changes, not headers, so only that entry's check can fail
    // while the others still pass.
    void FlipAByteOfTheSecondEntry() {
        std::string bytes = ReadFile(dir / "a.zip");
        const auto at = bytes.find(secondData);
        ASSERT_NE(at, std::string::npos);
        bytes[at + secondData.size() / 2] ^= 0x20;
        WriteFile(dir / "a.zip", bytes);
    }

    // The archive is opened and closed around the test so each call starts from the file on disk.
    // The default mask "*.*" selects every entry.
    void TestAll(const std::string& mask = "*.*") {
        a->SetFileName(dir / "a.zip");
        a->OpenArchive();
        a->TestFiles(mask, zip::faAllEntries, "");
        a->CloseArchive();
    }

    void ExpectNothingWrittenOrLeft() {
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
        EXPECT_TRUE(fs::is_empty(dir / "out"));
        EXPECT_TRUE(dialogs->shown.empty());
    }
};

TEST_P(Testing, ASoundArchivePassesEveryEntry) {
    Make();
    TestAll();
    EXPECT_TRUE(failures.empty());
    ExpectNothingWrittenOrLeft();
}

TEST_P(Testing, AFlippedByteFailsItsEntryThroughTheFailureEvent) {
    Make();
    FlipAByteOfTheSecondEntry();
    TestAll();
    // Exactly one failure is expected: the damaged entry's stored name, the test operation, and
    // the error code the engine reports.
    const std::vector<Failure> expected{{"sub/second.txt", poTest, 8}};
    EXPECT_EQ(failures, expected);
    ExpectNothingWrittenOrLeft();
}

// "*.bin" selects only third.bin, so the damaged second entry is never read and no failure can be
// reported.
TEST_P(Testing, OnlyTheEntriesTheMaskSelectsAreRead) {
    Make();
    FlipAByteOfTheSecondEntry();
    TestAll("*.bin");
    EXPECT_TRUE(failures.empty());
    ExpectNothingWrittenOrLeft();
}

// The label becomes the test-name suffix, so each peer's run is reported under its own name.
INSTANTIATE_TEST_SUITE_P(Tools, Testing, ::testing::ValuesIn(toolCases),
                         [](const auto& p) { return std::string(p.param.label); });

// No SetFileName or OpenArchive is called, so TestFiles must raise an EZAException carrying
// zeArchiveNotOpen.
TEST(TestingGuards, TestFilesNeedsAnOpenArchive) {
    vcl::TComponent owner{nullptr};
    TZipArchiver* a = vcl::Create<TZipArchiver>(&owner);
    EXPECT_EQ(ziptest::NativeErrorOf([&] { a->TestFiles("*.*", zip::faAllEntries, ""); }),
              zeArchiveNotOpen);
}

} // namespace
