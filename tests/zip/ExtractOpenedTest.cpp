// Extraction from archives opened the ordinary way, as the updater does it: every entry of
// archives made by the peer tools, over an installation folder that already holds them.
#include "ArchiverAccess.h"
#include "ArchiverFixture.h"
#include "ZipTestSupport.h"
#include "vcl/Dialogs.h"
#include "zip/ZAExcept.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zip;
using ziptest::ReadFile;
using ziptest::TempDir;
using ziptest::WriteFile;
namespace fs = std::filesystem;

namespace {

// One parameter row: label names the instantiated test, and way selects which peer tool
// ziptest::PeerZip runs.
struct OpenedCase {
    const char* label;
    const char* way; // of the peer tools, run in the source folder; writes ../a.zip
};

const OpenedCase openedCases[] = {
    {"InfoZip", "infozip"},
    {"SevenZip", "7zip"},
    {"Python", "python"},
};

using Opened = ziptest::TArchiverTest<TZipArchiver, ::testing::TestWithParam<OpenedCase>>;

// The archive is read the ordinary way, through SetFileName, OpenArchive, ExtractFiles and
// CloseArchive, rather than through the fixture's Load and Run, and it lands over an out folder
// that already holds both names.
TEST_P(Opened, EveryEntryLandsOverTheInstalledFiles) {
    const std::string src = dir / "src", out = dir / "out";
    fs::create_directories(src + "/help");
    WriteFile(src + "/Kestrova.exe", ziptest::RandomBytes(400 * 1024, 3));
    WriteFile(src + "/help/Kestrova.chm", ziptest::CompressibleText(100 * 1024));
    ::chmod((src + "/Kestrova.exe").c_str(), 0755);
    // The tool runs from inside src and zips ".", so the stored names are relative (Kestrova.exe,
    // help/Kestrova.chm), and ../a.zip lands at dir/a.zip, which SetFileName opens below; ASSERT
    // stops the test if the tool fails.
    ASSERT_TRUE(
        ziptest::Run("cd '" + src + "' && " + ziptest::PeerZip(GetParam().way, "../a.zip", ".")));
    // An older installation, its program executable.
    fs::create_directories(out + "/help");
    // The old bytes differ from the new ones, so the byte comparisons below pass only if each file
    // was really replaced.
    WriteFile(out + "/Kestrova.exe", "old program");
    WriteFile(out + "/help/Kestrova.chm", "old help");
    ::chmod((out + "/Kestrova.exe").c_str(), 0755);

    a->SetName("ZipArchiver1");
    a->SetFileName(dir / "a.zip");
    a->BaseDir = out;
    a->OpenArchive();
    a->ExtractFiles("*.*", zip::faAllEntries, "");
    a->CloseArchive();
    // No prompt may appear: with the archiver's default options, replacing the installed files
    // needs no answer.
    EXPECT_TRUE(dialogs->shown.empty());
    EXPECT_TRUE(ReadFile(out + "/Kestrova.exe") == ReadFile(src + "/Kestrova.exe"));
    EXPECT_TRUE(ReadFile(out + "/help/Kestrova.chm") == ReadFile(src + "/help/Kestrova.chm"));
    struct stat st {};
    ::stat((out + "/Kestrova.exe").c_str(), &st);
    // All three execute bits must be set; the source file and the old file were both 0755, so the
    // check holds whichever of the two the mode is taken from.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    // Only regular files are counted, so a temporary file left beside a replaced one would push
    // the count past 2.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u); // nothing left beside them
}

// Each instance is named by its label, for example
// Tools/Opened.EveryEntryLandsOverTheInstalledFiles/InfoZip.
INSTANTIATE_TEST_SUITE_P(Tools, Opened, ::testing::ValuesIn(openedCases),
                         [](const auto& p) { return std::string(p.param.label); });

// Builds its own owner, archiver, temporary folder and scripted dialogs instead of the fixture's.
TEST(OpenedHostile, AnInfoZipArchiveWithClimbingNamesWritesNothingOutside) {
    vcl::TComponent owner{nullptr};
    TZipArchiver* a = vcl::Create<TZipArchiver>(&owner);
    TempDir dir;
    vcl::TScriptedDialogs dialogs;
    fs::create_directories(dir / "a/b");
    WriteFile(dir / "a/b/inside.txt", "in");
    WriteFile(dir / "a/escape.txt", "out");
    // Info-ZIP stores "../escape.txt" as given when run from the folder below.
    ASSERT_TRUE(
        ziptest::Run("cd '" + (dir / "a/b") + "' && zip -q ../../h.zip inside.txt ../escape.txt"));
    fs::remove(dir / "a/escape.txt");
    fs::create_directories(dir / "x/out");
    std::vector<std::int32_t> failures;
    // Each failure's native code is recorded and answered with ignore, so extraction goes on to
    // the remaining entries instead of stopping.
    a->OnProcessFileFailure = [&](vcl::TObject*, const std::string&, TZAProcessOperation,
                                  std::int32_t native, std::int32_t, const std::string&,
                                  TZAAction& action) {
        failures.push_back(native);
        action = fxaIgnore;
    };
    a->SetFileName(dir / "h.zip");
    a->BaseDir = dir / "x/out";
    a->OpenArchive();
    a->ExtractFiles("*.*", zip::faAllEntries, "");
    a->CloseArchive();
    // The entry stored as inside.txt lands straight in the base folder.
    EXPECT_EQ(ReadFile(dir / "x/out/inside.txt"), "in");
    // From x/out, "../escape.txt" would resolve to x/escape.txt, so that file must not exist.
    EXPECT_FALSE(fs::exists(dir / "x/escape.txt"));
    // Exactly one failure is expected, for the single climbing name; the good entry raises none.
    EXPECT_EQ(failures, std::vector<std::int32_t>{19});
}

} // namespace
