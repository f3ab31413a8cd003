// Extraction to files: archives made by Info-ZIP zip, 7-Zip and Python's zipfile written out
// and compared byte for byte, dates and modes, the overwrite rules, folders, hostile names,
// and damaged data that must never replace a good file.
#include "ArchiverFixture.h"
#include "CipherSupport.h"
#include "LoopSupport.h"
#include "support/TempDir.h"
#include "vcl/Dialogs.h"
#include "zip/ZAExcept.h"
#include "zip/ZAFileDates.h"
#include "zip/ZAWriteBehind.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>

using namespace zip;
using ziptest::Exists;
using ziptest::ModeOf;
using ziptest::ReadFile;
using ziptest::TempDir;
using ziptest::WriteFile;
namespace fs = std::filesystem;

namespace {

using Failure = ziptest::TFailure;

// The base folder out is set here but not created, so a test that needs it to exist beforehand
// creates it itself, and src holds what the peer tools zip.
struct Extract : ziptest::TArchiverTest<ziptest::TLoopArchiver> {
    std::string src = dir / "src";
    std::string out = dir / "out";

    Extract() {
        fs::create_directories(src);
        a->BaseDir = out;
        // The constructor starts collecting into the failures list, so every test can inspect what
        // failed and why.
        CollectFailures();
    }

    // Sizes just off round boundaries (+5, +3), an empty file, an empty folder, a nested folder
    // and a 0755 script give the peer archives the cases ExpectSameTree and the mode check look
    // at.
    void Tree() {
        WriteFile(src + "/text.txt", ziptest::CompressibleText(300 * 1024 + 5));
        WriteFile(src + "/noise.bin", ziptest::RandomBytes(200 * 1024 + 3, 7));
        WriteFile(src + "/empty.txt", "");
        fs::create_directories(src + "/sub/deep");
        fs::create_directories(src + "/emptyfolder");
        WriteFile(src + "/sub/deep/n.txt", "deep\n");
        WriteFile(src + "/sub/run.sh", "#!/bin/sh\necho hi\n");
        ::chmod((src + "/sub/run.sh").c_str(), 0755);
    }

    // Made again while the empty password, the archiver's first try, would pass a check byte.
    void Make(const std::string& command) {
        // The command runs inside src, so the stored names are relative to it.
        ziptest::MakeWithoutImpostors(
            [&] { EXPECT_TRUE(ziptest::Run("cd '" + src + "' && " + command)) << command; },
            dir / "a.zip", {""});
        // Load points the archiver at the fresh dir/a.zip, so each Make replaces what earlier
        // steps loaded.
        a->Load(dir, dir / "a.zip");
    }

    // body is Python whose statements use z, the archive being written to dir/a.zip.
    void Python(const std::string& body, bool deflate = false) {
        ziptest::PythonZip(dir, dir / "a.zip", body, deflate);
        a->Load(dir, dir / "a.zip");
    }

    // Every file and folder of src is in out with the same bytes.
    void ExpectSameTree() {
        // Folders only need to exist in out, while files must match byte for byte; extra files in
        // out are not caught here.
        for (const auto& e : fs::recursive_directory_iterator(src)) {
            const std::string rel = fs::relative(e.path(), src).string();
            if (e.is_directory())
                EXPECT_TRUE(fs::is_directory(out + "/" + rel)) << rel;
            else
                EXPECT_TRUE(ReadFile(out + "/" + rel) == ReadFile(e.path().string())) << rel;
        }
    }

    // f.txt in the archive, dated 2020-06-15 12:00, and on disk offset seconds from that.
    void Existing(int offset) {
        // Python's ZipInfo takes the date as (year, month, day, hour, minute, second).
        Python("i = zipfile.ZipInfo('f.txt', (2020, 6, 15, 12, 0, 0)); z.writestr(i, 'new')");
        fs::create_directories(out);
        WriteFile(out + "/f.txt", "old");
        std::tm tm{};
        // tm_year counts from 1900 and tm_mon from zero, so 120 and 5 stand for 2020 and June.
        tm.tm_year = 120;
        tm.tm_mon = 5;
        tm.tm_mday = 15;
        tm.tm_hour = 12;
        // -1 lets mktime decide whether daylight saving applies, so when is the local time that
        // the entry's DOS date stands for.
        tm.tm_isdst = -1;
        // With an offset of -3600 the file on disk is one hour older than the entry; with +3600 it
        // is one hour newer.
        const std::time_t when = std::mktime(&tm) + offset;
        // Access and modification times are both set to when.
        const timeval times[2] = {{when, 0}, {when, 0}};
        ::utimes((out + "/f.txt").c_str(), times);
    }

    // Lists only the folder's direct entries, not its subfolders, and sorts them so they compare
    // with fixed expected vectors.
    std::vector<std::string> Listing(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---- Archives from the peer tools -----------------------------------------------------------

struct ToolCase {
    const char* label;
    const char* way; // of the peer tools, run in the source folder; writes ../a.zip
    // The file list handed to the tool: "." zips the whole of src.
    const char* files;
    // Empty for unencrypted archives; otherwise it is both the tool's password and the OnPassword
    // answer.
    const char* password;
};

// 7-Zip is given the top-level names one by one, while the other tools take ".".
const ToolCase toolCases[] = {
    {"InfoZip", "infozip", ".", ""},
    {"InfoZipStored", "infozip-stored", ".", ""},
    {"InfoZipEncrypted", "infozip-encrypted", ".", "secret"},
    {"SevenZip", "7zip", "text.txt noise.bin empty.txt sub emptyfolder", ""},
    {"PythonDeflated", "python", ".", ""},
};

struct ToolArchives : Extract, ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolArchives, ExtractToTheSameBytesDatesAndModes) {
    const ToolCase& c = GetParam();
    Tree();
    int asked = 0;
    // Counts the prompts and answers each one with the case's password.
    a->OnPassword = [&](vcl::TObject*, const std::string&, std::string& password, bool&) {
        ++asked;
        password = c.password;
    };
    Make(ziptest::PeerZip(c.way, "../a.zip", c.files, c.password));
    a->Run(poExtract);
    // gtest evaluates the streamed message only when the expectation fails, so front() is reached
    // only when failures is not empty.
    EXPECT_TRUE(failures.empty()) << failures.front().name << " " << failures.front().code;
    ExpectSameTree();
    // A non-empty password must be asked for exactly once for the whole archive, and an empty one
    // never.
    EXPECT_EQ(asked, *c.password ? 1 : 0); // the answer stays for the later entries
    // Every directory entry, folders included, counts as processed.
    EXPECT_EQ(a->ProcessedFileNo(), a->Directory().Count());
    for (std::int32_t i = 0; i < a->Directory().Count(); ++i) {
        const TDirItem& e = a->Entry(i);
        // Folder entries end in '/'; only files have their times compared.
        if (e.StoredName.back() == '/')
            continue;
        // The extracted file's modification time, read back as a DOS date and time, must equal the
        // central header's, so dates are restored at DOS precision.
        EXPECT_EQ(DosFileAge(out + "/" + e.StoredName.str()),
                  CombineDosDateTime(e.CentralHeader.Date, e.CentralHeader.Time))
            << e.StoredName;
    }
    // Entries made on Unix carry their permission bits.
    if ((a->Entry(0).CentralHeader.VersionMadeBy >> 8) == 3) {
        // Only the first entry's host byte is read, and it is taken to stand for the whole
        // archive.
        EXPECT_EQ(ModeOf(out + "/sub/run.sh"), 0755u);
    }
    // Only the top levels are compared: a temporary file left in out would make its listing the
    // longer one.
    EXPECT_EQ(Listing(out).size(), Listing(src).size()); // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolArchives, ::testing::ValuesIn(toolCases),
                         [](const auto& p) { return std::string(p.param.label); });

// ---- Modes and attributes -------------------------------------------------------------------

TEST_F(Extract, UnixModesAreMaskedAndLinksStayFiles) {
    // Unix entries (create_system 3, mode in the upper 16 bits of external_attr): a setuid 0755
    // file, a 0600 file and a symbolic link whose data is its target path.
    Python("def add(name, mode, data):\n"
           "    i = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8)); i.create_system = 3\n"
           "    i.external_attr = mode << 16; z.writestr(i, data)\n"
           "add('suid', 0o104755, 'x')\n"
           "add('private', 0o100600, 'y')\n"
           "add('link', 0o120777, '/etc/passwd')\n");
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    // The setuid bit is dropped: 0104755 comes out as 0755.
    EXPECT_EQ(ModeOf(out + "/suid"), 0755u);
    EXPECT_EQ(ModeOf(out + "/private"), 0600u);
    // The link entry becomes a regular file holding the target text, and its 0777 must not give
    // others write access.
    EXPECT_FALSE(fs::is_symlink(out + "/link"));
    EXPECT_EQ(ReadFile(out + "/link"), "/etc/passwd");
    EXPECT_EQ(ModeOf(out + "/link") & 0002u, 0u);
}

TEST_F(Extract, RestoredModesKeepToTheUmask) {
    // Names spell the mode each entry carries; 01777 adds the sticky bit.
    Python("def add(name, mode):\n"
           "    i = zipfile.ZipInfo(name); i.create_system = 3\n"
           "    i.external_attr = mode << 16; z.writestr(i, name)\n"
           "for name, mode in [('0777', 0o100777), ('0666', 0o100666), ('01777', 0o101777),\n"
           "                   ('0755', 0o100755), ('0640', 0o100640)]: add(name, mode)\n");
    struct Case {
        mode_t umask;
        std::vector<std::pair<const char*, unsigned>> modes;
    };
    // Restored mode is the entry's permission bits masked by the umask, for example 0777 & ~022 =
    // 0755 and 0666 & ~022 = 0644; 01777 loses its sticky bit and then gives 0755; under 077 every
    // group and other bit goes, so 0755 gives 0700 and 0640 gives 0600.
    const Case cases[] = {
        {022, {{"0777", 0755}, {"0666", 0644}, {"01777", 0755}, {"0755", 0755}, {"0640", 0640}}},
        {077, {{"0777", 0700}, {"0666", 0600}, {"01777", 0700}, {"0755", 0700}, {"0640", 0600}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        // out is removed before each run, so every file is newly created rather than replaced.
        fs::remove_all(out);
        // The mask is changed only around the run and put back right after, so later tests see the
        // process's own mask.
        const mode_t previous = ::umask(c.umask);
        a->Run(poExtract);
        ::umask(previous);
        EXPECT_TRUE(failures.empty());
        for (const auto& [name, mode] : c.modes)
            EXPECT_EQ(ModeOf(out + "/" + name), mode) << name;
    }
}

TEST_F(Extract, AReplacedFileWithoutUnixModeKeepsItsPermissions) {
    // create_system 0 entries carry only DOS attributes: 0x20 is the archive bit, and 0x21 adds
    // read-only (0x01).
    Python("def add(name, attr):\n"
           "    i = zipfile.ZipInfo(name); i.create_system = 0; i.external_attr = attr\n"
           "    z.writestr(i, 'new')\n"
           "add('prog', 0x20)\n"
           "add('locked', 0x21)\n");
    fs::create_directories(out);
    WriteFile(out + "/prog", "old");
    WriteFile(out + "/locked", "old");
    ::chmod((out + "/prog").c_str(), 0755);
    ::chmod((out + "/locked").c_str(), 0755);
    a->Run(poExtract);
    EXPECT_EQ(ReadFile(out + "/prog"), "new");
    // With no Unix mode in the entry, the replaced file keeps the 0755 of the file it replaced.
    EXPECT_EQ(ModeOf(out + "/prog"), 0755u);
    // 0755 with every write bit cleared gives 0555.
    EXPECT_EQ(ModeOf(out + "/locked"), 0555u); // the entry's read-only attribute
}

// ---- Overwrite rules ------------------------------------------------------------------------

struct OverwriteCase {
    const char* label;
    TZAOverwriteMode mode;
    // Negative means the file on disk is older than the entry.
    int existingOffset; // seconds from the entry's date
    // Whether the entry's "new" must replace the "old" on disk.
    bool replaced;
};

// Both date modes replace only on a strict difference: a file of the same age is kept under
// either.
const OverwriteCase overwriteCases[] = {
    {"AlwaysReplaces", omAlways, 0, true},
    {"NeverKeeps", omNever, 0, false},
    {"IfNewerReplacesAnOlderFile", omIfNewer, -3600, true},
    {"IfNewerKeepsAFileOfTheSameAge", omIfNewer, 0, false},
    {"IfNewerKeepsANewerFile", omIfNewer, 3600, false},
    {"IfOlderReplacesANewerFile", omIfOlder, 3600, true},
    {"IfOlderKeepsAFileOfTheSameAge", omIfOlder, 0, false},
    {"IfOlderKeepsAnOlderFile", omIfOlder, -3600, false},
};

struct Overwrite : Extract, ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(Overwrite, ModeDecides) {
    const OverwriteCase& c = GetParam();
    Existing(c.existingOffset);
    a->Options().OverwriteMode = c.mode;
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(out + "/f.txt"), c.replaced ? "new" : "old");
    EXPECT_EQ(a->ProcessedFileNo(), 1); // a skip counts as done
}

INSTANTIATE_TEST_SUITE_P(Modes, Overwrite, ::testing::ValuesIn(overwriteCases),
                         [](const auto& p) { return std::string(p.param.label); });

// One dialog answer: button is the caption Press selects, replaced is the expected outcome, and
// after is the OverwriteMode the answer leaves in Options.
struct PromptCase {
    const char* label;
    const char* button;
    bool replaced;
    TZAOverwriteMode after;
};

// The "to all" answers turn the mode into omNever or omAlways, while single answers leave omPrompt
// in place.
const PromptCase promptCases[] = {
    {"Yes", "&Oui", true, omPrompt},
    {"No", "&Non", false, omPrompt},
    {"NoToAll", "Non &pour tout", false, omNever},
    {"YesToAll", "O&ui pour tout", true, omAlways},
};

struct Prompt : Extract, ::testing::WithParamInterface<PromptCase> {};

TEST_P(Prompt, TheAnswerDecides) {
    const PromptCase& c = GetParam();
    Existing(0);
    a->Options().OverwriteMode = omPrompt;
    // The press is queued before Run, so the one dialog the run shows takes this answer.
    dialogs->Press(c.button);
    a->Run(poExtract);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    // The question names the full target path first, then the stored name.
    EXPECT_EQ(dialogs->shown[0].text, "Overwrite file \"" + out + "/f.txt\" with \"f.txt\"");
    EXPECT_EQ(ReadFile(out + "/f.txt"), c.replaced ? "new" : "old");
    EXPECT_EQ(a->Options().OverwriteMode, c.after);
}

INSTANTIATE_TEST_SUITE_P(Answers, Prompt, ::testing::ValuesIn(promptCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(Extract, APromptHandlerMayRenameTheTargetInsideTheBaseOnly) {
    Python("z.writestr('f.txt', 'new'); z.writestr('g.txt', 'new')");
    fs::create_directories(out);
    WriteFile(out + "/f.txt", "old");
    WriteFile(out + "/g.txt", "old");
    a->Options().OverwriteMode = omPrompt;
    // Both entries are confirmed but redirected: f.txt to a new name inside out, and g.txt to a
    // path outside it.
    a->OnConfirmOverwrite = [&](vcl::TObject*, const std::string& source, std::string& dest,
                                bool& confirm) {
        confirm = true;
        dest = source == "f.txt" ? out + "/renamed.txt" : dir / "escaped.txt";
    };
    a->Run(poExtract);
    // The renamed target is written while the original f.txt keeps "old"; the redirect outside is
    // refused with a single zeCannotCreateFile failure.
    EXPECT_EQ(ReadFile(out + "/renamed.txt"), "new");
    EXPECT_EQ(ReadFile(out + "/f.txt"), "old");
    EXPECT_FALSE(Exists(dir / "escaped.txt"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, zeCannotCreateFile);
}

TEST_F(Extract, ReadOnlyTargets) {
    Python("z.writestr('f.txt', 'new')");
    fs::create_directories(out);
    WriteFile(out + "/f.txt", "old");
    ::chmod((out + "/f.txt").c_str(), 0444);
    // Two runs over a 0444 file with the same archive: the first must keep it, the second replace
    // it, and neither records a failure.
    a->Options().ReplaceReadOnly = false;
    a->Run(poExtract);
    EXPECT_EQ(ReadFile(out + "/f.txt"), "old");
    a->Options().ReplaceReadOnly = true;
    a->Run(poExtract);
    EXPECT_EQ(ReadFile(out + "/f.txt"), "new");
    EXPECT_TRUE(failures.empty());
}

// ---- Folders --------------------------------------------------------------------------------

TEST_F(Extract, FoldersAndTheBaseFolderAreCreated) {
    // 'a/b/' is a folder by its trailing slash; 'noattr/' is made from a bare ZipInfo, so it
    // carries no folder attribute and is recognised by its slash alone.
    Python("z.writestr('top.txt', 't'); z.writestr('a/b/', ''); z.writestr('c/d.txt', 'd')\n"
           "i = zipfile.ZipInfo('noattr/'); z.writestr(i, '')");
    // The base folder and its parent do not exist yet, so the run must create both.
    a->BaseDir = out + "/new/base";
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(out + "/new/base/top.txt"), "t");
    EXPECT_TRUE(fs::is_directory(out + "/new/base/a/b"));
    EXPECT_EQ(ReadFile(out + "/new/base/c/d.txt"), "d");
    EXPECT_TRUE(fs::is_directory(out + "/new/base/noattr"));
}

TEST_F(Extract, ARelativeBaseFolderStandsBelowTheCurrentFolder) {
    Python("z.writestr('top.txt', 't'); z.writestr('c/d.txt', 'd')");
    // The current folder is saved and put back right after the run, so the relative BaseDir
    // "out/rel" resolves against dir only during it.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Path());
    a->BaseDir = "out/rel";
    a->Run(poExtract);
    fs::current_path(previous);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(out + "/rel/top.txt"), "t");
    EXPECT_EQ(ReadFile(out + "/rel/c/d.txt"), "d");
}

TEST_F(Extract, WithoutCreateDirsEntriesLandInTheBaseFolder) {
    Python("z.writestr('a/b.txt', 'b'); z.writestr('x/', '')");
    // Without CreateDirs the folder part of a name is dropped: a/b.txt lands as b.txt, and the x/
    // folder entry makes nothing.
    a->Options().CreateDirs = false;
    a->Run(poExtract); // the base folder does not exist
    // The first run fails only for b.txt, because the base folder is missing; the folder entry
    // raises nothing.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, zeCannotCreateFile);
    fs::create_directories(out);
    failures.clear();
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    // The second run, into an existing out, leaves b.txt alone there, with no a or x folder.
    EXPECT_EQ(Listing(out), std::vector<std::string>{"b.txt"});
}

TEST_F(Extract, AFolderThatCannotBeMadeRaises20) {
    Python("z.writestr('a/b.txt', 'b')");
    fs::create_directories(out);
    // A plain file named a stands where the folder a has to be made.
    WriteFile(out + "/a", "a file where the folder should be");
    a->Run(poExtract);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, zeCannotCreateFolder);
}

// ---- Hostile names --------------------------------------------------------------------------

TEST_F(Extract, NamesLeadingOutOfTheBaseFolderAreRefusedAndLeadingSlashesStayInside) {
    // planted is a link in out leading outside, and inner is a link leading to out/real, so it
    // stays inside.
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    fs::create_directories(out + "/real");
    fs::create_symlink(outside, out + "/planted");
    fs::create_symlink(out + "/real", out + "/inner");
    // The process id makes the absolute name unique to this run; it must not be created under
    // /etc.
    const std::string absolute = "/etc/kestrova-hostile-" + std::to_string(::getpid());
    // In the C++ literal each four-backslash group becomes one backslash in the Python string, so
    // the names read a\..\..\x, ..\x and \\server\x.
    Python("for n in ['good.txt', '../x', 'a/../../x', '" + absolute +
           "', 'a\\\\..\\\\..\\\\x', '..\\\\x', 'c:/x', 'planted/x', 'planted/sub/x',\n"
           "          'a/../b.txt', 'inner/y', '\\\\\\\\server\\\\x', '//tmp/moo', '///three/x']:\n"
           "    z.writestr(n, 'data')");
    a->Run(poExtract);

    std::vector<std::string> refused;
    for (const Failure& f : failures) {
        EXPECT_EQ(f.code, zeCannotCreateFile) << f.name;
        refused.push_back(f.name);
    }
    // Failures come in archive order, and backslash names are reported with forward slashes:
    // a\..\..\x as a/../../x and ..\x as ../x; a/../b.txt stays inside and is written as b.txt.
    const std::vector<std::string> expected = {"../x", "a/../../x", "a/../../x",    "../x",
                                               "c:/x", "planted/x", "planted/sub/x"};
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(ReadFile(out + "/good.txt"), "data");
    EXPECT_EQ(ReadFile(out + "/b.txt"), "data");
    EXPECT_EQ(ReadFile(out + "/real/y"), "data"); // a link that stays inside is followed
    // Nothing is written through planted into outside.
    EXPECT_TRUE(Listing(outside).empty());
    // dir/x is where ../x from out would land.
    EXPECT_FALSE(Exists(dir / "x"));
    EXPECT_FALSE(Exists(absolute));
    // Leading separators, one or more, make no full path: the entry goes under the base
    // folder, as unzip and bsdtar write it.
    EXPECT_EQ(ReadFile(out + absolute), "data");
    // Backslashes count as separators and the leading ones are dropped, so \\server\x goes to
    // out/server/x.
    EXPECT_EQ(ReadFile(out + "/server/x"), "data");
    EXPECT_EQ(ReadFile(out + "/tmp/moo"), "data");
    EXPECT_EQ(ReadFile(out + "/three/x"), "data");
}

// A new file is created where it belongs without following anything; a link already standing
// at the file's own name is checked in full and never written through.
TEST_F(Extract, ALinkAtTheFilesOwnNameIsNeverWrittenThrough) {
    // leak.txt is a link to an existing file outside, dangling.txt a link to a missing one, and
    // fresh.txt has no link in the way.
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    fs::create_directories(out);
    WriteFile(outside + "/leak.txt", "secret");
    fs::create_symlink(outside + "/leak.txt", out + "/leak.txt");
    fs::create_symlink(outside + "/none.txt", out + "/dangling.txt");
    Python("for n in ['leak.txt', 'dangling.txt', 'fresh.txt']:\n    z.writestr(n, 'data')");
    a->Run(poExtract);
    std::vector<std::pair<std::string, std::int32_t>> failed;
    for (const Failure& f : failures)
        failed.emplace_back(f.name, f.code);
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"leak.txt", zeCannotCreateFile}, {"dangling.txt", zeCannotCreateFile}};
    // Both link names fail, and the dangling one is not created outside either, so outside holds
    // only leak.txt.
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(ReadFile(outside + "/leak.txt"), "secret");
    EXPECT_EQ(Listing(outside), std::vector<std::string>{"leak.txt"});
    EXPECT_EQ(ReadFile(out + "/fresh.txt"), "data");
}

// Folders are checked once per run: what a run learnt about the disk does not carry over to
// the next, where a folder may have been removed or turned into a link leading out.
TEST_F(Extract, EachRunLooksAtTheFoldersAfresh) {
    // Three runs with the same loaded archive; every entry lies under sub.
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    Python("for n in ['sub/deep/a.txt', 'sub/deep/b.txt', 'sub/c.txt']:\n"
           "    z.writestr(n, n)");
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(out + "/sub/deep/b.txt"), "sub/deep/b.txt");

    // The folders the first run made are gone, and the second run must make them again.
    fs::remove_all(out);
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(out + "/sub/deep/a.txt"), "sub/deep/a.txt");

    // sub is now a link leading out, so all three entries fail and outside stays empty.
    fs::remove_all(out + "/sub");
    fs::create_symlink(outside, out + "/sub");
    a->Run(poExtract);
    EXPECT_EQ(failures.size(), 3u);
    EXPECT_TRUE(Listing(outside).empty());
}

// Within a run, a folder made or found confined serves the next entries of the same folder
// as it is: nothing in an archive can turn it into a link meanwhile (a link entry is written
// as a file, which a folder's name refuses), and a link planted before the run is refused for
// every entry through it, not only the first.
TEST_F(Extract, AFolderStaysAFolderBetweenItsEntriesAndAPlantedLinkIsAlwaysRefused) {
    const std::string outside = dir / "outside";
    fs::create_directories(outside);
    fs::create_directories(out);
    fs::create_symlink(outside, out + "/planted");
    // The link entry d (0120777, target outside) comes after d/a.txt has already made d a folder,
    // so it is refused, and d/b.txt, d/c.txt and d/e.txt still go into that folder.
    Python("def add(name, mode, data):\n"
           "    i = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8)); i.create_system = 3\n"
           "    i.external_attr = mode << 16; z.writestr(i, data)\n"
           "add('d/a.txt', 0o100644, 'a')\n"
           "add('d', 0o120777, '" +
           outside +
           "')\n"
           "add('d/b.txt', 0o100644, 'b')\n"
           "add('d/c.txt', 0o100644, 'c')\n"
           "add('planted/a.txt', 0o100644, 'a')\n"
           "add('planted/b.txt', 0o100644, 'b')\n"
           "add('d/e.txt', 0o100644, 'e')\n");
    a->Run(poExtract);
    std::vector<std::pair<std::string, std::int32_t>> failed;
    for (const Failure& f : failures)
        failed.emplace_back(f.name, f.code);
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"d", zeCannotCreateFile},
        {"planted/a.txt", zeCannotCreateFile},
        {"planted/b.txt", zeCannotCreateFile}};
    EXPECT_EQ(failed, expected);
    // d is still the real folder, not a link.
    EXPECT_FALSE(fs::is_symlink(out + "/d"));
    for (const char* name : {"a", "b", "c", "e"})
        EXPECT_EQ(ReadFile(out + "/d/" + name + ".txt"), name);
    EXPECT_TRUE(Listing(outside).empty());
}

// A program extracted is no longer open for writing once its end is reported: a handler may
// run it then (a descriptor still writing to it would make that fail with ETXTBSY).
TEST_F(Extract, AProgramRunsAsSoonAsItsEndIsReported) {
    // 24 executable shell scripts that exit 0, so any failure to run one shows in notRun.
    Python("for n in range(24):\n"
           "    i = zipfile.ZipInfo('bin/p%d' % n, (2021, 3, 4, 5, 6, 8)); i.create_system = 3\n"
           "    i.external_attr = 0o100755 << 16; z.writestr(i, '#!/bin/sh\\nexit 0\\n')\n");
    std::vector<std::string> notRun;
    a->OnFileProgress = [&](vcl::TObject*, const std::string& name, double, TZAProcessOperation,
                            TZAProgressPhase phase, bool&) {
        // At ppEnd the file just reported is run; system returns non-zero if it cannot be executed
        // or exits with an error, and name is the stored name relative to out.
        if (phase == ppEnd && std::system(("'" + out + "/" + name + "' 2>/dev/null").c_str()) != 0)
            notRun.push_back(name);
    };
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(notRun, std::vector<std::string>{});
}

// A new file whose extraction stops part-way is removed, not left under its name.
TEST_F(Extract, ANewFileCutShortIsRemoved) {
    // The handler cancels at the first ppProcess call, so big.txt is left part-written.
    WriteFile(src + "/big.txt", ziptest::CompressibleText(3 * 1024 * 1024));
    Make(ziptest::PeerZip("infozip", "../a.zip", "big.txt"));
    a->OnFileProgress = [](vcl::TObject*, const std::string&, double, TZAProcessOperation,
                           TZAProgressPhase phase, bool& cancel) {
        if (phase == ppProcess)
            cancel = true;
    };
    a->Run(poExtract);
    // The run created out, but it must be empty: the partial big.txt is removed.
    EXPECT_TRUE(a->ProgressCancel());
    ASSERT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(Listing(out).empty());
}

TEST_F(Extract, AnExtractHandlersFullPathInsideTheBaseFolderIsAccepted) {
    Python("z.writestr('f.txt', 'f'); z.writestr('g.txt', 'g'); z.writestr('h.txt', 'h')");
    fs::create_directories(dir / "elsewhere");
    // The handler may replace the stored name with a full path: inside out it is accepted even
    // into a new subfolder, while outside it is refused.
    a->OnExtractFile = [&](vcl::TObject*, std::string& name, std::uint32_t&, const std::string&) {
        if (name == "f.txt")
            name = out + "/sub/renamed.txt";
        else if (name == "g.txt")
            name = dir / "elsewhere/g.txt";
    };
    a->Run(poExtract);
    EXPECT_EQ(ReadFile(out + "/sub/renamed.txt"), "f");
    EXPECT_FALSE(Exists(dir / "elsewhere/g.txt"));
    // h.txt keeps its name and lands normally; only g.txt fails.
    EXPECT_EQ(ReadFile(out + "/h.txt"), "h");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].name, "g.txt");
    EXPECT_EQ(failures[0].code, zeCannotCreateFile);
}

// ---- Hostile layouts ------------------------------------------------------------------------

// Archives written byte by byte: local headers, central headers with the fields a case
// overrides, and the end record. The body writes the file named sys.argv[1].
const char* const CraftPrelude = R"(import struct, sys, zlib
def local(name, data, method=0, comp=None):
    comp = data if comp is None else comp
    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, method, 0, 0x21, zlib.crc32(data),
                       len(comp), len(data), len(name), 0) + name + comp
def central(name, data, offset, method=0, csize=None, comp=None, extra=b''):
    comp = data if comp is None else comp
    csize = len(comp) if csize is None else csize
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, method, 0, 0x21,
                       zlib.crc32(data), csize, len(data), len(name), len(extra), 0, 0, 0, 0x20,
                       offset) + name + extra
def archive(locals_, centrals):
    body = b''.join(locals_)
    cd = b''.join(centrals)
    return body + cd + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(centrals), len(centrals),
                                   len(cd), len(body), 0)
def deflate(d):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(d) + c.flush()
a, b, c = b'a' * 1000, b'b' * 1000, b'c' * 1000
A, B, C = local(b'a.txt', a), local(b'b.txt', b), local(b'c.txt', c)
out = open(sys.argv[1], 'wb')
)";

// what labels the trace, and body is Python appended to CraftPrelude that writes the archive.
struct LayoutCase {
    const char* what;
    const char* body;
    // Entries that fail, with their native error (0: the stream's read error); the others
    // are extracted whole.
    std::vector<std::pair<std::string, std::int32_t>> failing;
    // Names expected in out, each holding 1000 copies of its first letter.
    std::vector<std::string> extracted;
};

TEST_F(Extract, HostileLayoutsFailEntryByEntryAndTheOutputStaysBounded) {
    const LayoutCase cases[] = {
        {"a hundred entries sharing one megabyte of deflated data",
         "z = bytes(1048576); d = deflate(z)\n"
         "out.write(archive([local(b'e', z, 8, d)],\n"
         "    [central(b'e%03d' % i, z, 0, 8, comp=d) for i in range(100)]))",
         [] {
             std::vector<std::pair<std::string, std::int32_t>> all;
             for (int i = 0; i < 100; ++i)
                 all.emplace_back("e" + std::string(i < 10 ? "00" : "0") + std::to_string(i), 8);
             return all;
         }(),
         {}},
        {"data that cover the next entry",
         "out.write(archive([A, B], [central(b'a.txt', a, 0, csize=len(A) + len(B) - 35),\n"
         "    central(b'b.txt', b, len(A))]))",
         {{"a.txt", 8}},
         {"b.txt"}},
        {"data that run into the directory",
         "out.write(archive([A, B], [central(b'a.txt', a, 0),\n"
         "    central(b'b.txt', b, len(A), csize=1020)]))",
         {{"b.txt", 8}},
         {"a.txt"}},
        {"a local header past the end of the file",
         "out.write(archive([A, B, C], [central(b'a.txt', a, 0), central(b'b.txt', b, 10**6),\n"
         "    central(b'c.txt', c, len(A) + len(B))]))",
         {{"b.txt", 0}},
         {"a.txt", "c.txt"}},
        {"Zip64 offsets of 2^63 and 2^64 - 1",
         "out.write(archive([A, C], [central(b'a.txt', a, 0),\n"
         "    central(b'b.txt', b, 0xFFFFFFFF, extra=struct.pack('<HHQ', 1, 8, 1 << 63)),\n"
         "    central(b'd.txt', b, 0xFFFFFFFF, extra=struct.pack('<HHQ', 1, 8, (1 << 64) - 1)),\n"
         "    central(b'c.txt', c, len(A))]))",
         {{"b.txt", 0}, {"d.txt", 0}},
         {"a.txt", "c.txt"}},
    };
    // Every case starts from a removed out and an empty failures list.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        failures.clear();
        WriteFile(dir / "craft.py", std::string(CraftPrelude) + c.body + "\n");
        // Runs the prelude plus the case body, which writes dir/h.zip.
        ASSERT_TRUE(ziptest::Run("/usr/bin/python3 " + dir / "craft.py" + " " + dir / "h.zip"));
        a->SetFileName(dir / "h.zip");
        a->OpenArchive(32);
        a->Run(poExtract);
        std::vector<std::pair<std::string, std::int32_t>> failed;
        for (const Failure& f : failures)
            failed.emplace_back(f.name, f.code);
        EXPECT_EQ(failed, c.failing);
        std::vector<std::string> written;
        // out may not exist when every entry failed, so it is listed only if present.
        if (fs::is_directory(out))
            written = Listing(out);
        EXPECT_EQ(written, c.extracted);
        for (const std::string& name : c.extracted)
            EXPECT_EQ(ReadFile(out + "/" + name), std::string(1000, name[0])) << name;
        // Closing each round lets the next case's SetFileName open its own archive.
        a->CloseArchive();
    }
}

// ---- Large files -----------------------------------------------------------------------------

// A file past a few megabytes is written from a thread of its own while it is decoded: what it
// writes, and a write that fails there, must come out as for any other file. The failing
// write comes from a file size limit, which fails the writes past it (EFBIG) in this process.
TEST_F(Extract, LargeFilesReadBackAndAWriteThatFailsLeavesNothing) {
    struct Case {
        const char* what;
        // Size in bytes of the text file zipped.
        int bytes;
        // zip's level flag: -0 stores, -6 deflates.
        const char* level;
    };
    for (const Case c :
         {Case{"3 MiB deflated", 3 << 20, "-6"}, Case{"9 MiB deflated", 9 << 20, "-6"},
          Case{"9 MiB stored", 9 << 20, "-0"}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        failures.clear();
        WriteFile(src + "/big.txt", ziptest::CompressibleText(static_cast<std::size_t>(c.bytes)));
        fs::remove(dir / "a.zip");
        Make(std::string("zip -q ") + c.level + " ../a.zip big.txt");
        a->Run(poExtract);
        EXPECT_TRUE(failures.empty());
        EXPECT_TRUE(ReadFile(out + "/big.txt") == ReadFile(src + "/big.txt"));
        EXPECT_EQ(DosFileAge(out + "/big.txt"), CombineDosDateTime(a->Entry(0).CentralHeader.Date,
                                                                   a->Entry(0).CentralHeader.Time));

        // Over a file already there, which must stay as it was, whether the write fails early
        // or in the last block.
        for (const rlim_t allowed : {rlim_t{(1 << 20) + 17}, static_cast<rlim_t>(c.bytes - 100)}) {
            SCOPED_TRACE(allowed);
            failures.clear();
            // The file is reset to "old" before each limited run, so that run has something to
            // keep.
            WriteFile(out + "/big.txt", "old");
            {
                // The braces end the limit object right after the run, before the file is read
                // back.
                const testsupport::FileSizeLimit limit(allowed);
                a->Run(poExtract);
            }
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].code, zeCannotWriteFile);
            // The failure message must carry the system's text for EFBIG.
            EXPECT_NE(failures[0].message.find(vcl::SysErrorMessage(EFBIG)), std::string::npos)
                << failures[0].message;
            EXPECT_EQ(ReadFile(out + "/big.txt"), "old");
            // No temporary file is left beside big.txt.
            EXPECT_EQ(Listing(out), std::vector<std::string>{"big.txt"});
        }
    }
}

// A write that fails outright or comes up short (the file size limit takes what fits, then
// refuses the rest: EFBIG) is a write failure with the system's reason, whichever way the
// file is written: decoded straight into it, decoded ahead on another core, or handed to the
// writer thread of a large file. A new file is removed, a file already there kept as it was,
// and the entries after it are still extracted.
TEST_F(Extract, AWriteThatFailsOrComesUpShortIsAWriteFailureWithTheSystemsReason) {
    struct Case {
        const char* what;
        int bytes;
        const char* level;
        rlim_t allowed;
    };
    // allowed 0 fails every write; 50000 lets part of a 200 KiB file through; (6 << 20) - 100
    // fails within the last 100 bytes.
    for (const Case c :
         {Case{"small stored, none fits", 200 << 10, "-0", 0},
          Case{"small stored, short", 200 << 10, "-0", 50000},
          Case{"small deflated, none fits", 200 << 10, "-6", 0},
          Case{"small deflated, short", 200 << 10, "-6", 50000},
          Case{"large deflated, short", 6 << 20, "-6", (1 << 20) + 17},
          Case{"large stored, short in the last block", 6 << 20, "-0", (6 << 20) - 100}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::remove_all(src);
        fs::create_directories(src);
        WriteFile(src + "/a.txt", ziptest::CompressibleText(static_cast<std::size_t>(c.bytes)));
        WriteFile(src + "/b.txt", ziptest::CompressibleText(static_cast<std::size_t>(c.bytes)));
        WriteFile(src + "/z.txt", "small");
        fs::remove(dir / "a.zip");
        Make(std::string("zip -q ") + c.level + " ../a.zip a.txt b.txt z.txt");
        fs::create_directories(out);
        // b.txt exists before the run, while a.txt and z.txt are new.
        WriteFile(out + "/b.txt", "old");
        failures.clear();
        {
            const testsupport::FileSizeLimit limit(c.allowed);
            a->Run(poExtract);
        }
        // With no byte allowed even the small file fails.
        std::vector<std::string> failed = {"a.txt", "b.txt"};
        if (c.allowed == 0)
            failed.push_back("z.txt");
        ASSERT_EQ(failures.size(), failed.size());
        for (std::size_t i = 0; i < failed.size(); ++i) {
            const std::string& name = failed[i];
            EXPECT_EQ(failures[i].name, name);
            EXPECT_EQ(failures[i].code, zeCannotWriteFile);
            // Built with fs::path, so the expected message joins folder and name the way the
            // archiver's path does.
            const std::string path = fs::path(out) / name;
            // The full message: component name, target path, the system's reason, and the native
            // error written with five digits.
            EXPECT_EQ(failures[i].message, "ZipArchiver1: Cannot write file \"" + path +
                                               "\": " + vcl::SysErrorMessage(EFBIG) +
                                               " - Native error: 00063");
        }
        EXPECT_FALSE(Exists(out + "/a.txt"));
        EXPECT_EQ(ReadFile(out + "/b.txt"), "old");
        // z.txt is five bytes, so it fits under every non-zero limit here.
        EXPECT_EQ(Exists(out + "/z.txt"), c.allowed != 0);
        a->CloseArchive();
    }
}

// A target stream that raises, which on the writer's thread would end the process, fails the
// write as a short one does.
TEST(WriteBehind, ATargetThatRaisesFailsTheWrite) {
    struct Raising : vcl::TMemoryStream {
        // Every write throws instead of returning a count.
        std::int64_t Write(const void*, std::int64_t) override { throw vcl::EWriteError(); }
    } target;
    TZAWriteBehind behind(target);
    const std::string block(3 << 20, 'x');
    // A 3 MiB block is handed to the write-behind; Finish must report false, and a later Write
    // must accept 0 bytes.
    behind.Write(block.data(), static_cast<std::int64_t>(block.size()));
    EXPECT_FALSE(behind.Finish());
    EXPECT_EQ(behind.Write(block.data(), 1), 0);
}

// ---- Damaged data ---------------------------------------------------------------------------

struct Damaged : Extract {
    // Changes one stored byte ('e' to 'E'), so the data no longer match the entry's CRC; ASSERT
    // stops the test if the text is not found as written.
    void Corrupt() {
        Python("z.writestr('f.txt', 'hello, this is the entry data')");
        std::string bytes = ReadFile(dir / "a.zip");
        const auto at = bytes.find("entry data");
        ASSERT_NE(at, std::string::npos);
        bytes[at] = 'E';
        WriteFile(dir / "a.zip", bytes);
        a->Load(dir, dir / "a.zip");
    }
};

TEST_F(Damaged, ABadCrcLeavesNoFileAndKeepsTheOldOne) {
    Corrupt();
    a->Run(poExtract);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, zeBadEntryData);
    // The first run creates no f.txt, and out exists but is empty.
    EXPECT_TRUE(Listing(out).empty());

    WriteFile(out + "/f.txt", "old");
    failures.clear();
    a->Run(poExtract);
    ASSERT_EQ(failures.size(), 1u);
    // The second run, over an existing f.txt, leaves "old" in place.
    EXPECT_EQ(ReadFile(out + "/f.txt"), "old");
    EXPECT_EQ(Listing(out), std::vector<std::string>{"f.txt"});
}

TEST_F(Damaged, RetryRunsTheEntryAgain) {
    Corrupt();
    int confirms = 0;
    a->OnConfirmProcessFile = [&](vcl::TObject*, const std::string&, TZAProcessOperation, bool&) {
        // Counts how often the entry is started: 2 means one retry.
        ++confirms;
    };
    a->OnProcessFileFailure = [&](vcl::TObject*, const std::string&, TZAProcessOperation,
                                  std::int32_t native, std::int32_t, const std::string&,
                                  TZAAction& action) {
        // Only the native code is recorded; the first failure asks for retry and the second for
        // ignore.
        failures.push_back({"", poExtract, native});
        action = failures.size() == 1 ? fxaRetry : fxaIgnore;
    };
    a->Run(poExtract);
    EXPECT_EQ(confirms, 2);
    EXPECT_EQ(failures.size(), 2u);
    // An ignored failure does not count as processed, unlike a skip.
    EXPECT_EQ(a->ProcessedFileNo(), 0);
    EXPECT_FALSE(Exists(out + "/f.txt"));
}

TEST_F(Damaged, ExtractCorruptedFilesKeepsTheDataAsWritten) {
    Corrupt();
    // With ExtractCorruptedFiles the data are written despite the CRC mismatch, and no failure is
    // reported.
    a->ExtractCorruptedFiles = true;
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadFile(out + "/f.txt"), "hello, this is the Entry data");
}

// A large file, written from a thread of its own, is cancelled with part of it written.
TEST_F(Extract, CancelDuringTheDataDeletesTheNewFileAndKeepsTheOld) {
    struct Case {
        std::size_t bytes;
        const char* level;
        int step; // the data step that cancels: one per megabyte read
    };
    // 3 MiB deflated is cancelled at its first data step and 9 MiB stored at its third.
    for (const Case c :
         {Case{std::size_t{3} << 20, "-6", 1}, Case{std::size_t{9} << 20, "-0", 3}}) {
        SCOPED_TRACE(c.bytes);
        WriteFile(src + "/big.txt", ziptest::CompressibleText(c.bytes));
        fs::remove(dir / "a.zip");
        Make(std::string("zip -q ") + c.level + " ../a.zip big.txt");
        fs::create_directories(out);
        WriteFile(out + "/big.txt", "old");
        int steps = 0;
        a->OnFileProgress = [&](vcl::TObject*, const std::string&, double, TZAProcessOperation,
                                TZAProgressPhase phase, bool& cancel) {
            // Only ppProcess calls are counted.
            if (phase == ppProcess && ++steps == c.step)
                cancel = true;
        };
        a->Run(poExtract);
        // A cancel is not a failure, and the old file stays in place with nothing beside it.
        EXPECT_TRUE(failures.empty());
        EXPECT_TRUE(a->ProgressCancel());
        EXPECT_TRUE(ReadFile(out + "/big.txt") == "old");
        EXPECT_EQ(Listing(out), std::vector<std::string>{"big.txt"});
    }
}

TEST_F(Extract, ADeclinedPasswordSkipsTheEntryWithoutError) {
    WriteFile(src + "/s.txt", "secret data");
    Make(ziptest::PeerZip("infozip-encrypted", "../a.zip", "s.txt", "pw"));
    // skip declines the entry: no failure and no file, yet it counts as processed.
    a->OnPassword = [](vcl::TObject*, const std::string&, std::string&, bool& skip) {
        skip = true;
    };
    a->Run(poExtract);
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(Exists(out + "/s.txt"));
    EXPECT_EQ(a->ProcessedFileNo(), 1);
}

TEST_F(Extract, ExtractItemToStreamChecksItsIndex) {
    Python("z.writestr('f.txt', 'x')");
    vcl::TMemoryStream m;
    try {
        // Index 1 is one past the only entry, so an EZAException with zeExtractIndex must be
        // raised; FAIL runs only if it is not.
        a->ExtractItemToStream(1, m);
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), zeExtractIndex);
    }
    // Entry 0 writes its single byte into m.
    a->ExtractItemToStream(0, m);
    EXPECT_EQ(m.Size(), 1);
}

} // namespace
