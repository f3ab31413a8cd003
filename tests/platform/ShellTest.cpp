/*
 * Tests ShellExecute by starting RECORD_START, which writes a note to the file named by
 * KESTROVA_START_RECORD; each test checks that note or its absence. SetUp sets the variable before
 * each test so the started program inherits it, and TearDown clears it afterwards.
 */
#include "support/TempDir.h"

#include "platform/Shell.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace testsupport;
using platform::ShellExecute;

namespace {

// Waits for the stand-in program's note, up to a few seconds.
std::string AwaitRecord(const std::string& path) {
    // Up to 500 tries 10 ms apart, about 5 seconds in all; the file is read whether or not it
    // appeared.
    for (int i = 0; i < 500 && !Exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadFile(path);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KESTROVA_START_RECORD", record.c_str(), 1); }
    void TearDown() override { unsetenv("KESTROVA_START_RECORD"); }

    TempDir dir;
    std::string record = dir / "record";
};

TEST_F(ShellTest, AnExecutableStartsWithoutArgumentsInASessionOfItsOwn) {
    EXPECT_TRUE(ShellExecute("OPEN", RECORD_START));
    EXPECT_EQ(AwaitRecord(record), "arguments=0 own-session=1\n");
}

// The children of this process that have ended and were never collected.
int Zombies() {
    int zombies = 0;
    // Entries of /proc that are not processes have no stat file and are skipped by the failed
    // getline.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // The command name in parentheses may hold spaces or ')', so fields are read after the
        // last ')'. The +2 skips that parenthesis and the space before the state letter, which is
        // followed by the parent pid.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        zombies += state == 'Z' && parent == ::getpid();
    }
    return zombies;
}

TEST_F(ShellTest, AProgramThatEndsIsCollectedAndLeavesNoZombie) {
    ASSERT_TRUE(ShellExecute("open", RECORD_START));
    EXPECT_FALSE(AwaitRecord(record).empty());
    // Gives the collection of the ended program up to 5 seconds before the final check.
    for (int i = 0; i < 500 && Zombies() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Zombies(), 0);
}

TEST_F(ShellTest, TheVerbIsOpenInAnyCase) {
    EXPECT_TRUE(ShellExecute("oPeN", RECORD_START));
    EXPECT_FALSE(AwaitRecord(record).empty());
}

TEST_F(ShellTest, NothingStartsForOtherVerbsOrMissingFiles) {
    struct Case {
        const char* name;
        std::string verb;
        std::string file;
    };
    for (const Case& c :
         {Case{"other verb", "print", RECORD_START},
          Case{"missing program", "open", dir / "Tamrel.exe"},
          Case{"missing document", "open", dir / "Kestrova.chm"}, Case{"no name", "open", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ShellExecute(c.verb, c.file));
    }
    // A short pause lets any wrongly started program write its note before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Exists(record));
}

TEST_F(ShellTest, AFileThatIsNotExecutableIsNotRunAsAProgram) {
    std::string copy = dir / "not-executable";
    std::filesystem::copy_file(RECORD_START, copy);
    // Only owner read and write remain, so the execute bit is gone.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
    // Handed to the desktop's opener when there is one, never run directly.
    ShellExecute("open", copy);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Exists(record));
}

} // namespace
