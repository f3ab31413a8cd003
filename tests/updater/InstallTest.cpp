// The installation all or nothing: a release staged beside the installed one is moved into
// place, each replaced file kept by a link and then renamed over, with a journal; an
// installation cut short by a kill, at any link, rename or unlink of the moves or of their
// undoing, leaves both programs in place and whole, and is finished or undone at the next
// start (of the real Kestrova.exe too), and the program folder then holds the whole old
// release or the whole new one, with nothing of the staging or the download left.
// A kill is a child process that ends itself at the chosen step.
#include "UpdaterFixture.h"
#include "support/Child.h"

#include "updater/Install.h"
#include "updater/UpdateLock.h"

#include <csignal>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Every file below a folder: its content and permission bits.
using TTree = std::map<std::string, std::string>;

// A file's bytes as a test compares them: a program's by its size and hash, so that a
// difference stays readable.
std::string Text(const std::string& bytes) {
    if (bytes.size() <= 64)
        return bytes;
    return std::to_string(bytes.size()) + " bytes #" +
           std::to_string(std::hash<std::string>()(bytes));
}

TTree Snapshot(const std::string& folder) {
    TTree tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(e.path(), folder).string();
        if (e.is_directory())
            tree[path + "/"] = "";
        else
            tree[path] = Text(ReadFile(e.path())) + " " + std::to_string(Mode(e.path()) & 0777);
    }
    return tree;
}

void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(fs::path(path).parent_path());
    WriteFile(path, text);
    ::chmod(path.c_str(), mode);
}

class Install : public UpdaterTest {
protected:
    void SetUp() override {
        folder = Installation() + "/";
        fs::create_directories(folder);
        // The installed release, and a file of the user's that no release names.
        Write(folder + "Kestrova.exe", "old exe", 0755);
        Write(folder + "Tamrel.exe", "old tamrel", 0755);
        Write(folder + "docs/a.txt", "old a");
        Write(folder + "notes.txt", "mes notes");
        oldTree = Snapshot(folder);
    }

    // The new release, as the extraction leaves it in the staging folder.
    void Stage(updater::TReleaseInstall& install) {
        const std::string staged = install.Prepare();
        Write(staged + "Kestrova.exe", newExe, 0755);
        Write(staged + "Tamrel.exe", "new tamrel", 0755);
        Write(staged + "docs/a.txt", "new a");
        Write(staged + "docs/sub/b.txt", "new b");
        Write(staged + "c.txt", "new c");
        std::string reason;
        ASSERT_TRUE(install.Plan(reason)) << reason;
    }

    TTree NewTree() const {
        TTree tree = oldTree;
        tree["Kestrova.exe"] = Text(newExe) + " 493";
        tree["Tamrel.exe"] = "new tamrel 493";
        tree["docs/a.txt"] = "new a 420";
        tree["docs/sub/"] = "";
        tree["docs/sub/b.txt"] = "new b 420";
        tree["c.txt"] = "new c 420";
        return tree;
    }

    // Runs an installation in a child that ends itself (as a kill would end it) at the given
    // step; a failure thrown at failAt's step of the commit starts the undo first. False when
    // the installation ended before that step.
    bool KilledAt(const std::string& step, int count, int failAt = 0) {
        const pid_t child = ::fork();
        if (child == 0) {
            updater::TReleaseInstall install(folder);
            install.AfterStep = [&](const char* s, int n) {
                if (step == s && n == count)
                    ::_exit(9);
                if (failAt != 0 && std::string(s) == "commit" && n == failAt)
                    throw std::runtime_error("disparu");
            };
            Stage(install);
            std::string reason;
            install.Commit(reason);
            ::_exit(0); // the kill never came
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        return WIFEXITED(status) && WEXITSTATUS(status) == 9;
    }

    // Both programs are in the folder, each whole: the old one or the new one.
    void ExpectBothProgramsWhole() const {
        const std::string kestrova = ReadFile(folder + "Kestrova.exe");
        EXPECT_TRUE(kestrova == oldExe || kestrova == newExe) << kestrova.size();
        const std::string tamrel = ReadFile(folder + "Tamrel.exe");
        EXPECT_TRUE(tamrel == "old tamrel" || tamrel == "new tamrel") << tamrel;
        EXPECT_EQ(Mode(folder + "Kestrova.exe") & 0777, 0755u);
        EXPECT_EQ(Mode(folder + "Tamrel.exe") & 0777, 0755u);
    }

    // A folder of the user's where the replaced text must go back: a rename cannot put a file
    // over it, whoever runs it.
    void BlockTheText() const {
        fs::remove(folder + "docs/a.txt");
        fs::create_directories(folder + "docs/a.txt/leftover");
    }
    std::string KeptText() const { return folder + ".tamrel-staging/old/docs/a.txt"; }

    std::string folder;
    TTree oldTree;
    std::string oldExe = "old exe";
    std::string newExe = "new exe";
};

TEST_F(Install, AWholeCommitMovesTheReleaseInAndLeavesNoStaging) {
    updater::TReleaseInstall install(folder);
    int steps = 0;
    install.AfterStep = [&](const char*, int n) { steps = n; };
    Stage(install);
    std::string reason;
    ASSERT_TRUE(install.Commit(reason)) << reason;
    EXPECT_EQ(Snapshot(folder), NewTree());
    // A link and a rename for each file replaced, a rename for each new file, and the
    // journal's unlink.
    EXPECT_EQ(steps, 9);
}

// A kill at each step of the moves: both programs stay in place and whole, and the next start
// of Kestrova (the real program, cut short at every step too) finishes the installation and
// removes the download before it runs the new release.
TEST_F(Install, AKillAtEveryStepLeavesBothProgramsWholeAndTheNextStartFinishesIt) {
    const std::string real = ReadFile(KESTROVA_EXE);
    int at = 1;
    for (;; ++at) {
        SCOPED_TRACE(at);
        // Each a real Kestrova, the new one told apart by a trailer the program never reads.
        oldExe = real;
        Write(folder + "Kestrova.exe", oldExe, 0755);
        oldTree = Snapshot(folder);
        newExe = real + "\nnew";
        if (!KilledAt("commit", at))
            break;
        ExpectBothProgramsWhole();
        WriteFile(folder + updater::kReleaseArchive, "the download");
        // Run as it is started, from the program folder; it ends at once when another
        // Kestrova of the user runs on this display, else when asked once it runs.
        Child kestrova(folder + "Kestrova.exe", {});
        const bool staged = [&] {
            for (int i = 0; i < 3000 && Exists(folder + ".tamrel-staging"); ++i)
                ::usleep(10000);
            return Exists(folder + ".tamrel-staging");
        }();
        ::kill(kestrova.Pid(), SIGTERM);
        EXPECT_FALSE(staged);
        EXPECT_EQ(Snapshot(folder), NewTree());
        EXPECT_FALSE(Exists(folder + updater::kReleaseArchive));
        fs::remove_all(folder);
        SetUp();
    }
    EXPECT_EQ(at, 10) << "every step";
}

TEST_F(Install, AKillWhileAFailedMoveIsUndoneIsUndoneAtTheNextStart) {
    for (int failAt = 1; failAt <= 8; ++failAt) {
        int at = 1;
        for (;; ++at) {
            SCOPED_TRACE(std::to_string(failAt) + " " + std::to_string(at));
            if (!KilledAt("undo", at, failAt))
                break;
            ExpectBothProgramsWhole();
            WriteFile(folder + updater::kReleaseArchive, "the download");
            EXPECT_EQ(updater::FinishInterruptedInstall(folder, 0), updater::TRecovered::Undone);
            EXPECT_EQ(Snapshot(folder), oldTree);
            fs::remove_all(folder);
            SetUp();
        }
        // One step of the undo for each step of the commit that changed the folder, at least.
        EXPECT_GE(at, 2) << failAt;
        fs::remove_all(folder);
        SetUp();
    }
}

TEST_F(Install, AFailedMoveIsUndoneAtOnce) {
    updater::TReleaseInstall install(folder);
    install.AfterStep = [](const char* s, int n) {
        if (std::string(s) == "commit" && n == 5)
            throw std::runtime_error("disparu");
    };
    Stage(install);
    std::string reason;
    EXPECT_FALSE(install.Commit(reason));
    EXPECT_EQ(reason, "disparu");
    EXPECT_EQ(Snapshot(folder), oldTree);
}

// A journal of the first version (the installed file moved away before the new one came)
// that a kill cut after its first move: finished, or undone, by the same next start.
TEST_F(Install, AnInstallationOfTheFirstVersionCutShortIsFinishedOrUndone) {
    for (const bool undoing : {false, true}) {
        SCOPED_TRACE(undoing);
        Write(folder + ".tamrel-staging/new/Kestrova.exe", "new exe", 0755);
        Write(folder + ".tamrel-staging/new/c.txt", "new c");
        fs::create_directories(folder + ".tamrel-staging/old");
        fs::rename(folder + "Kestrova.exe", folder + ".tamrel-staging/old/Kestrova.exe");
        Write(folder + ".tamrel-staging/journal", std::string("tamrel-journal 1\nf Kestrova.exe\n"
                                                              "f c.txt\ncommit\n") +
                                                      (undoing ? "undo\n" : ""));
        TTree expected = oldTree;
        if (!undoing) {
            expected["Kestrova.exe"] = "new exe 493";
            expected["c.txt"] = "new c 420";
        }
        EXPECT_EQ(updater::RecoverInstall(folder),
                  undoing ? updater::TRecovered::Undone : updater::TRecovered::Finished);
        EXPECT_EQ(Snapshot(folder), expected);
        fs::remove_all(folder);
        SetUp();
    }
}

// A journal that names a place outside the program folder was not written by an installation:
// nothing moves, and the staging goes.
TEST_F(Install, AJournalNamingAPlaceOutsideTheFolderMovesNothing) {
    Write(root / "outside.txt", "the user's");
    Write(folder + ".tamrel-staging/new/x", "new");
    Write(folder + ".tamrel-staging/journal", "tamrel-journal 1\nf ../outside.txt\ncommit\n");
    EXPECT_EQ(updater::RecoverInstall(folder), updater::TRecovered::Nothing);
    EXPECT_EQ(ReadFile(root / "outside.txt"), "the user's");
    EXPECT_EQ(Snapshot(folder), oldTree);
}

// An update cut before its journal, in its extraction or its download: the next start removes
// what it left and moves nothing; not while another updater holds the folder.
TEST_F(Install, AnUpdateCutBeforeItsJournalLeavesNothingAfterTheNextStart) {
    struct Case {
        const char* name;
        bool staged;
    };
    for (const Case c : {Case{"extraction", true}, Case{"download", false}}) {
        SCOPED_TRACE(c.name);
        if (c.staged) {
            updater::TReleaseInstall install(folder);
            install.Prepare();
            Write(folder + ".tamrel-staging/new/Kestrova.exe", "half");
        }
        Write(folder + updater::kReleaseArchive, "half a download");
        const TTree cut = Snapshot(folder);
        {
            const updater::TUpdateLock other(folder);
            EXPECT_EQ(updater::FinishInterruptedInstall(folder, 0), updater::TRecovered::Nothing);
            EXPECT_EQ(Snapshot(folder), cut);
        }
        EXPECT_EQ(updater::FinishInterruptedInstall(folder, 0), updater::TRecovered::Nothing);
        EXPECT_EQ(Snapshot(folder), oldTree);
    }
}

// Tamrel finishes a cut installation at its start as an installation would: the download
// goes, the status says so and the new Kestrova is started.
TEST_F(Install, TheUpdaterFinishesACutInstallationWhenItStarts) {
    newExe = "#!/bin/sh\necho new > \"$(dirname \"$0\")/started.txt\"\n";
    ASSERT_TRUE(KilledAt("commit", 3));
    WriteFile(folder + updater::kReleaseArchive, "the download");
    Start("127.0.0.1:9");
    EXPECT_EQ(form->Label1->Caption(), "La mise à jour interrompue de Kestrova a été terminée.\r"
                                       "Kestrova a été redémarré.");
    EXPECT_FALSE(Exists(folder + updater::kReleaseArchive));
    for (int i = 0; i < 500 && ReadFile(folder + "started.txt") != "new\n"; ++i)
        ::usleep(10000);
    EXPECT_EQ(ReadFile(folder + "started.txt"), "new\n");
    fs::remove(folder + "started.txt");
    EXPECT_EQ(Snapshot(folder), NewTree());
    // Not while another updater holds the folder: its staging is its own.
    fs::remove_all(folder);
    SetUp();
    ASSERT_TRUE(KilledAt("commit", 3));
    const TTree cut = Snapshot(folder);
    {
        const updater::TUpdateLock other(folder);
        Start("127.0.0.1:9");
    }
    EXPECT_EQ(Snapshot(folder), cut);
}

// An undo at the next start that cannot put a replaced file back, whether it follows a
// finishing that failed or goes on with one a kill cut short: every start says so and puts back
// what it can, the file waits in the staging with the journal, and the first start once the
// obstacle is gone undoes the rest.
TEST_F(Install, AnUndoThatCannotPutAFileBackKeepsItForTheNextStart) {
    struct Case {
        const char* name;
        const char* killedAt;
        int count;
        int failAt;
    };
    for (const Case c : {Case{"finishing fails", "commit", 6, 0}, Case{"undoing", "undo", 1, 8}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KilledAt(c.killedAt, c.count, c.failAt));
        ASSERT_EQ(ReadFile(KeptText()), "old a");
        BlockTheText();
        TTree blocked = oldTree;
        blocked.erase("docs/a.txt");
        blocked["docs/a.txt/"] = "";
        blocked["docs/a.txt/leftover/"] = "";
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            EXPECT_EQ(updater::FinishInterruptedInstall(folder, 0), updater::TRecovered::Stuck);
            EXPECT_TRUE(Exists(folder + ".tamrel-staging/journal"));
            EXPECT_EQ(ReadFile(KeptText()), "old a");
            TTree rest = Snapshot(folder);
            std::erase_if(rest, [](const auto& e) { return e.first.starts_with(".tamrel-"); });
            EXPECT_EQ(rest, blocked);
        }
        // Nor does an update begun meanwhile make its staging anew over the file.
        {
            updater::TReleaseInstall install(folder);
            EXPECT_EQ(install.Prepare(), "");
            install.Discard();
            EXPECT_EQ(ReadFile(KeptText()), "old a");
        }
        fs::remove_all(folder + "docs/a.txt");
        EXPECT_EQ(updater::RecoverInstall(folder), updater::TRecovered::Undone);
        EXPECT_EQ(Snapshot(folder), oldTree);
        fs::remove_all(folder);
        SetUp();
    }
}

// Tamrel tells that a cut installation could not be undone and where the replaced files
// wait, and starts the main program in place, whole.
TEST_F(Install, TheUpdaterSaysACutInstallationCouldNotBeUndone) {
    oldExe = "#!/bin/sh\necho old > \"$(dirname \"$0\")/started.txt\"\n";
    Write(folder + "Kestrova.exe", oldExe, 0755);
    ASSERT_TRUE(KilledAt("commit", 6));
    BlockTheText();
    Start("127.0.0.1:9");
    EXPECT_EQ(form->Label1->Caption(),
              "La mise à jour interrompue de Kestrova n'a pas pu être annulée :\r"
              "les fichiers remplacés sont dans " +
                  folder +
                  ".tamrel-staging/old\r"
                  "Kestrova a été redémarré.");
    for (int i = 0; i < 500 && ReadFile(folder + "started.txt") != "old\n"; ++i)
        ::usleep(10000);
    EXPECT_EQ(ReadFile(folder + "started.txt"), "old\n");
    EXPECT_EQ(ReadFile(KeptText()), "old a");
}

TEST_F(Install, AStandInKeepsTheInstalledModeUnlessTheExtractionReplacesIt) {
    updater::TReleaseInstall install(folder);
    const std::string staged = install.Prepare();
    install.KeepModes({"Kestrova.exe", "docs/a.txt", "missing.txt", "../escape"});
    // The extraction replaced the program's stand-in (as it replaces any file, the mode kept)
    // and left the text's: a stand-in left alone is no part of the release.
    EXPECT_EQ(Mode(staged + "Kestrova.exe") & 0777, 0755u);
    const std::string replacement = staged + "Kestrova.exe.new";
    Write(replacement, "new exe", 0755);
    ASSERT_EQ(::rename(replacement.c_str(), (staged + "Kestrova.exe").c_str()), 0);
    EXPECT_FALSE(Exists(staged + "missing.txt"));
    EXPECT_FALSE(Exists(folder + "../escape"));
    std::string reason;
    ASSERT_TRUE(install.Plan(reason)) << reason;
    ASSERT_TRUE(install.Commit(reason)) << reason;
    TTree expected = oldTree;
    expected["Kestrova.exe"] = "new exe 493";
    EXPECT_EQ(Snapshot(folder), expected);
}

} // namespace
