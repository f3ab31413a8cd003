// The installation all or nothing: a release staged beside the installed one is moved into
// place by renames with a journal; an installation cut short by a kill, at any rename of the
// moves or of their undoing, is finished or undone at the next start, and the program folder
// then holds the whole old release or the whole new one, with nothing of the staging left.
// A kill is a child process that ends itself at the chosen rename.
#include "UpdaterFixture.h"

#include "updater/Install.h"
#include "updater/UpdateLock.h"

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

TTree Snapshot(const std::string& folder) {
    TTree tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string path = fs::relative(e.path(), folder).string();
        if (e.is_directory())
            tree[path + "/"] = "";
        else
            tree[path] = ReadFile(e.path()) + " " + std::to_string(Mode(e.path()) & 0777);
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
        Write(folder + "docs/a.txt", "old a");
        Write(folder + "notes.txt", "mes notes");
        oldTree = Snapshot(folder);
    }

    // The new release, as the extraction leaves it in the staging folder.
    void Stage(updater::TReleaseInstall& install) {
        const std::string staged = install.Prepare();
        Write(staged + "Kestrova.exe", "new exe", 0755);
        Write(staged + "docs/a.txt", "new a");
        Write(staged + "docs/sub/b.txt", "new b");
        Write(staged + "c.txt", "new c");
        std::string reason;
        ASSERT_TRUE(install.Plan(reason)) << reason;
    }

    TTree NewTree() const {
        TTree tree = oldTree;
        tree["Kestrova.exe"] = "new exe 493";
        tree["docs/a.txt"] = "new a 420";
        tree["docs/sub/"] = "";
        tree["docs/sub/b.txt"] = "new b 420";
        tree["c.txt"] = "new c 420";
        return tree;
    }

    // Runs an installation in a child that ends itself (as a kill would end it) at the given
    // rename; a failure thrown at failAt's rename of the commit starts the undo first.
    void KilledAt(const std::string& step, int count, int failAt = 0) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            updater::TReleaseInstall install(folder);
            install.AfterRename = [&](const char* s, int n) {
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
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 9) << "no rename " << step << " " << count;
    }

    std::string folder;
    TTree oldTree;
};

TEST_F(Install, AWholeCommitMovesTheReleaseInAndLeavesNoStaging) {
    updater::TReleaseInstall install(folder);
    int renames = 0;
    install.AfterRename = [&](const char*, int n) { renames = n; };
    Stage(install);
    std::string reason;
    ASSERT_TRUE(install.Commit(reason)) << reason;
    EXPECT_EQ(Snapshot(folder), NewTree());
    // Two renames for each file replaced (kept, then taken over), one for each new file.
    EXPECT_EQ(renames, 6);
}

TEST_F(Install, AKillDuringTheMovesIsFinishedAtTheNextStart) {
    for (int at = 1; at <= 6; ++at) {
        SCOPED_TRACE(at);
        KilledAt("commit", at);
        // Cut short: the installation changed already, the staging with its journal stays.
        TTree installed = Snapshot(folder);
        std::erase_if(installed,
                      [](const auto& file) { return file.first.starts_with(".tamrel-staging"); });
        EXPECT_NE(installed, oldTree);
        EXPECT_TRUE(Exists(folder + ".tamrel-staging/journal"));
        EXPECT_EQ(updater::RecoverInstall(folder), updater::TRecovered::Finished);
        EXPECT_EQ(Snapshot(folder), NewTree());
        // Back to the old release for the next round.
        fs::remove_all(folder);
        SetUp();
    }
}

TEST_F(Install, AKillWhileAFailedMoveIsUndoneIsUndoneAtTheNextStart) {
    for (int failAt : {2, 4, 6}) {
        for (int at = 1; at < failAt; ++at) {
            SCOPED_TRACE(std::to_string(failAt) + " " + std::to_string(at));
            KilledAt("undo", at, failAt);
            EXPECT_EQ(updater::RecoverInstall(folder), updater::TRecovered::Undone);
            EXPECT_EQ(Snapshot(folder), oldTree);
            fs::remove_all(folder);
            SetUp();
        }
    }
}

TEST_F(Install, AFailedMoveIsUndoneAtOnce) {
    updater::TReleaseInstall install(folder);
    install.AfterRename = [](const char* s, int n) {
        if (std::string(s) == "commit" && n == 5)
            throw std::runtime_error("disparu");
    };
    Stage(install);
    std::string reason;
    EXPECT_FALSE(install.Commit(reason));
    EXPECT_EQ(reason, "disparu");
    EXPECT_EQ(Snapshot(folder), oldTree);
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

TEST_F(Install, AStagingCutBeforeItsJournalIsRemovedAndNothingMoves) {
    updater::TReleaseInstall install(folder);
    install.Prepare();
    Write(folder + ".tamrel-staging/new/Kestrova.exe", "half");
    EXPECT_EQ(updater::RecoverInstall(folder), updater::TRecovered::Nothing);
    EXPECT_EQ(Snapshot(folder), oldTree);
}

TEST_F(Install, TheUpdaterFinishesACutInstallationWhenItStarts) {
    KilledAt("commit", 3);
    Start("127.0.0.1:9");
    EXPECT_EQ(Snapshot(folder), NewTree());
    // Not while another updater holds the folder: its staging is its own.
    fs::remove_all(folder);
    SetUp();
    KilledAt("commit", 3);
    const TTree cut = Snapshot(folder);
    {
        const updater::TUpdateLock other(folder);
        Start("127.0.0.1:9");
    }
    EXPECT_EQ(Snapshot(folder), cut);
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
