/*
 * Checks the platform process functions against real children started through Child and against
 * this test process itself. The checks cover the snapshot's order, names and owners, trimming
 * memory, and ending processes and waiting for them, including on processes that are already gone.
 */
#include "support/Child.h"
#include "support/TempDir.h"

#include "platform/Processes.h"
#include "platform/SpecialFolders.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

using namespace testsupport;
using platform::ProcessEntry;
using platform::ProcessSnapshot;

namespace {

// Returns a pointer into snapshot that is valid only while that vector lives, or null when no
// entry has that pid.
const ProcessEntry* Find(const std::vector<ProcessEntry>& snapshot, pid_t pid) {
    for (const auto& e : snapshot)
        if (e.Pid == pid)
            return &e;
    return nullptr;
}

TEST(Processes, TheSnapshotIsInAscendingPidOrderAndNamesTheExecutableFileAndItsUser) {
    auto snapshot = ProcessSnapshot();
    EXPECT_TRUE(std::is_sorted(snapshot.begin(), snapshot.end(),
                               [](const auto& a, const auto& b) { return a.Pid < b.Pid; }));
    const ProcessEntry* self = Find(snapshot, ::getpid());
    ASSERT_NE(self, nullptr);
    std::string path = platform::ProgramPath();
    EXPECT_EQ(self->ExeName, path.substr(path.rfind('/') + 1));
    EXPECT_EQ(self->Uid, ::getuid());
    const ProcessEntry* init = Find(snapshot, 1);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->Uid, 0u); // another user's, unless the tests run as root
}

TEST(Processes, AProgramFileDeletedSinceItsStartKeepsItsName) {
    TempDir dir;
    std::string program = dir / "Replaced.exe";
    // A private copy of HOLD_MEMORY, so its file can be removed while the child runs without
    // touching the shared binary.
    std::filesystem::copy_file(HOLD_MEMORY, program);
    std::string data = dir / "data";
    WriteFile(data, std::string(8192, 'x'));
    Child child(program, {data});
    // rfind("ready", 0) is 0 only when the line starts with "ready"; by then the child is running
    // from the file about to be removed.
    ASSERT_EQ(child.ReadLine().rfind("ready", 0), 0u);
    std::filesystem::remove(program);
    // The entry points into the snapshot, which must outlive it.
    const auto snapshot = ProcessSnapshot();
    const ProcessEntry* entry = Find(snapshot, child.Pid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ExeName, "Replaced.exe");
}

TEST(Processes, EmptyingTheOwnWorkingSetLeavesTheProcessWorking) {
    // 16 << 20 is 16 MiB of pages written by this process, so there is resident memory to drop.
    std::vector<char> block(16 << 20, 'a');
    EXPECT_TRUE(platform::EmptyWorkingSet(::getpid()));
    // Every byte must still read 'a' after the trim.
    EXPECT_EQ(std::count(block.begin(), block.end(), 'a'), static_cast<long>(block.size()));
}

TEST(Processes, AProcessThatIsGoneCannotBeTrimmed) {
    pid_t gone = 0;
    {
        // The Child is destroyed at the end of this block, so gone names a process that no longer
        // runs.
        Child child(RECORD_START, {});
        gone = child.Pid();
    }
    EXPECT_FALSE(platform::EmptyWorkingSet(gone));
}

// Ended at once (SIGKILL) or asked to end (SIGTERM, which this child does not handle): either
// way it is gone after the wait, with the signal sent.
TEST(Processes, AProcessTerminatedOrAskedToEndIsGoneAfterTheWait) {
    struct Case {
        const char* name;
        bool (*end)(pid_t);
        int signal;
    };
    for (const Case c : {Case{"terminated", platform::TerminateProcess, SIGKILL},
                         Case{"asked to end", platform::AskProcessToEnd, SIGTERM}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string data = dir / "data";
        WriteFile(data, std::string(4096, 'x'));
        Child child(HOLD_MEMORY, {data});
        ASSERT_EQ(child.ReadLine().rfind("ready", 0), 0u);
        // A 50 ms wait that times out shows the child is still alive before it is ended.
        EXPECT_FALSE(platform::WaitForProcessExit(child.Pid(), 50));
        EXPECT_TRUE(c.end(child.Pid()));
        EXPECT_TRUE(platform::WaitForProcessExit(child.Pid(), 5000));
        siginfo_t end;
        ASSERT_TRUE(child.End(end));
        // si_status holds the signal that ended the child, so each case checks its own signal.
        EXPECT_EQ(end.si_status, c.signal);
    }
}

TEST(Processes, AProcessThatIsGoneCannotBeTerminatedOrAsked) {
    pid_t gone = 0;
    {
        Child child(RECORD_START, {});
        gone = child.Pid();
    }
    EXPECT_FALSE(platform::TerminateProcess(gone));
    EXPECT_FALSE(platform::AskProcessToEnd(gone));
    // Waiting on a process that is already gone succeeds at once, even with a timeout of zero.
    EXPECT_TRUE(platform::WaitForProcessExit(gone, 0));
}

} // namespace
