// Entries of an archive file are decoded ahead of their turn on the other cores, and the files
// of small ones written there. A run over the same bytes read through a stream in memory,
// which is never read ahead, is the reference: with one decoding thread and with a pool of
// them, every event, answer, failure and file must come out the same.
#include "CipherSupport.h"
#include "LoopSupport.h"
#include "zip/ZAExcept.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace zip;
using ziptest::ReadFile;
using ziptest::TempDir;
using ziptest::WriteFile;
namespace fs = std::filesystem;

namespace {

class TAheadArchiver : public ziptest::TLoopArchiver {
public:
    using TLoopArchiver::TLoopArchiver;
    // The same bytes through a stream that is not the archiver's own file.
    void ReadFromMemory(const std::string& archive) {
        auto memory = std::make_unique<vcl::TMemoryStream>();
        memory->LoadFromFile(archive);
        Engine().ReplaceArchiveStream(std::move(memory));
    }
};

// What one run did: its events in order, and the files it left (bytes, mode, time).
struct Outcome {
    std::vector<std::string> events;
    std::map<std::string, std::string> files;
    // The threads this process had at the start of each entry. (A thread just joined may
    // still be listed for a moment on a loaded machine: only the median counts.)
    std::vector<std::size_t> threads;

    std::size_t MedianThreads() {
        std::sort(threads.begin(), threads.end());
        return threads.empty() ? 0 : threads[threads.size() / 2];
    }
};

// A file's bytes in a line that a failed comparison can show.
std::string Digest(const std::string& bytes) {
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(bytes));
}

std::size_t ThreadsNow() {
    const fs::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(fs::begin(tasks), fs::end(tasks)));
}

struct RunCase {
    const char* what;
    // Sets up the archiver's answers for a run; log adds a line to the run's events.
    std::function<void(TAheadArchiver&, std::function<void(std::string)> log)> answers;
    // Files standing in the output folder before the run, each with these bytes; a name
    // ending in "/" is a folder.
    std::vector<std::string> existing = {};
};

// How a run reads the archive: through a stream in memory (never ahead), or from its file with
// the decoding threads given.
enum TReading : int { InMemory = 0, OneThread = 1, Pool = 4 };

struct DecodeAhead : ::testing::Test {
    TempDir dir;
    std::string src = dir / "src";
    std::string archive = dir / "a.zip";

    // Forty small files of every size up to some 300 KB, one empty, one stored of 1.5 MB
    // (read in two steps), one large (decoded in its turn), a folder, one entry encrypted,
    // and one stored entry whose data are damaged.
    void SetUp() override {
        fs::create_directories(src + "/sub/deep");
        for (int i = 0; i < 40; ++i) {
            const std::size_t size = static_cast<std::size_t>(i) * i * 7919 % 300000 + i;
            const std::string name = src + "/sub/f" + std::to_string(i) + ".txt";
            WriteFile(name,
                      i % 3 ? ziptest::CompressibleText(size) : ziptest::RandomBytes(size, i));
            // Modes of every kind an entry brings: a program, a private file, a read-only one.
            const mode_t modes[] = {0644, 0755, 0600, 0444, 0640};
            ::chmod(name.c_str(), modes[i % 5]);
        }
        WriteFile(src + "/empty.txt", "");
        WriteFile(src + "/noise.bin", ziptest::RandomBytes(1500000, 3));
        WriteFile(src + "/big.txt", ziptest::CompressibleText(std::size_t{5} << 20));
        WriteFile(src + "/sub/deep/bad.bin", "damaged " + std::string(5000, 'x'));
        WriteFile(src + "/secret.txt", "under a password");
        ziptest::MakeWithoutImpostors(
            [&] {
                ASSERT_TRUE(ziptest::Run("cd '" + src +
                                         "' && zip -q -r -n .bin ../a.zip sub empty.txt noise.bin "
                                         "big.txt && zip -q -P pw ../a.zip secret.txt"));
            },
            archive, {""});
        std::string bytes = ReadFile(archive);
        const auto at = bytes.find("damaged ");
        ASSERT_NE(at, std::string::npos);
        bytes[at + 100] = 'y';
        WriteFile(archive, bytes);
    }

    // Every entry of zipped into out with a pool; the failures reported (each ignored), as
    // "name code".
    static std::vector<std::string> ExtractWithPool(const std::string& zipped,
                                                    const std::string& out) {
        std::vector<std::string> failures;
        vcl::TComponent owner{nullptr};
        auto* a = vcl::Create<TAheadArchiver>(&owner);
        a->SetFileName(zipped);
        a->OpenArchive();
        a->Engine().ExtractThreads = Pool;
        a->BaseDir = out;
        a->OnProcessFileFailure = [&](vcl::TObject*, const std::string& name, TZAProcessOperation,
                                      std::int32_t native, std::int32_t, const std::string&,
                                      TZAAction& action) {
            failures.push_back(name + " " + std::to_string(native));
            action = fxaIgnore;
        };
        EXPECT_NO_THROW(a->ExtractFiles("*.*", faAllEntries, ""));
        a->CloseArchive();
        return failures;
    }

    Outcome Extract(const RunCase& c, TReading reading) {
        const std::string out = dir / ("out" + std::to_string(reading));
        fs::remove_all(out);
        for (const std::string& name : c.existing) {
            fs::create_directories(fs::path(out + "/" + name).parent_path());
            if (name.ends_with('/'))
                continue;
            WriteFile(out + "/" + name, "was there");
            const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
            ::utimes((out + "/" + name).c_str(), times);
        }
        vcl::TComponent owner{nullptr};
        auto* a = vcl::Create<TAheadArchiver>(&owner);
        a->SetFileName(archive);
        a->OpenArchive();
        if (reading == InMemory)
            a->ReadFromMemory(archive);
        else
            a->Engine().ExtractThreads = reading;
        a->BaseDir = out;
        Outcome outcome;
        auto log = [&](std::string line) { outcome.events.push_back(std::move(line)); };
        a->OnConfirmProcessFile = [&](vcl::TObject*, const std::string& name, TZAProcessOperation,
                                      bool&) { log("confirm " + name); };
        a->OnExtractFile = [&](vcl::TObject*, std::string&, std::uint32_t&, const std::string&) {
            outcome.threads.push_back(ThreadsNow());
        };
        a->OnFileProgress = [&](vcl::TObject*, const std::string& name, double percent,
                                TZAProcessOperation, TZAProgressPhase phase, bool&) {
            char text[64];
            std::snprintf(text, sizeof text, " %.9f %d", percent, static_cast<int>(phase));
            log("file " + name + text);
        };
        a->OnOverallProgress = [&](vcl::TObject*, double percent, TZAProcessOperation,
                                   TZAProgressPhase phase, bool&) {
            char text[64];
            std::snprintf(text, sizeof text, "overall %.9f %d", percent, static_cast<int>(phase));
            log(text);
        };
        a->OnPassword = [&](vcl::TObject*, const std::string& name, std::string& password, bool&) {
            log("password " + name);
            password = "pw";
        };
        a->OnProcessFileFailure = [&](vcl::TObject*, const std::string& name, TZAProcessOperation,
                                      std::int32_t native, std::int32_t, const std::string&,
                                      TZAAction& action) {
            log("failure " + name + " " + std::to_string(native));
            action = fxaIgnore;
        };
        c.answers(*a, log);
        a->ExtractFiles("*.*", faAllEntries, "");
        log(a->ProgressCancel() ? "cancelled" : "ended");
        a->CloseArchive();

        if (fs::exists(out))
            for (const auto& e : fs::recursive_directory_iterator(out)) {
                struct stat st {};
                ::stat(e.path().c_str(), &st);
                const std::string name = fs::relative(e.path(), out).string();
                outcome.files[name] = e.is_regular_file() ? std::to_string(st.st_mode) + " " +
                                                                std::to_string(st.st_mtime) + " " +
                                                                Digest(ReadFile(e.path().string()))
                                                          : "folder " + std::to_string(st.st_mode);
                // A folder entry's folder keeps its entry's time; others have the run's.
                if (!e.is_regular_file() && st.st_mtime < std::time(nullptr) - 3600)
                    outcome.files[name] += " " + std::to_string(st.st_mtime);
            }
        return outcome;
    }
};

const RunCase runCases[] = {
    {"every entry", [](TAheadArchiver&, auto) {}},
    {"damaged data kept", [](TAheadArchiver& a, auto) { a.ExtractCorruptedFiles = true; }},
    {"a cancel in the twentieth file's data",
     [](TAheadArchiver& a, auto log) {
         auto steps = std::make_shared<int>(0);
         a.OnFileProgress = [log, steps](vcl::TObject*, const std::string& name, double,
                                         TZAProcessOperation, TZAProgressPhase phase,
                                         bool& cancel) {
             log("file " + name + " " + std::to_string(static_cast<int>(phase)));
             if (phase == ppProcess && ++*steps == 20)
                 cancel = true;
         };
     }},
    {"every third entry declined and the damaged one tried again",
     [](TAheadArchiver& a, auto log) {
         auto seen = std::make_shared<int>(0);
         auto retried = std::make_shared<bool>(false);
         a.OnConfirmProcessFile = [log, seen](vcl::TObject*, const std::string& name,
                                              TZAProcessOperation, bool& confirm) {
             log("confirm " + name);
             confirm = ++*seen % 3 != 0;
         };
         a.OnProcessFileFailure = [log, retried](vcl::TObject*, const std::string& name,
                                                 TZAProcessOperation, std::int32_t native,
                                                 std::int32_t, const std::string&,
                                                 TZAAction& action) {
             log("failure " + name + " " + std::to_string(native));
             action = *retried ? fxaIgnore : fxaRetry;
             *retried = true;
         };
     }},
    {"a handler that renames every file",
     [](TAheadArchiver& a, auto log) {
         a.OnExtractFile = [log](vcl::TObject*, std::string& name, std::uint32_t&,
                                 const std::string&) {
             log("extract " + name);
             name += ".out";
         };
     }},
    {"attributes a handler changes: read-only given or taken, the Unix mode dropped",
     [](TAheadArchiver& a, auto log) {
         auto seen = std::make_shared<int>(0);
         a.OnExtractFile = [log, seen](vcl::TObject*, std::string& name, std::uint32_t& attr,
                                       const std::string&) {
             log("extract " + name);
             if (++*seen % 2 == 0)
                 attr ^= faReadOnly;
             if (*seen % 3 == 0)
                 attr &= 0xFFFF;
         };
     }},
    {"attributes not set", [](TAheadArchiver& a, auto) { a.Options().SetAttributes = false; }},
    {"abort at the first failure",
     [](TAheadArchiver& a, auto log) {
         a.OnProcessFileFailure = [log](vcl::TObject*, const std::string& name, TZAProcessOperation,
                                        std::int32_t native, std::int32_t, const std::string&,
                                        TZAAction& action) {
             log("failure " + name + " " + std::to_string(native));
             action = fxaAbort;
         };
     }},
    {"a cancel at the end of the tenth file",
     [](TAheadArchiver& a, auto log) {
         auto ends = std::make_shared<int>(0);
         a.OnFileProgress = [log, ends](vcl::TObject*, const std::string& name, double,
                                        TZAProcessOperation, TZAProgressPhase phase, bool& cancel) {
             log("file " + name + " " + std::to_string(static_cast<int>(phase)));
             if (phase == ppEnd && ++*ends == 10)
                 cancel = true;
         };
     }},
    {"existing files replaced or kept by the prompt's answer, entry by entry",
     [](TAheadArchiver& a, auto log) {
         a.Options().OverwriteMode = omPrompt;
         auto asked = std::make_shared<int>(0);
         a.OnConfirmOverwrite = [log, asked](vcl::TObject*, const std::string& name, std::string&,
                                             bool& confirm) {
             confirm = ++*asked % 2 == 1;
             log("overwrite " + name + (confirm ? " yes" : " no"));
         };
     },
     {"sub/f1.txt", "sub/f2.txt", "sub/f3.txt", "sub/f30.txt", "empty.txt", "noise.bin", "big.txt",
      "f5", "f100", "f101", "f250", "d/f3", "d/f4", "d/f40"}},
    {"a folder where a file goes, taken away and the file tried again",
     [](TAheadArchiver& a, auto log) {
         a.OnProcessFileFailure = [log, &a](vcl::TObject*, const std::string& name,
                                            TZAProcessOperation, std::int32_t native, std::int32_t,
                                            const std::string&, TZAAction& action) {
             log("failure " + name + " " + std::to_string(native));
             const fs::path there = fs::path(a.BaseDir) / name;
             action = fs::is_directory(there) && fs::remove_all(there) > 0 ? fxaRetry : fxaIgnore;
         };
     },
     {"sub/f7.txt/", "f7/", "f107/", "d/f7/"}},
};

// The archives the runs read: the one made in SetUp, and two written here.
struct ArchiveCase {
    const char* what;
    // Writes the archive at the path given, its sources in src; empty for SetUp's.
    std::function<void(const std::string& src, const std::string& archive)> make;
};

const ArchiveCase archiveCases[] = {
    {"small and large, stored and deflated, encrypted, a damaged entry", {}},
    // Written to a pipe, so that every entry has its sizes in a data descriptor.
    {"data descriptors",
     [](const std::string&, const std::string& archive) {
         ASSERT_TRUE(ziptest::Run(
             "/usr/bin/python3 -c 'import sys, zipfile\n"
             "class Pipe:\n"
             "    def __init__(self, f): self.f = f\n"
             "    def write(self, b): return self.f.write(b)\n"
             "    def flush(self): self.f.flush()\n"
             "z = zipfile.ZipFile(Pipe(open(sys.argv[1], \"wb\")), \"w\", zipfile.ZIP_DEFLATED)\n"
             "for i in range(60): z.writestr(\"d/f%d\" % i, (b\"%d \" % i) * (i * 997))\n"
             "z.writestr(\"big.txt\", b\"large \" * 900000)\n"
             "z.close()' '" +
             archive + "'"));
         ASSERT_NE(ReadFile(archive).find("PK\x07\x08"), std::string::npos);
     }},
    // Large entries one after another and between small ones, one of them damaged midway.
    {"several large entries, one damaged",
     [](const std::string&, const std::string& archive) {
         ASSERT_TRUE(ziptest::Run(
             "/usr/bin/python3 -c 'import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED)\n"
             "for i in range(4):\n"
             "    z.writestr(\"big%d.txt\" % i, b\"\".join(b\"line %d of %d\\n\" % (n, i) "
             "for n in range(300000 + i * 1000)))\n"
             "    z.writestr(\"small%d.txt\" % i, b\"small \" * (i * 100 + 1))\n"
             "z.close()\n"
             "info = zipfile.ZipFile(sys.argv[1]).getinfo(\"big2.txt\")\n"
             "f = open(sys.argv[1], \"r+b\")\n"
             "f.seek(info.header_offset + 30 + len(info.filename) + info.compress_size // 2)\n"
             "byte = f.read(1)\n"
             "f.seek(-1, 1)\n"
             "f.write(bytes([byte[0] ^ 0x55]))\n"
             "f.close()' '" +
             archive + "'"));
     }},
    // Many small entries, one whose name leads out of the base folder midway.
    {"many small entries, one refused by its name",
     [](const std::string&, const std::string& archive) {
         ASSERT_TRUE(ziptest::Run(
             "/usr/bin/python3 -c 'import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED)\n"
             "for i in range(400):\n"
             "    z.writestr(\"../up\" if i == 200 else \"f%d\" % i, b\"x\" * (i * 31 % 5000))\n"
             "z.close()' '" +
             archive + "'"));
     }},
};

TEST_F(DecodeAhead, ARunGivesTheSameEventsAndFilesAsOneReadInItsTurn) {
    const std::string made = archive;
    for (const ArchiveCase& arc : archiveCases) {
        SCOPED_TRACE(arc.what);
        archive = made;
        if (arc.make) {
            archive = dir / "other.zip";
            fs::remove(archive);
            arc.make(src, archive);
        }
        for (const RunCase& c : runCases) {
            SCOPED_TRACE(c.what);
            const Outcome inTurn = Extract(c, InMemory);
            EXPECT_FALSE(inTurn.events.empty());
            for (TReading reading : {OneThread, Pool}) {
                SCOPED_TRACE(reading == Pool ? "pool" : "one thread");
                const Outcome ahead = Extract(c, reading);
                EXPECT_EQ(ahead.events, inTurn.events);
                EXPECT_EQ(ahead.files, inTurn.files);
            }
        }
    }
    archive = made;

    // The file was read ahead, on threads of their own; the stream in memory was not.
    EXPECT_GT(Extract(runCases[0], OneThread).MedianThreads(),
              Extract(runCases[0], InMemory).MedianThreads());
    EXPECT_GT(Extract(runCases[0], Pool).MedianThreads(),
              Extract(runCases[0], OneThread).MedianThreads());

    // And the reference is right: every sound file whole, the damaged one reported and absent.
    const Outcome all = Extract(runCases[0], Pool);
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const std::string name = fs::relative(e.path(), src).string();
        if (name == "sub/deep/bad.bin")
            continue;
        ASSERT_TRUE(all.files.count(name)) << name;
        if (e.is_regular_file()) {
            EXPECT_TRUE(all.files.at(name).ends_with(" " + Digest(ReadFile(e.path().string()))))
                << name;
        }
    }
    EXPECT_FALSE(all.files.count("sub/deep/bad.bin"));
    EXPECT_EQ(std::count(all.events.begin(), all.events.end(),
                         "failure sub/deep/bad.bin " + std::to_string(zeBadEntryData)),
              1);
}

// The unnamed files a pool holds leave the run descriptors for the files it writes itself,
// however low the process's limit: many small files extract whole under a tight one.
TEST_F(DecodeAhead, TheWindowsFilesLeaveTheRunDescriptorsUnderATightLimit) {
    const std::string many = dir / "many";
    fs::create_directories(many + "/d");
    for (int i = 0; i < 400; ++i)
        WriteFile(many + "/d/f" + std::to_string(i), "small file " + std::to_string(i));
    const std::string zipped = dir / "many.zip";
    ASSERT_TRUE(ziptest::Run("cd '" + many + "' && zip -q -r '" + zipped + "' d"));

    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    const fs::directory_iterator fds("/proc/self/fd");
    const auto open = static_cast<rlim_t>(std::distance(fs::begin(fds), fs::end(fds)));
    rlimit tight = was;
    tight.rlim_cur = std::min<rlim_t>(open + 48, was.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{was};

    const std::string out = dir / "many-out";
    EXPECT_EQ(ExtractWithPool(zipped, out), std::vector<std::string>{});
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(ReadFile(out + "/d/f" + std::to_string(i)), "small file " + std::to_string(i));
}

// A file a worker wrote in the first file's folder and named in another folder has what a
// file made there has: a set-group-ID folder's group.
TEST_F(DecodeAhead, AFileNamedInAnotherFolderHasTheGroupAFileMadeThereWouldHave) {
    gid_t other = 65534;
    if (::geteuid() != 0) {
        gid_t groups[64];
        const int n = ::getgroups(64, groups);
        const auto found =
            std::find_if(groups, groups + std::max(n, 0), [](gid_t g) { return g != ::getegid(); });
        if (found == groups + std::max(n, 0))
            GTEST_SKIP() << "needs root or a second group";
        other = *found;
    }
    const std::string many = dir / "grouped";
    fs::create_directories(many + "/a");
    fs::create_directories(many + "/b");
    WriteFile(many + "/a/first", "the first file's folder");
    for (int i = 0; i < 200; ++i)
        WriteFile(many + "/b/f" + std::to_string(i), "small file " + std::to_string(i));
    const std::string zipped = dir / "grouped.zip";
    ASSERT_TRUE(ziptest::Run("cd '" + many + "' && zip -q -r '" + zipped + "' a b"));

    const std::string out = dir / "grouped-out";
    fs::create_directories(out + "/b");
    ASSERT_EQ(::chown((out + "/b").c_str(), static_cast<uid_t>(-1), other), 0);
    ASSERT_EQ(::chmod((out + "/b").c_str(), 02755), 0);
    EXPECT_EQ(ExtractWithPool(zipped, out), std::vector<std::string>{});
    for (int i = 0; i < 200; ++i) {
        struct stat st {};
        ASSERT_EQ(::stat((out + "/b/f" + std::to_string(i)).c_str(), &st), 0) << i;
        EXPECT_EQ(st.st_gid, other) << "b/f" << i;
    }
}

} // namespace
