// The real Kestrova.exe as a desktop starts and ends it: a second start hands over to the
// first one and ends; a logout or a shutdown (SIGTERM, SIGHUP, or SIGINT from a terminal)
// closes it as its close box does, so its settings are saved and it ends with status 0.
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace testsupport;

namespace {

// Whether the process has a handler of its own for the signal (its "SigCgt" mask).
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

pid_t StartKestrova() {
    char program[] = KESTROVA_EXE;
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Waits until the process has a handler of its own for the signal: it listens for later
// starts before it takes the session's end in hand, and a loaded machine shows the gap.
bool AwaitCatching(pid_t pid, int signal) {
    for (int i = 0; i < 1000; ++i) {
        if (Catches(pid, signal))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits up to timeoutMs for the process to end; its wait status, or -1 when it runs on.
int Ended(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Whether this user's Kestrova listens for later starts on the display.
bool Listening() {
    std::ifstream sockets("/proc/net/unix");
    const char* display = std::getenv("DISPLAY");
    const std::string name =
        "@kestrova-" + std::to_string(::getuid()) + "-" + (display ? display : "");
    for (std::string line; std::getline(sockets, line);)
        if (line.size() >= name.size() &&
            line.compare(line.size() - name.size(), name.size(), name) == 0)
            return true;
    return false;
}

TEST(Program, ASecondStartHandsOverToTheFirstAndEnds) {
    ConfigHome home;
    if (Listening())
        GTEST_SKIP() << "a Kestrova of this user already runs on this display";
    const pid_t first = StartKestrova();
    ASSERT_GT(first, 0);
    bool listening = false;
    for (int i = 0; i < 1000 && !listening; ++i) {
        listening = Listening();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(listening);
    const pid_t second = StartKestrova();
    ASSERT_GT(second, 0);
    const int status = Ended(second, 5000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Ended(first, 200), -1) << "the first one ended";
    EXPECT_TRUE(AwaitCatching(first, SIGTERM));
    ::kill(first, SIGTERM);
    EXPECT_EQ(Ended(first, 5000), 0);
    // Once it is gone, a start is the first again.
    const pid_t again = StartKestrova();
    EXPECT_EQ(Ended(again, 500), -1);
    EXPECT_TRUE(AwaitCatching(again, SIGTERM));
    ::kill(again, SIGTERM);
    EXPECT_EQ(Ended(again, 5000), 0);
}

TEST(SessionEnd, KestrovaSavesItsSettingsAndEndsWithStatusZero) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        ConfigHome home;
        char program[] = KESTROVA_EXE;
        char* argv[] = {program, nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
        EXPECT_TRUE(AwaitCatching(pid, signal)) << "the program never took the signal in hand";
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal: " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The first start's settings: the notice and OVH options ticked, the others not.
        const std::string saved = ReadFile(home.SettingsFile());
        EXPECT_NE(saved.find("qv_email=0"), std::string::npos) << saved;
    }
}

} // namespace
