// Writing on several threads: a pass whose files are compressed ahead on workers gives the
// archive, byte for byte, and the events, one by one, of the pass that compresses every file
// in its turn; where a worker cannot read a block, the writer makes it itself.
#include "ArchiverAccess.h"
#include "ArchiverFixture.h"
#include "ZipTestSupport.h"
#include "zip/ZACompressAhead.h"
#include "zip/ZACrc32.h"
#include "zip/ZAEngine.h"
#include "zip/ZAZlib.h"
#include "zip/ZipArchiver.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <unistd.h>
#include <zlib.h>

using namespace zip;
namespace {

// Words drawn from a vocabulary: matches at every distance, across the block boundaries too,
// with stretches of random bytes between that deflate cannot shorten.
std::string WordSoup(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::string> words(1500);
    for (std::string& w : words) {
        w.resize(3 + generator() % 9);
        for (char& c : w)
            c = static_cast<char>('a' + generator() % 26);
    }
    std::string out;
    out.reserve(size + 64);
    while (out.size() < size) {
        if (generator() % 400 == 0)
            out += ziptest::RandomBytes(1 + generator() % 3000, generator());
        out += words[generator() % words.size()];
        out += generator() % 12 == 0 ? '\n' : ' ';
    }
    out.resize(size);
    return out;
}

std::string FirstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    std::ostringstream s;
    s << "sizes " << a.size() << " and " << b.size() << ", first difference at " << i;
    return s.str();
}

// What one file to add is: its name, size, and the mode it is added at.
struct TFile {
    std::string name;
    std::size_t size;
    std::uint8_t mode;
};

struct TreeCase {
    const char* name;
    std::vector<TFile> files;
    // Files added, then gone before the pass: their failures get these answers in turn (the
    // last one for every failure after).
    std::vector<std::string> missing;
    std::vector<TZAAction> answers;
    int cancelAtBlock = 0;   // the n-th progress report of a block cancels
    bool onExisting = false; // added to an archive that already holds entries
};

std::vector<TFile> ManySmall() {
    std::vector<TFile> files;
    for (int i = 0; i < 300; ++i)
        files.push_back(
            {"s" + std::to_string(i) + ".txt", static_cast<std::size_t>(i * 97 % 40000), 6});
    return files;
}

std::vector<TFile> EveryMode() {
    std::vector<TFile> files;
    for (std::uint8_t m = 0; m <= 9; ++m)
        files.push_back({"m" + std::to_string(m) + ".txt", 1300000 + m * 7919u, m});
    return files;
}

const TreeCase Trees[] = {
    {"many_small_files", ManySmall(), {}, {}, 0, false},
    {"one_large_file_crossing_blocks", {{"large.txt", 5 * 1048576 + 12345, 6}}, {}, {}, 0, false},
    {"large_files_at_the_fast_and_the_best_modes",
     {{"fast.txt", 3 * 524288 + 99, 1}, {"best.txt", 3 * 1572864 + 7, 9}},
     {},
     {},
     0,
     false},
    {"empty_files",
     {{"e1.txt", 0, 6}, {"one.txt", 5000, 6}, {"e2.txt", 0, 6}, {"e3.txt", 0, 1}},
     {},
     {},
     0,
     false},
    {"modes_0_to_9", EveryMode(), {}, {}, 0, false},
    {"cancelled_run",
     {{"a.txt", 20000, 6}, {"big.txt", 4 * 1048576, 6}, {"c.txt", 30000, 6}},
     {},
     {},
     3,
     false},
    {"failure_answered_retry_then_ignore",
     {{"a.txt", 20000, 6}, {"big.txt", 3 * 1048576, 6}, {"z.txt", 40000, 6}},
     {"gone.txt"},
     {fxaRetry, fxaIgnore},
     0,
     false},
    {"abort_mid_run",
     {{"a.txt", 20000, 6}, {"big.txt", 2 * 1048576, 6}, {"z.txt", 40000, 6}},
     {"gone.txt"},
     {fxaAbort},
     0,
     false},
    {"added_to_an_archive_with_entries",
     {{"new1.txt", 700000, 6}, {"new2.txt", 1500000, 3}},
     {},
     {},
     0,
     true},
};

class ParallelWrite : public ziptest::TArchiverTest<>,
                      public ::testing::WithParamInterface<TreeCase> {
protected:
    struct TRun {
        std::string bytes;
        std::vector<std::string> events;
    };

    std::string src = dir / "src";

    void MakeTree(const TreeCase& c) {
        std::filesystem::create_directories(src);
        std::uint32_t seed = 1;
        for (const TFile& f : c.files)
            ziptest::WriteFile(src + "/" + f.name, WordSoup(f.size, seed++));
        ziptest::WriteFile(src + "/base.txt", WordSoup(300000, 99));
    }

    // Writes the tree into a new archive with the threads given, recording every event.
    TRun Write(const TreeCase& c, int threads, const std::string& archive) {
        TRun run;
        if (c.onExisting) {
            // The same archive to start from, made on one thread.
            ziptest::Engine(*a).CompressThreads = 1;
            a->SetFileName(archive);
            a->OpenArchive();
            a->BaseDir = src;
            a->BeginUpdate();
            a->SetCompressionMode(6);
            a->AddFiles("base.txt", faAllEntries, "");
            a->EndUpdate();
            a->CloseArchive();
        }
        ziptest::Engine(*a).CompressThreads = threads;
        a->BaseDir = src;
        a->SetFileName(archive);
        a->OpenArchive();
        a->BeginUpdate();
        for (const TFile& f : c.files) {
            a->SetCompressionMode(f.mode);
            a->AddFiles(f.name, faAllEntries, "");
            if (&f == &c.files.front())
                for (const std::string& name : c.missing) {
                    ziptest::WriteFile(src + "/" + name, "soon gone");
                    a->AddFiles(name, faAllEntries, "");
                    std::filesystem::remove(src + "/" + name);
                }
        }
        int blocks = 0;
        std::size_t answered = 0;
        a->OnFileProgress = [&](vcl::TObject*, const std::string& name, double p,
                                TZAProcessOperation op, TZAProgressPhase phase, bool& cancel) {
            run.events.push_back("file " + vcl::ExtractFileName(name) + " " + std::to_string(p) +
                                 " " + std::to_string(op) + " " + std::to_string(phase));
            if (phase == ppProcess && ++blocks == c.cancelAtBlock)
                cancel = true;
        };
        a->OnOverallProgress = [&](vcl::TObject*, double p, TZAProcessOperation op,
                                   TZAProgressPhase phase, bool&) {
            run.events.push_back("overall " + std::to_string(p) + " " + std::to_string(op) + " " +
                                 std::to_string(phase));
        };
        a->OnProcessFileFailure = [&](vcl::TObject*, const std::string& name, TZAProcessOperation,
                                      std::int32_t native, std::int32_t, const std::string&,
                                      TZAAction& action) {
            run.events.push_back("failure " + vcl::ExtractFileName(name) + " " +
                                 std::to_string(native));
            action = c.answers[std::min(answered++, c.answers.size() - 1)];
        };
        try {
            a->EndUpdate();
        } catch (const EZAException& e) {
            run.events.push_back(std::string("raised ") + e.what());
        }
        a->CloseArchive();
        a->OnFileProgress = nullptr;
        a->OnOverallProgress = nullptr;
        a->OnProcessFileFailure = nullptr;
        run.bytes = ziptest::ReadFile(archive);
        return run;
    }
};

TEST_P(ParallelWrite, GivesTheBytesAndEventsOfTheOneThreadPass) {
    const TreeCase& c = GetParam();
    MakeTree(c);
    const TRun one = Write(c, 1, dir / "one.zip");
    const TRun four = Write(c, 4, dir / "four.zip");
    EXPECT_TRUE(one.bytes == four.bytes) << FirstDifference(one.bytes, four.bytes);
    EXPECT_EQ(one.events, four.events);
    // The pass did what the case asks for, on both paths alike.
    if (c.cancelAtBlock == 0 && c.answers != std::vector<TZAAction>{fxaAbort}) {
        EXPECT_TRUE(ziptest::Run("unzip -tq '" + dir / "four.zip" + "'"))
            << ziptest::Capture("unzip -tq '" + dir / "four.zip" + "'");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ParallelWrite, ::testing::ValuesIn(Trees),
                         [](const auto& row) { return std::string(row.param.name); });

// The blocks of one file, by the workers, with a reader that fails at one offset; the writer
// then makes the rest itself, and the data is the one-thread writer's.
struct ResumeCase {
    const char* name;
    std::uint8_t mode;
    std::size_t size;
    std::int32_t failingBlock; // -1: none fails
};

class AheadResume : public ziptest::TArchiverTest<>,
                    public ::testing::WithParamInterface<ResumeCase> {};

TDirItem NewEntry(const std::string& path, std::uint8_t mode) {
    TDirItem e;
    e.StoredName = "x.txt";
    e.NewData = true;
    e.EditSource().SourceFileName = path;
    e.CompressionMode = mode;
    e.Operation = poAdd;
    e.CentralHeader.Signature = 0x02014B50;
    e.CentralHeader.Method = MethodDeflated;
    e.CentralHeader.ExternalAttributes = 0x20;
    return e;
}

TEST_P(AheadResume, TheWriterMakesTheBlocksAWorkerCouldNotRead) {
    const ResumeCase& c = GetParam();
    const std::string path = dir / "source.txt";
    ziptest::WriteFile(path, WordSoup(c.size, 7));
    const std::int64_t blockSize = BufferSizeForMode(c.mode);

    vcl::TFileStream plainSource(path, vcl::fmOpenRead);
    vcl::TMemoryStream plain;
    TDirItem plainEntry = NewEntry(path, c.mode);
    ASSERT_TRUE(ziptest::Engine(*a).CompressStream(plainSource, plain, plainEntry));

    std::promise<void> begun;
    std::atomic<bool> once{false};
    auto reader = [&](int fd, std::uint8_t* to, std::int64_t count, std::int64_t at) {
        if (!once.exchange(true))
            begun.set_value();
        // The block's own bytes start where its dictionary ends.
        const std::int64_t end = at + count;
        if (c.failingBlock >= 0 && end > c.failingBlock * blockSize &&
            end <= (c.failingBlock + 1) * blockSize)
            return std::int64_t{-1};
        return static_cast<std::int64_t>(::pread(fd, to, static_cast<std::size_t>(count), at));
    };
    TZACompressAhead ahead({{path, c.mode}}, 3, reader);
    begun.get_future().wait();
    vcl::TFileStream source(path, vcl::fmOpenRead);
    TZACompressAhead::TClaim claim = ahead.Claim(path, c.mode, FileStampOf(source.Handle()));
    ASSERT_TRUE(claim);
    vcl::TMemoryStream out;
    TDirItem entry = NewEntry(path, c.mode);
    ASSERT_TRUE(ziptest::Engine(*a).CompressStream(source, out, entry, &claim));

    EXPECT_EQ(entry.CentralHeader.Crc32, plainEntry.CentralHeader.Crc32);
    EXPECT_EQ(entry.CentralHeader.CompressedSize, plainEntry.CentralHeader.CompressedSize);
    ASSERT_EQ(out.Size(), plain.Size());
    EXPECT_EQ(std::memcmp(out.Memory(), plain.Memory(), static_cast<std::size_t>(out.Size())), 0);
}

const ResumeCase ResumeCases[] = {
    {"all_blocks_from_the_workers", 6, 4 * 1048576 + 5, -1},
    {"first_block_fails", 6, 3 * 1048576 + 5, 0},
    {"third_block_fails", 6, 4 * 1048576 + 5, 2},
    {"last_block_fails", 9, 3 * 1572864 + 5, 3},
    {"fast_mode_third_block_fails", 2, 5 * 524288 + 5, 2},
    {"fast_mode_one_block", 1, 400000, -1},
};

INSTANTIATE_TEST_SUITE_P(Table, AheadResume, ::testing::ValuesIn(ResumeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TZAFileStamp Stamp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const TZAFileStamp stamp = FileStampOf(fd);
    ::close(fd);
    return stamp;
}

TEST(CompressAhead, AClaimNeedsTheFileAsPlannedAndDropsTheFilesPassedOver) {
    testsupport::TempDir dir;
    std::vector<TZAAheadSource> plan;
    for (int i = 0; i < 4; ++i) {
        const std::string path = dir / ("f" + std::to_string(i));
        ziptest::WriteFile(path, WordSoup(100000, static_cast<std::uint32_t>(i)));
        plan.push_back({path, 6});
    }
    // Every file begun before the claims.
    std::promise<void> allBegun;
    std::atomic<int> reads{0};
    TZACompressAhead ahead(
        plan, 2, [&](int fd, std::uint8_t* to, std::int64_t count, std::int64_t at) {
            const auto got =
                static_cast<std::int64_t>(::pread(fd, to, static_cast<std::size_t>(count), at));
            if (++reads == 4)
                allBegun.set_value();
            return got;
        });
    allBegun.get_future().wait();

    // Data written since, of the same size: past a clock tick, the file's times tell.
    usleep(20000);
    ziptest::WriteFile(plan[0].Path, WordSoup(100000, 77));

    TZACompressedBlock block;
    EXPECT_FALSE(ahead.Claim(plan[0].Path, 6, Stamp(plan[0].Path))); // changed since
    EXPECT_FALSE(ahead.Claim(plan[1].Path, 9, Stamp(plan[1].Path))); // another mode was planned
    TZACompressAhead::TClaim third = ahead.Claim(plan[2].Path, 6, Stamp(plan[2].Path));
    ASSERT_TRUE(third); // f1 passed over
    EXPECT_TRUE(third.Take(0, block));
    EXPECT_EQ(block.Crc, ~UpdateCrc32(Crc32Start, WordSoup(100000, 2).data(), 100000));
    EXPECT_FALSE(third.Take(1, block));                              // a file of one block
    EXPECT_FALSE(ahead.Claim(plan[1].Path, 6, Stamp(plan[1].Path))); // passed over, gone
    // Another file in f3's place, with its very bytes, is still not the file read.
    EXPECT_TRUE(std::filesystem::copy_file(plan[3].Path, dir / "copy"));
    EXPECT_FALSE(ahead.Claim(plan[3].Path, 6, Stamp(dir / "copy")));
}

// A file the pass comes to before any worker has: the workers take it next, the claim holds.
TEST(CompressAhead, AFileNoWorkerHasReachedIsClaimedAndCompressedNext) {
    testsupport::TempDir dir;
    const std::string slow = dir / "slow", big = dir / "big";
    ziptest::WriteFile(slow, WordSoup(1000, 1));
    const std::string data = WordSoup(3 * 1048576 + 10, 2);
    ziptest::WriteFile(big, data);
    std::promise<void> slowBegun, goOn;
    std::shared_future<void> go = goOn.get_future().share();
    std::atomic<bool> first{true};
    TZACompressAhead ahead({{slow, 6}, {big, 6}}, 1,
                           [&](int fd, std::uint8_t* to, std::int64_t count, std::int64_t at) {
                               if (first.exchange(false)) {
                                   slowBegun.set_value();
                                   go.wait();
                               }
                               return static_cast<std::int64_t>(
                                   ::pread(fd, to, static_cast<std::size_t>(count), at));
                           });
    slowBegun.get_future().wait(); // the one worker is held in the first file
    TZACompressAhead::TClaim claim = ahead.Claim(big, 6, Stamp(big));
    goOn.set_value();
    ASSERT_TRUE(claim);
    std::uint32_t crc = 0;
    for (std::int32_t k = 0; k < 4; ++k) {
        TZACompressedBlock block;
        ASSERT_TRUE(claim.Take(k, block)) << k;
        crc = static_cast<std::uint32_t>(
            crc32_combine(crc, block.Crc, std::min<z_off_t>(1048576, data.size() - k * 1048576)));
    }
    EXPECT_EQ(crc, ~UpdateCrc32(Crc32Start, data.data(), static_cast<std::int64_t>(data.size())));
}

} // namespace
