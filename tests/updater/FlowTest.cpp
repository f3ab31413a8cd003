#include "UpdaterFixture.h"
#include "support/Child.h"

#include "net/TestServers.h"
#include "platform/Processes.h"
#include "updater/UpdateLock.h"
#include "vcl/DateUtils.h"
#include "vcl/SysUtils.h"
#include "zip/ZAExcept.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>

using namespace testsupport;

namespace {

constexpr int kFileYear = 2020, kFileMonth = 3, kFileDay = 15;

std::string ShortDate(int year, int month, int day) {
    return vcl::DateToStr(vcl::EncodeDate(year, month, day));
}

void RunCommand(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A stand-in main program: a script that notes, next to itself, which release started.
void WriteProgram(const std::string& path, const std::string& release) {
    WriteFile(path, "#!/bin/sh\necho " + release + " > \"$(dirname \"$0\")/started.txt\"\n");
    ::chmod(path.c_str(), 0755);
}

// Sets a file's last write to noon of a local date.
void SetFileDate(const std::string& path, int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Flow : public UpdaterTest {
protected:
    static void SetUpTestSuite() {
        server_ = new nettest::ServerProcess(nettest::ScriptPath("http_server.py"), Log(),
                                             {Routes(), "release=127.0.0.1:0"});
        port_ = QJsonDocument::fromJson(QByteArray::fromStdString(server_->FirstLine()))
                    .object()["release"]
                    .toInt();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // A stand-in for the running main program under that name, one the flow may stop.
    std::unique_ptr<Child> RunningMainProgram(const TempDir& dir,
                                              const std::string& name = "Kestrova.exe") {
        const std::string running = dir / name;
        std::filesystem::copy_file(HOLD_MEMORY, running);
        WriteFile(dir / "data", std::string(4096, 'x'));
        auto child = std::make_unique<Child>(running, std::vector<std::string>{dir / "data"});
        Adopt(child->Pid());
        EXPECT_EQ(child->ReadLine().rfind("ready", 0), 0u);
        return child;
    }

    void SetUp() override {
        std::ofstream(Log(), std::ios::trunc).close();
        Start("127.0.0.1:" + std::to_string(port_));
        form->IdHTTP1->ReadTimeout = 3000;
        WriteProgram(Exe(), "old");
        SetFileDate(Exe(), kFileYear, kFileMonth, kFileDay);
        Serve(ShortDate(kFileYear, kFileMonth, kFileDay + 1) + "\r\n", "");
    }

    static std::string Log() { return nettest::LogPath("updater-http.log"); }
    static std::string Routes() { return nettest::LogPath("updater-routes.json"); }
    std::string Exe() const { return Installation() + "/Kestrova.exe"; }
    std::string Started() const { return Installation() + "/started.txt"; }
    // The started program's line, once it is written whole: its shell creates the file
    // before it writes, so the file's existence alone says nothing yet of what it holds.
    bool WaitForStart() const {
        return WaitFor([&] {
            const std::string line = ReadFile(Started());
            return !line.empty() && line.back() == '\n';
        });
    }

    // The version page's body and the archive's answer (a JSON object).
    void Serve(const std::string& page, const std::string& archiveAnswer) {
        QJsonObject release;
        release["/kestrova/update.html"] = QJsonObject{{"body", QString::fromStdString(page)}};
        if (!archiveAnswer.empty())
            release["/rv/Kestrova.zip"] =
                QJsonDocument::fromJson(QByteArray::fromStdString(archiveAnswer)).object();
        else
            release["/rv/Kestrova.zip"] = QJsonObject{{"status", 404}, {"body", "missing"}};
        const std::string temporary = Routes() + ".new";
        std::ofstream(temporary, std::ios::trunc)
            << QJsonDocument(QJsonObject{{"release", release}}).toJson().toStdString();
        std::rename(temporary.c_str(), Routes().c_str());
    }
    // A newer release whose archive comes as this answer of the routes file.
    void ServeAnswer(const std::string& archiveAnswer) {
        Serve(ShortDate(kFileYear, kFileMonth, kFileDay + 1) + "\r\n", archiveAnswer);
    }
    void ServeArchive(const std::string& archive, long limit = -1) {
        QJsonObject answer{{"file", QString::fromStdString(archive)}};
        if (limit >= 0) {
            answer["limit"] = static_cast<double>(limit);
            answer["action"] = "cut";
        }
        ServeAnswer(QJsonDocument(answer).toJson().toStdString());
    }

    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& entry : nettest::ReadLog(Log()))
            paths.push_back(entry["path"].toString().toStdString());
        return paths;
    }
    bool AskedForTheArchive() const {
        const auto paths = Paths();
        return std::find(paths.begin(), paths.end(), "/rv/Kestrova.zip") != paths.end();
    }
    // The version page's answer as a JSON object; the archive is not served.
    void ServePageAnswer(const std::string& answer) {
        const std::string routes = "{\"release\": {\"/kestrova/update.html\": " + answer + "}}";
        std::ofstream(Routes() + ".new", std::ios::trunc) << routes;
        std::rename((Routes() + ".new").c_str(), Routes().c_str());
    }
    // Where the central directory of an archive without comment begins: 16 bytes into its
    // end record.
    static long DirectoryOffset(const std::string& bytes) {
        const std::string end = bytes.substr(bytes.size() - 22);
        return static_cast<unsigned char>(end[16]) | static_cast<unsigned char>(end[17]) << 8 |
               static_cast<unsigned char>(end[18]) << 16;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& d : dialogs->shown)
            texts.push_back(d.text);
        return texts;
    }

    // A release made by Info-ZIP zip from a folder: the new main program, a file in a
    // subfolder, and whatever the test adds there first.
    std::string MakeRelease(const std::function<void(const std::string&)>& extra = {},
                            const std::string& zipOptions = "") {
        const std::string source = root / "release";
        vcl::ForceDirectories(source + "/docs");
        WriteProgram(source + "/Kestrova.exe", "new");
        WriteFile(source + "/docs/lisezmoi.txt", "nouvelle version\n");
        if (extra)
            extra(source);
        const std::string archive = root / "Kestrova-release.zip";
        RunCommand("cd '" + source + "' && zip -q -r " + zipOptions + " '" + archive + "' .");
        return archive;
    }

    // Runs a Python script (Debian's python3, with zipfile) on one argument.
    void Python(const std::string& script, const std::string& argument) {
        const std::string file = root / "script.py";
        WriteFile(file, script);
        RunCommand("/usr/bin/python3 '" + file + "' '" + argument + "'");
    }

    static nettest::ServerProcess* server_;
    static int port_;
};

nettest::ServerProcess* Flow::server_ = nullptr;
int Flow::port_ = 0;

const std::string kNoNewVersion = "Aucune nouvelle version de Kestrova\r"
                                  "n'est disponible sur internet.";
const std::string kInstalled = "La mise à jour de Kestrova est terminée et installée.\r\n"
                               "Kestrova à été redémarré automatiquement.";
// The status line after every ending that installed nothing.
const std::string kNotInstalled = "La mise à jour de Kestrova n'a pas été installée :\r"
                                  "la version en place est conservée.";
const std::string kRefused = "La mise à jour de Kestrova n'a pas été installée :\r";

// Every path below a folder with its mode and size, in order.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(e.path().string() + " " + std::to_string(Mode(e.path())) + " " +
                        std::to_string(e.is_directory() ? 0 : e.file_size()));
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST_F(Flow, NoUpdateUnlessTheReleaseIsStrictlyLater) {
    struct Case {
        const char* name;
        std::string page;
    } cases[] = {
        {"same date", ShortDate(kFileYear, kFileMonth, kFileDay) + "\r\n"},
        {"earlier date", ShortDate(kFileYear, kFileMonth, kFileDay - 1) + "\nsuite\n"},
        {"empty page", ""},
        {"no answer", "0\r\n"},
        {"empty first line", "\r\n" + ShortDate(kFileYear + 1, 1, 1)},
    };
    for (const Case& c : cases) {
        Serve(c.page, "");
        form->BitBtn1->Click();
        EXPECT_EQ(form->Label1->Caption(), kNoNewVersion) << c.name;
        EXPECT_TRUE(form->BitBtn1->Enabled()) << c.name;
        EXPECT_TRUE(dialogs->shown.empty()) << c.name;
        EXPECT_FALSE(AskedForTheArchive()) << c.name;
        EXPECT_NE(ReadFile(Exe()).find("old"), std::string::npos) << c.name;
    }
    // Each click asked the version page again.
    EXPECT_EQ(Paths().size(), std::size(cases));
    EXPECT_FALSE(Exists(form->CheminZip));
}

TEST_F(Flow, OnlyTheFirstLineCountsAndTheTimeOfDayOfTheFileDoesNot) {
    Serve(ShortDate(kFileYear, kFileMonth, kFileDay) + "\r\n" + ShortDate(kFileYear + 5, 1, 1) +
              "\r\n",
          "");
    form->BitBtn1->Click();
    EXPECT_EQ(form->DateWeb, vcl::EncodeDate(kFileYear, kFileMonth, kFileDay));
    EXPECT_EQ(form->DateExe, vcl::EncodeDate(kFileYear, kFileMonth, kFileDay));
    EXPECT_EQ(form->Label3->Caption(), ShortDate(kFileYear, kFileMonth, kFileDay));
    EXPECT_EQ(form->Memo1->Lines().Count(), 2);
    EXPECT_EQ(form->Label1->Caption(), kNoNewVersion);
}

const std::string kCheckFailed = "La recherche d'une nouvelle version de Kestrova a échoué :\r";

// A version page that cannot be had says that the check failed and why, never that there is
// nothing new; the button answers again and nothing is stopped. A page far longer than any
// real one, or one dripped so slowly that the idle limit never trips, is no answer either:
// the program neither holds it nor waits on it.
TEST_F(Flow, AVersionPageThatCannotBeHadSaysTheCheckFailed) {
    TempDir runDir;
    auto child = RunningMainProgram(runDir);
    struct Case {
        const char* name;
        std::string host;
        const char* answer;
        std::string cause;
    } cases[] = {
        {"not found", "", R"({"status": 404, "body": "absente"})",
         "le serveur a répondu « HTTP/1.1 404 Not Found »."},
        {"HTTP error", "", R"({"status": 500, "body": "panne"})",
         "le serveur a répondu « HTTP/1.1 500 Internal Server Error »."},
        {"redirect", "", R"({"status": 302, "headers": [["Location", "/ailleurs"]]})",
         "le serveur a répondu « HTTP/1.1 302 Found »."},
        {"server down", "127.0.0.1:" + std::to_string(nettest::RefusedPort()), nullptr,
         "le serveur a refusé la connexion."},
        {"stalled", "", R"({"action": "stall"})",
         "le serveur a cessé de répondre avant la fin du délai d'attente."},
        {"dripped", "", R"({"action": "drip", "body": "15/03/2099\r\n", "interval_ms": 300})",
         "le serveur a cessé de répondre avant la fin du délai d'attente."},
        {"oversized", "", R"({"action": "big"})", "la réponse du serveur est trop longue."},
        {"endless", "", R"({"action": "endless"})", "la réponse du serveur est trop longue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.host.empty() ? "127.0.0.1:" + std::to_string(port_) : c.host);
        form->IdHTTP1->ReadTimeout = 1500;
        form->IdHTTP1->AnswerDeadline = 1500;
        if (c.answer)
            ServePageAnswer(c.answer);
        form->BitBtn1->Click();
        EXPECT_EQ(form->Label1->Caption(), kCheckFailed + c.cause);
        EXPECT_TRUE(form->BitBtn1->Enabled());
        EXPECT_EQ(form->DateWeb, 0);
        EXPECT_TRUE(dialogs->shown.empty());
        EXPECT_EQ(form->Memo1->Lines().Count(), 0);
    }
    EXPECT_FALSE(AskedForTheArchive());
    EXPECT_FALSE(platform::WaitForProcessExit(child->Pid(), 0));
}

// While the version page is awaited the status says that a check runs; once it is read, the
// check no longer runs.
TEST_F(Flow, TheStatusSaysThatTheCheckRuns) {
    std::vector<std::string> during;
    form->IdHTTP1->OnWorkBegin = [&](vcl::TObject*, net::TWorkMode, std::int64_t) {
        during.push_back(form->Label1->Caption());
    };
    Serve(ShortDate(kFileYear, kFileMonth, kFileDay) + "\r\n", "");
    form->BitBtn1->Click();
    EXPECT_EQ(during, std::vector<std::string>{"Recherche d'une nouvelle version de Kestrova "
                                               "en cours..."});
    EXPECT_EQ(form->Label1->Caption(), kNoNewVersion);
}

TEST_F(Flow, AFirstLineThatIsNoDateEndsInTheErrorBoxBeforeAnythingIsStopped) {
    TempDir runDir;
    auto child = RunningMainProgram(runDir);

    Serve("<html>maintenance</html>\r\n", "");
    form->BitBtn1->Click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].caption, "Mise à jour");
    EXPECT_EQ(dialogs->shown[0].icon, vcl::TDialogIcon::Stop);
    EXPECT_EQ(dialogs->shown[0].text, "'<html>maintenance</html>' n'est pas une date correcte.");
    // The button answers again, as after every ending but a missing main program.
    EXPECT_TRUE(form->BitBtn1->Enabled());
    EXPECT_FALSE(AskedForTheArchive());
    EXPECT_FALSE(platform::WaitForProcessExit(child->Pid(), 100));
}

TEST_F(Flow, AMissingMainProgramIsReportedAndNothingIsAsked) {
    std::filesystem::remove(Exe());
    form->BitBtn1->Click();
    EXPECT_EQ(form->Label1->Caption(), "La mise à jour, ne trouve pas le fichier d'origine\r"
                                       "Kestrova.exe sur votre ordinateur.");
    EXPECT_FALSE(form->BitBtn1->Enabled());
    EXPECT_TRUE(Paths().empty());
}

TEST_F(Flow, EveryMainProgramOfTheUserIsStoppedWhateverItsLetterCase) {
    TempDir runDir;
    WriteFile(runDir / "data", std::string(4096, 'x'));
    auto program = [&](const std::string& name) {
        vcl::CreateDir(runDir / name.substr(0, name.find('/')));
        std::filesystem::copy_file(HOLD_MEMORY, runDir / name);
        return runDir / name;
    };
    Child other(program("a/Kestrova.exe.old"), {runDir / "data"});
    auto shouted = std::make_unique<Child>(program("b/KESTROVA.EXE"),
                                           std::vector<std::string>{runDir / "data"});
    auto second = std::make_unique<Child>(program("c/kestrova.exe"),
                                          std::vector<std::string>{runDir / "data"});
    for (Child* c : {&other, shouted.get(), second.get()}) {
        Adopt(c->Pid());
        ASSERT_EQ(c->ReadLine().rfind("ready", 0), 0u);
    }
    // Both namesakes at once: the one left running would go on beside the new release.
    EXPECT_TRUE(updater::TerminerProcessus("Kestrova.exe", OwnProcesses()));
    EXPECT_TRUE(platform::WaitForProcessExit(shouted->Pid(), 0));
    EXPECT_TRUE(platform::WaitForProcessExit(second->Pid(), 0));
    EXPECT_FALSE(platform::WaitForProcessExit(other.Pid(), 0));
    shouted.reset(); // reaped, or their remains would still be listed under their names
    second.reset();
    // None left is no failure: there is nothing to stop.
    EXPECT_TRUE(updater::TerminerProcessus("Kestrova.exe", OwnProcesses()));
    EXPECT_FALSE(platform::WaitForProcessExit(other.Pid(), 0));
}

// The main program is asked to end first, so that it saves what the user left unsaved; only
// one that has not ended when its time is up is killed. The stand-in ends when asked; one
// that does not is stood for by a question that never reaches it.
TEST_F(Flow, TheMainProgramIsAskedToEndAndKilledOnlyWhenItDoesNot) {
    struct Case {
        const char* name;
        bool ends; // ends when asked
    };
    for (const Case& c : {Case{"ends when asked", true}, Case{"does not", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps;
        stopper.Ask = [&](pid_t pid) {
            steps.push_back("ask");
            return !c.ends || platform::AskProcessToEnd(pid);
        };
        stopper.Terminate = [&](pid_t pid) {
            steps.push_back("kill");
            return platform::TerminateProcess(pid);
        };
        stopper.SaveWaitMs = c.ends ? 30000 : 300;
        Start("127.0.0.1:" + std::to_string(port_));
        form->IdHTTP1->ReadTimeout = 3000;
        dialogs->shown.clear();
        std::filesystem::remove(Started());
        WriteProgram(Exe(), "old");
        SetFileDate(Exe(), kFileYear, kFileMonth, kFileDay);
        TempDir runDir;
        auto running = RunningMainProgram(runDir);
        ServeArchive(MakeRelease());

        form->BitBtn1->Click();
        const std::vector<std::string> expected =
            c.ends ? std::vector<std::string>{"ask"} : std::vector<std::string>{"ask", "kill"};
        EXPECT_EQ(steps, expected);
        siginfo_t end;
        ASSERT_TRUE(running->End(end));
        EXPECT_EQ(end.si_code, CLD_KILLED);
        EXPECT_EQ(end.si_status, c.ends ? SIGTERM : SIGKILL);
        EXPECT_EQ(Texts(), std::vector<std::string>{kInstalled});
        EXPECT_TRUE(WaitForStart());
        EXPECT_EQ(ReadFile(Started()), "new\n");
    }
}

TEST_F(Flow, TwoRunningMainProgramsAreBothStoppedBeforeTheInstall) {
    TempDir one, two;
    auto first = RunningMainProgram(one);
    auto second = RunningMainProgram(two, "KESTROVA.EXE");
    ServeArchive(MakeRelease());
    form->BitBtn1->Click();
    EXPECT_TRUE(platform::WaitForProcessExit(first->Pid(), 0));
    EXPECT_TRUE(platform::WaitForProcessExit(second->Pid(), 0));
    EXPECT_EQ(Texts(), std::vector<std::string>{kInstalled});
    EXPECT_TRUE(WaitForStart());
    EXPECT_EQ(ReadFile(Started()), "new\n");
    // Both ran from other installations: each runs again from its own program file.
    EXPECT_TRUE(WaitFor([&] {
        return ReadFile(one / "restarted.txt") == "restarted\n" &&
               ReadFile(two / "restarted.txt") == "restarted\n";
    }));
}

// Another user's Kestrova runs as that user's program: the updater has no business with it.
// The helper runs under the user "nobody", which takes root to start.
TEST_F(Flow, AnotherUsersMainProgramIsLeftRunning) {
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "starting a program as another user takes root and setpriv";
    // A folder every user may enter, for the other user's program.
    char shared[] = "/tmp/kestrova-other-XXXXXX";
    ASSERT_NE(::mkdtemp(shared), nullptr);
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{shared};
    ::chmod(shared, 0755);
    const std::string theirs = std::string(shared) + "/Kestrova.exe";
    std::filesystem::copy_file(HOLD_MEMORY, theirs);
    WriteFile(std::string(shared) + "/data", std::string(4096, 'x'));
    ::chmod((std::string(shared) + "/data").c_str(), 0644);
    // Started first, so that it comes first in the process list as well.
    Child other("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", theirs,
                                     std::string(shared) + "/data"});
    Adopt(other.Pid());
    ASSERT_EQ(other.ReadLine().rfind("ready", 0), 0u);
    TempDir runDir;
    auto mine = RunningMainProgram(runDir);
    ServeArchive(MakeRelease());

    form->BitBtn1->Click();
    EXPECT_FALSE(platform::WaitForProcessExit(other.Pid(), 0)) << "the other user's program";
    EXPECT_TRUE(platform::WaitForProcessExit(mine->Pid(), 0));
    EXPECT_EQ(Texts(), std::vector<std::string>{kInstalled});
    EXPECT_TRUE(WaitForStart());
    EXPECT_EQ(ReadFile(Started()), "new\n");
}

TEST_F(Flow, AMainProgramThatCannotBeStoppedLeavesEverythingAsItWas) {
    struct Case {
        const char* name;
        bool refused; // the end is refused; else the process is told to end and stays
    };
    for (const Case& c : {Case{"refused", true}, Case{"does not end", false}}) {
        SCOPED_TRACE(c.name);
        // Neither the question nor the kill reaches it.
        stopper.Ask = [&c](pid_t) { return !c.refused; };
        stopper.Terminate = [&c](pid_t) { return !c.refused; };
        stopper.SaveWaitMs = 200;
        stopper.ExitWaitMs = 200;
        Start("127.0.0.1:" + std::to_string(port_));
        dialogs->shown.clear();
        TempDir runDir;
        auto running = RunningMainProgram(runDir);
        ServeArchive(MakeRelease());

        form->BitBtn1->Click();
        EXPECT_EQ(Texts(), (std::vector<std::string>{"La mise à jour de Kestrova n'a pas été "
                                                     "installée :\rKestrova n'a pas pu être "
                                                     "arrêté."}));
        EXPECT_FALSE(platform::WaitForProcessExit(running->Pid(), 0));
        EXPECT_EQ(ReadFile(Exe()), "#!/bin/sh\necho old > \"$(dirname \"$0\")/started.txt\"\n");
        EXPECT_FALSE(Exists(Installation() + "/docs"));
        EXPECT_FALSE(Exists(Started())) << "nothing was started beside it";
        EXPECT_FALSE(Exists(form->CheminZip));
        EXPECT_FALSE(Exists(Installation() + "/.tamrel-staging"));
        EXPECT_EQ(form->Label1->Caption(), kNotInstalled);
        EXPECT_TRUE(form->BitBtn1->Enabled());
        EXPECT_FALSE(app->Terminated());
    }
}

// Two of the user's Kestrova run and one cannot be stopped: nothing is installed, and the one
// that was stopped runs again, from its own program file, instead of being left dead.
TEST_F(Flow, AMainProgramStoppedBesideOneThatCannotBeIsStartedAgain) {
    TempDir frozenDir, otherDir;
    auto frozen = RunningMainProgram(frozenDir);
    auto other = RunningMainProgram(otherDir);
    const pid_t refused = frozen->Pid();
    stopper.Ask = [refused](pid_t pid) { return pid != refused && platform::AskProcessToEnd(pid); };
    stopper.Terminate = [refused](pid_t pid) {
        return pid != refused && platform::TerminateProcess(pid);
    };
    stopper.ExitWaitMs = 2000;
    Start("127.0.0.1:" + std::to_string(port_));
    ServeArchive(MakeRelease());

    form->BitBtn1->Click();
    EXPECT_EQ(Texts(), (std::vector<std::string>{kRefused + "Kestrova n'a pas pu être arrêté.\r"
                                                            "Kestrova a été redémarré."}));
    EXPECT_FALSE(platform::WaitForProcessExit(frozen->Pid(), 0));
    EXPECT_TRUE(platform::WaitForProcessExit(other->Pid(), 0));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(otherDir / "restarted.txt") == "restarted\n"; }))
        << "the stopped one is dead";
    EXPECT_FALSE(Exists(frozenDir / "restarted.txt"));
    EXPECT_EQ(ReadFile(Exe()), "#!/bin/sh\necho old > \"$(dirname \"$0\")/started.txt\"\n");
    EXPECT_FALSE(Exists(Installation() + "/docs"));
    EXPECT_FALSE(Exists(Installation() + "/.tamrel-staging"));
    EXPECT_EQ(form->Label1->Caption(), kNotInstalled);
    EXPECT_TRUE(form->BitBtn1->Enabled());
}

TEST_F(Flow, AnArchiveFileThatCannotBeMadeEndsInTheErrorBoxWithTheMainProgramRunning) {
    TempDir runDir;
    auto child = RunningMainProgram(runDir);
    vcl::CreateDir(form->CheminZip); // a folder where the archive should go

    form->BitBtn1->Click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].icon, vcl::TDialogIcon::Stop);
    EXPECT_EQ(dialogs->shown[0].text,
              "Impossible de créer le fichier \"" + form->CheminZip + "\". Is a directory.");
    EXPECT_EQ(form->Label1->Caption(), kNotInstalled);
    EXPECT_TRUE(form->BitBtn1->Enabled());
    EXPECT_FALSE(AskedForTheArchive());
    EXPECT_FALSE(platform::WaitForProcessExit(child->Pid(), 0));
}

TEST_F(Flow, TheDownloadMovesTheProgressBarAndWritesTheWholeArchive) {
    // 5 MB that do not compress, stored as they are.
    std::mt19937 random(7);
    std::string noise(5 * 1024 * 1024, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string archive =
        MakeRelease([&](const std::string& source) { WriteFile(source + "/donnees.bin", noise); });
    const std::string expected = ReadFile(archive);
    ServeArchive(archive);

    std::vector<std::pair<int, int>> begins; // (maximum, position) after each begin
    std::vector<int> positions;
    std::vector<int> ends;
    std::string downloaded;
    auto begin = form->IdHTTP1->OnWorkBegin;
    auto work = form->IdHTTP1->OnWork;
    auto end = form->IdHTTP1->OnWorkEnd;
    form->IdHTTP1->OnWorkBegin = [&](vcl::TObject* s, net::TWorkMode m, std::int64_t max) {
        begin(s, m, max);
        begins.emplace_back(form->ProgressBar->Max(), form->ProgressBar->Position());
    };
    form->IdHTTP1->OnWork = [&](vcl::TObject* s, net::TWorkMode m, std::int64_t count) {
        work(s, m, count);
        positions.push_back(form->ProgressBar->Position());
    };
    form->IdHTTP1->OnWorkEnd = [&](vcl::TObject* s, net::TWorkMode m) {
        end(s, m);
        ends.push_back(form->ProgressBar->Position());
        if (form->Label1->Caption() == "Téléchargement des mises à jour Kestrova.")
            downloaded = ReadFile(form->CheminZip);
    };

    form->BitBtn1->Click();
    ASSERT_EQ(begins.size(), 2u); // the version page, then the archive
    EXPECT_EQ(begins[1].first, static_cast<int>(expected.size()));
    EXPECT_EQ(begins[1].second, 0);
    EXPECT_TRUE(std::is_sorted(positions.begin() + 1, positions.end()));
    EXPECT_GT(positions.size(), 10u);
    EXPECT_EQ(positions.back(), static_cast<int>(expected.size()));
    EXPECT_EQ(ends, (std::vector<int>{0, 0}));
    EXPECT_TRUE(downloaded == expected) << downloaded.size() << " bytes of " << expected.size();
}

TEST_F(Flow, ANewerReleaseReplacesAndRestartsTheMainProgram) {
    TempDir runDir;
    auto child = RunningMainProgram(runDir, "KESTROVA.EXE");
    ServeArchive(MakeRelease());

    form->BitBtn1->Click();
    EXPECT_TRUE(platform::WaitForProcessExit(child->Pid(), 0));
    EXPECT_EQ(Texts(), std::vector<std::string>{kInstalled});
    EXPECT_EQ(dialogs->shown[0].caption, "Mise à jour");
    // Above the restarted main program's window, which may open after it.
    EXPECT_TRUE(dialogs->shown[0].topmost);
    EXPECT_TRUE(WaitForStart());
    EXPECT_EQ(ReadFile(Started()), "new\n");
    EXPECT_EQ(ReadFile(Installation() + "/docs/lisezmoi.txt"), "nouvelle version\n");
    EXPECT_FALSE(Exists(form->CheminZip));
    EXPECT_FALSE(Exists(Installation() + "/.tamrel-staging"));
    EXPECT_EQ(form->Label1->Caption(), "Mise à jour de Kestrova terminée.");
    EXPECT_TRUE(form->BitBtn1->Enabled());
    EXPECT_TRUE(app->Terminated());
}

TEST_F(Flow, AProgramReplacedFromAnArchiveWithoutUnixModesStaysExecutable) {
    const std::string archive = root / "windows.zip";
    Python("import sys, zipfile\n"
           "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
           "i = zipfile.ZipInfo('Kestrova.exe', (2020, 4, 1, 12, 0, 0))\n"
           "i.create_system = 0\n"
           "i.external_attr = 0x20\n"
           "z.writestr(i, '#!/bin/sh\\necho windows > \"$(dirname \"$0\")/started.txt\"\\n')\n"
           "z.close()\n",
           archive);
    ServeArchive(archive);
    form->BitBtn1->Click();
    EXPECT_EQ(Mode(Exe()) & 0111, 0111u);
    EXPECT_TRUE(WaitForStart());
    EXPECT_EQ(ReadFile(Started()), "windows\n");
}

// Every release that is not whole and intact is refused before the main program is
// stopped and before anything is extracted: the box the user sees, the old installation
// untouched, the main program still running, no archive left and the button usable.
TEST_F(Flow, AReleaseThatIsNotWholeAndIntactIsRefusedWithTheMainProgramRunning) {
    const std::string sound = MakeRelease(
        [](const std::string& source) {
            WriteFile(source + "/docs/notes.txt", std::string(3000, 'n') + "\n");
        },
        "-0");
    const std::string bytes = ReadFile(sound);
    const long directory = DirectoryOffset(bytes);
    // Served whole with its true length, but cut before its central directory.
    const std::string truncated = root / "truncated.zip";
    WriteFile(truncated, bytes.substr(0, static_cast<std::size_t>(directory)));
    // A byte of a stored entry's data changed: its CRC no longer matches.
    const std::string flipped = root / "flipped.zip";
    std::string damaged = bytes;
    damaged[damaged.find(std::string(3000, 'n')) + 1500] = 'N';
    WriteFile(flipped, damaged);
    // Entries that need a password: the test cannot read them, so they are no sound release.
    const std::string locked = root / "locked.zip";
    RunCommand("cd '" + root / "release" + "' && zip -q -r -P secret '" + locked + "' .");
    // The engine's own words, in the standard error box that ends them with a full stop.
    const std::string crcText =
        zip::EZAException(zip::zeBadEntryData, form->ZipArchiver1).Message() + ".";
    const std::string damagedText =
        zip::EZAException(zip::zeArchiveDamaged, form->ZipArchiver1).Message() + ".";

    struct Case {
        const char* name;
        std::function<void()> serve;
        std::string box;
        vcl::TDialogIcon icon;
    };
    const Case cases[] = {
        {"not found", [&] { Serve(ShortDate(kFileYear, kFileMonth, kFileDay + 1) + "\r\n", ""); },
         "Erreur durant le téléchargement : HTTP/1.1 404 Not Found", vcl::TDialogIcon::None},
        {"cut with a longer length announced", [&] { ServeArchive(sound, directory); },
         "Erreur durant le téléchargement : Connection Closed Gracefully.", vcl::TDialogIcon::None},
        {"cut with a length beyond 64 bits announced",
         [&] {
             ServeAnswer(R"({"action": "cut", "body": "PK", "length": "9223372036854775808"})");
         },
         "Erreur durant le téléchargement : Response too large.", vcl::TDialogIcon::None},
        {"a status line without a code",
         [&] { ServeAnswer(R"({"action": "raw", "body": "HTTP/1.1 OK\r\n\r\nPK"})"); },
         "Erreur durant le téléchargement : Malformed answer from the server.",
         vcl::TDialogIcon::None},
        {"truncated, served whole", [&] { ServeArchive(truncated); }, damagedText,
         vcl::TDialogIcon::Stop},
        {"an entry failing its CRC", [&] { ServeArchive(flipped); }, crcText,
         vcl::TDialogIcon::Stop},
        {"entries behind a password", [&] { ServeArchive(locked); }, crcText,
         vcl::TDialogIcon::Stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runDir;
        auto child = RunningMainProgram(runDir);
        Start("127.0.0.1:" + std::to_string(port_));
        form->IdHTTP1->ReadTimeout = 3000;
        dialogs->shown.clear();
        c.serve();
        form->BitBtn1->Click();
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].text, c.box);
        EXPECT_EQ(dialogs->shown[0].icon, c.icon);
        EXPECT_EQ(dialogs->shown[0].caption, "Mise à jour");
        EXPECT_TRUE(AskedForTheArchive());
        EXPECT_FALSE(platform::WaitForProcessExit(child->Pid(), 0)) << "the watcher was stopped";
        EXPECT_EQ(ReadFile(Exe()), "#!/bin/sh\necho old > \"$(dirname \"$0\")/started.txt\"\n");
        EXPECT_FALSE(Exists(Installation() + "/docs"));
        EXPECT_FALSE(Exists(form->CheminZip));
        EXPECT_TRUE(form->BitBtn1->Enabled());
        EXPECT_FALSE(app->Terminated());
        std::ofstream(Log(), std::ios::trunc).close();
    }
}

TEST_F(Flow, AnArchiveCutBeforeItsDirectoryIsNeitherRebuiltNorInstalled) {
    TempDir runDir;
    auto child = RunningMainProgram(runDir);
    const std::string archive = MakeRelease();
    ServeArchive(archive, DirectoryOffset(ReadFile(archive)));

    form->BitBtn1->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "Erreur durant le téléchargement : Connection Closed Gracefully."});
    EXPECT_FALSE(platform::WaitForProcessExit(child->Pid(), 0));
    EXPECT_NE(ReadFile(Exe()).find("old"), std::string::npos);
    EXPECT_FALSE(Exists(Installation() + "/docs/lisezmoi.txt"));
    EXPECT_FALSE(Exists(form->CheminZip));
    EXPECT_TRUE(form->BitBtn1->Enabled());
}

// A release that cannot be installed whole is not installed at all, and the main program is
// never stopped for it: each is extracted beside the installation first, with its failures
// answered by the updater (no prompt of the engine's), and checked against the installed
// files before anything moves.
TEST_F(Flow, AReleaseThatCannotBeInstalledWholeLeavesTheInstallationAsItWas) {
    const std::string withEscape = root / "escape.zip";
    Python("import sys, zipfile\n"
           "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
           "z.writestr('Kestrova.exe', '#!/bin/sh\\n')\n"
           "z.writestr('../../bin/evil.txt', 'dehors')\n"
           "z.writestr('docs/lisezmoi.txt', 'nouvelle version')\n"
           "z.close()\n",
           withEscape);
    const std::string nested = root / "nested.zip";
    Python("import sys, zipfile\n"
           "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
           "z.writestr('bin/Kestrova.exe', '#!/bin/sh\\n')\n"
           "z.writestr('docs/lisezmoi.txt', 'nouvelle version')\n"
           "z.close()\n",
           nested);
    struct Case {
        const char* name;
        std::string archive;
        std::function<void()> before; // the installation as the case finds it
        std::string box;
    };
    const Case cases[] = {
        {"an entry whose name is refused", withEscape, [] {},
         kRefused + "ZipArchiver1: Cannot create file \"../../bin/evil.txt\" - Native error: "
                    "00019"},
        {"a folder where a file of the release goes", MakeRelease(),
         [&] { vcl::ForceDirectories(Installation() + "/docs/lisezmoi.txt"); },
         kRefused + "un dossier occupe la place du fichier " + Installation() +
             "/docs/lisezmoi.txt"},
        {"a file where a folder of the release goes", MakeRelease(),
         [&] { WriteFile(Installation() + "/docs", "mes notes\n"); },
         kRefused + "un fichier occupe la place du dossier " + Installation() + "/docs"},
        {"no Kestrova.exe at its top level", nested, [] {},
         kRefused + "l'archive ne contient pas Kestrova.exe."},
        {"an installation cut short whose replaced file cannot go back", MakeRelease(),
         [&] {
             // A folder of the user's stands where the kept file goes back.
             const std::string staging = Installation() + "/.tamrel-staging/";
             vcl::ForceDirectories(staging + "old/docs");
             WriteFile(staging + "old/docs/lisezmoi.txt", "ancienne version\n");
             WriteFile(staging + "journal",
                       "tamrel-journal 2\nr docs/lisezmoi.txt\ncommit\nundo\n");
             vcl::ForceDirectories(Installation() + "/docs/lisezmoi.txt");
         },
         kRefused +
             "la mise à jour interrompue de Kestrova n'a pas pu être annulée :\r"
             "les fichiers remplacés sont dans " +
             Installation() + "/.tamrel-staging/old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runDir;
        auto child = RunningMainProgram(runDir);
        Start("127.0.0.1:" + std::to_string(port_));
        form->IdHTTP1->ReadTimeout = 3000;
        std::filesystem::remove_all(Installation() + "/docs");
        c.before();
        const std::vector<std::string> installed = Listing(Installation());
        ServeArchive(c.archive);
        dialogs->shown.clear();

        form->BitBtn1->Click();
        EXPECT_EQ(Texts(), std::vector<std::string>{c.box});
        EXPECT_FALSE(platform::WaitForProcessExit(child->Pid(), 0)) << "the watcher was stopped";
        EXPECT_EQ(ReadFile(Exe()), "#!/bin/sh\necho old > \"$(dirname \"$0\")/started.txt\"\n");
        // Every file and folder of the installation as it was, and nothing else: no staging,
        // no archive.
        EXPECT_EQ(Listing(Installation()), installed);
        EXPECT_FALSE(Exists(root / "bin"));
        EXPECT_EQ(form->Label1->Caption(), kNotInstalled);
        EXPECT_TRUE(form->BitBtn1->Enabled());
        EXPECT_FALSE(app->Terminated());
    }
}

// A disk that fills while the release is downloaded or extracted: the box says so in French,
// with no word of a damaged release, and the installed release stays whole with the main
// program running. The program folder is a small file system of its own (mounting one takes
// root; without it the test says it is skipped).
TEST_F(Flow, ADiskThatFillsIsSaidAndLeavesTheInstallationAsItWas) {
    const std::string small = root / "small";
    vcl::CreateDir(small);
    if (::geteuid() != 0 ||
        std::system(("mount -t tmpfs -o size=256k tmpfs '" + small + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mounting a small file system takes root";
    struct Unmount {
        std::string path;
        ~Unmount() { (void)std::system(("umount -l '" + path + "'").c_str()); }
    } unmount{small};
    const std::string full = "il n'y a plus de place sur le disque du dossier du programme.";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> extra; // added to the release
        std::string box;
    };
    const Case cases[] = {
        // A megabyte that compresses to almost nothing: the archive fits, the file does not.
        {"extraction",
         [](const std::string& source) {
             WriteFile(source + "/donnees.txt", std::string(1 << 20, 'z'));
         },
         kRefused + "impossible d'écrire donnees.txt dans " + small + "/ : " + full},
        // Noise does not compress: the archive itself does not fit.
        {"download",
         [](const std::string& source) {
             std::string noise(400 << 10, '\0');
             std::mt19937 random(7);
             for (char& c : noise)
                 c = static_cast<char>(random());
             WriteFile(source + "/donnees.bin", noise);
         },
         "Erreur durant le téléchargement : impossible d'écrire " + small +
             "/Kestrova.zip : " + full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root / "release");
        TempDir runDir;
        auto child = RunningMainProgram(runDir);
        updater::TUpdaterPlace place;
        place.Folder = small;
        place.ReleaseHost = "127.0.0.1:" + std::to_string(port_);
        place.Processes = [this] { return OwnProcesses(); };
        form = app->CreateForm<updater::TForm1>(place);
        form->IdHTTP1->ReadTimeout = 3000;
        WriteProgram(small + "/Kestrova.exe", "old");
        SetFileDate(small + "/Kestrova.exe", kFileYear, kFileMonth, kFileDay);
        ServeArchive(MakeRelease(c.extra));
        dialogs->shown.clear();

        form->BitBtn1->Click();
        EXPECT_EQ(Texts(), std::vector<std::string>{c.box});
        EXPECT_FALSE(platform::WaitForProcessExit(child->Pid(), 0));
        EXPECT_EQ(ReadFile(small + "/Kestrova.exe"),
                  "#!/bin/sh\necho old > \"$(dirname \"$0\")/started.txt\"\n");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(small))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"Kestrova.exe"});
        EXPECT_EQ(form->Label1->Caption(), kNotInstalled);
        EXPECT_TRUE(form->BitBtn1->Enabled());
    }
}

// A rename that fails in the middle of the installation, once the main program is stopped:
// every file moved is put back, the stopped program runs again from its file, and the box
// says why.
TEST_F(Flow, AMoveThatFailsMidwayPutsTheOldReleaseBackAndTheMainProgramRunsAgain) {
    TempDir runDir;
    auto child = RunningMainProgram(runDir);
    WriteFile(Installation() + "/lisezmoi.txt", "ancienne version\n");
    int steps = 0;
    // The third step fails.
    afterStep = [&steps](const char* step, int count) {
        if (std::string(step) == "commit")
            steps = count;
        if (std::string(step) == "commit" && count == 3)
            throw std::runtime_error("le disque a disparu");
    };
    Start("127.0.0.1:" + std::to_string(port_));
    form->IdHTTP1->ReadTimeout = 3000;
    ServeArchive(MakeRelease([](const std::string& source) {
        WriteFile(source + "/lisezmoi.txt", "nouvelle version\n");
    }));

    form->BitBtn1->Click();
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(Texts(), std::vector<std::string>{kRefused + "le disque a disparu\r"
                                                           "Kestrova a été redémarré."});
    EXPECT_TRUE(platform::WaitForProcessExit(child->Pid(), 0));
    EXPECT_TRUE(WaitFor([&] { return ReadFile(runDir / "restarted.txt") == "restarted\n"; }));
    EXPECT_EQ(ReadFile(Exe()), "#!/bin/sh\necho old > \"$(dirname \"$0\")/started.txt\"\n");
    EXPECT_EQ(Mode(Exe()) & 0777, 0755u);
    EXPECT_EQ(ReadFile(Installation() + "/lisezmoi.txt"), "ancienne version\n");
    EXPECT_FALSE(Exists(Installation() + "/docs"));
    EXPECT_FALSE(Exists(Installation() + "/.tamrel-staging"));
    EXPECT_FALSE(Exists(form->CheminZip));
    EXPECT_EQ(form->Label1->Caption(), kNotInstalled);
    EXPECT_TRUE(form->BitBtn1->Enabled());
}

// One update at a time: while another Tamrel updates the same folder, or another folder of the
// same user, the button asks nothing of the server.
TEST_F(Flow, ASecondUpdateWaitsForTheFirst) {
    TempDir runtime, elsewhere;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    for (const std::string& lockedFolder : {Installation(), elsewhere.Path()}) {
        SCOPED_TRACE(lockedFolder);
        TempDir runDir;
        auto child = RunningMainProgram(runDir);
        ServeArchive(MakeRelease());
        std::ofstream(Log(), std::ios::trunc).close();
        dialogs->shown.clear();
        {
            const updater::TUpdateLock other(lockedFolder);
            ASSERT_TRUE(other.Held());
            form->BitBtn1->Click();
        }
        EXPECT_EQ(Texts(), std::vector<std::string>{"Une mise à jour de Kestrova est déjà "
                                                    "en cours."});
        EXPECT_TRUE(Paths().empty());
        EXPECT_FALSE(platform::WaitForProcessExit(child->Pid(), 0));
        EXPECT_TRUE(form->BitBtn1->Enabled());
    }
    // Once the other is done, the update goes through.
    dialogs->shown.clear();
    form->BitBtn1->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{kInstalled});
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(Flow, NothingIsWrittenOutsideTheInstallationFolder) {
    const std::string archive = root / "escape.zip";
    Python("import sys, zipfile\n"
           "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
           "z.writestr('Kestrova.exe', '#!/bin/sh\\n')\n"
           "z.writestr('../escaped.txt', 'dehors')\n"
           "z.writestr('docs/../../escaped2.txt', 'dehors')\n"
           "z.writestr('/tmp/kestrova-escaped-absolute.txt', 'dehors')\n"
           "z.close()\n",
           archive);
    ServeArchive(archive);
    form->BitBtn1->Click();
    EXPECT_FALSE(Exists(root / "escaped.txt"));
    EXPECT_FALSE(Exists(root / "escaped2.txt"));
    EXPECT_FALSE(Exists("/tmp/kestrova-escaped-absolute.txt"));
}

} // namespace
