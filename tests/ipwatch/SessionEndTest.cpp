// The real Kestrova.exe at the end of the session: a logout or a shutdown (SIGTERM, SIGHUP,
// or SIGINT from a terminal) closes it as its close box does, so its settings are saved and
// it ends with status 0. A first start, which has not saved anything yet, shows it.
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

TEST(SessionEnd, KestrovaSavesItsSettingsAndEndsWithStatusZero) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        ConfigHome home;
        char program[] = KESTROVA_EXE;
        char* argv[] = {program, nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
        bool ready = false;
        for (int i = 0; i < 1000 && !ready; ++i) {
            ready = Catches(pid, signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ready) << "the program never took the signal in hand";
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
