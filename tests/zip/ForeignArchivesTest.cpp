// Archives as other writers leave them (tests/zip/foreign_archives.py makes each one record by
// record): wrapped entry counts, bytes after the end record or before the first entry, stray
// records, folder bits on files, methods the engine does not decode, names with control
// characters. Each is listed by the engine as unzip, Python's zipfile and bsdtar list it
// (those of them that read it), and extracted and tested with every entry either written, with
// the times and modes its directory gives, or failing by name through the failure event.
#include "ArchiverAccess.h"
#include "ZipTestSupport.h"

#include "zip/ZAExcept.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

using namespace zip;
namespace fs = std::filesystem;

namespace {

// 2020-05-05 12:34:56 UTC: the extended timestamp every timed entry carries; its DOS time
// says 1990.
constexpr std::time_t DirectoryTime = 1588682096;

enum Peer : unsigned { Unzip = 1, Python = 2, Bsdtar = 4 };

struct Foreign {
    const char* file;
    std::int32_t entries;
    // "name=code" for each entry that fails, in directory order.
    const char* failures;
    // The peers that read the archive; the engine lists the names each of them lists.
    unsigned peers;
    // The four entries whose times and modes only the directory holds.
    bool timed;
};

const Foreign Archives[] = {
    {"timed.zip", 4, "", Unzip | Python | Bsdtar, true},
    {"trailing-junk.zip", 4, "", Unzip | Python | Bsdtar, true},
    // unzip and Python stop at the record that begins the trailer.
    {"trailing-signature.zip", 4, "", Bsdtar, true},
    {"prefixed.zip", 4, "", Unzip | Python | Bsdtar, true},
    {"count-low.zip", 4, "", Unzip | Python | Bsdtar, true},
    {"count-high.zip", 4, "", Unzip | Python | Bsdtar, true},
    // Python and bsdtar refuse the directory the size points at.
    {"gap-before-end.zip", 4, "", Unzip, true},
    // unzip looks for the Zip64 end record the locator names and gives up.
    {"stray-locator.zip", 4, "", Python | Bsdtar, true},
    // bsdtar shows a folder named by its bits with a "/".
    {"folder-bits.zip", 3, "", Unzip | Python, false},
    // unzip and bsdtar show control characters escaped.
    {"control-names.zip", 4, "", Python, false},
    // bsdtar passes over the nameless entry (and says so).
    {"empty-name.zip", 2, "=19", Unzip | Python, false},
    {"mask-lookalike.zip", 2, "n=8", Unzip | Python | Bsdtar, false},
    {"many-70000.zip", 70000, "", Unzip | Python | Bsdtar, false},
    {"many-65536.zip", 65536, "", Unzip | Python | Bsdtar, false},
    {"methods.zip", 3, "bzip2.txt=61 lzma.txt=61", Unzip | Python | Bsdtar, false},
    {"methods-crafted.zip", 6,
     "implode.txt=61 zstd.txt=61 xz.txt=61 ppmd.txt=61 aes.txt=62 strong.txt=62",
     Unzip | Python | Bsdtar, false},
    // Written below the base folder with every leading separator dropped.
    {"leading-slashes.zip", 3, "", Unzip | Python | Bsdtar, false},
    // The times stand only in Info-ZIP's older Unix record.
    {"old-unix-times.zip", 4, "", Unzip | Python | Bsdtar, true},
    // Python and bsdtar refuse the record; unzip passes over it.
    {"zip64-without-values.zip", 1, "z.txt=8", Unzip, false},
};

class ForeignArchives : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new ziptest::TempDir;
        ASSERT_TRUE(ziptest::Run("/usr/bin/python3 " + std::string(ZIP_FOREIGN_ARCHIVES) + " " +
                                 *folder_ / "in"));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string In(const std::string& file) { return *folder_ / ("in/" + file); }
    static std::string Out(const std::string& file) { return *folder_ / ("out/" + file); }

    void SetUp() override {
        umask_ = ::umask(0);
        ::umask(umask_);
        a = vcl::Create<TZipArchiver>(&owner);
        a->SetName("ZipArchiver1");
        a->Options().OverwriteMode = omAlways;
        a->OnPassword = [this](vcl::TObject*, const std::string&, std::string&, bool& skip) {
            ++passwords;
            skip = true;
        };
        a->OnProcessFileFailure = [this](vcl::TObject*, const std::string& name,
                                         TZAProcessOperation, std::int32_t native, std::int32_t,
                                         const std::string& message, TZAAction& action) {
            failures += (failures.empty() ? "" : " ") + name + "=" + std::to_string(native);
            messages.push_back(message);
            action = fxaIgnore;
        };
    }

    // Opens file; a row that does not open fails on its own and the table goes on.
    bool Open(const std::string& file) {
        a->SetFileName(In(file));
        try {
            a->OpenArchive(32);
            return true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not opened: " << e.what();
            return false;
        }
    }

    // The stored names, in directory order.
    std::vector<std::string> EngineNames() {
        std::vector<std::string> names;
        TZADirArray& d = ziptest::Dir(*a).Directory;
        for (std::int32_t i = 0; i < d.Count(); ++i)
            names.push_back(d.ItemPtr(i).StoredName.str());
        return names;
    }

    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static std::vector<std::string> PeerNames(Peer peer, const std::string& archive) {
        switch (peer) {
        case Unzip:
            return Lines(ziptest::Capture("(unzip -Z1 '" + archive + "' 2>/dev/null)"));
        case Python:
            return Lines(ziptest::Capture("/usr/bin/python3 -c 'import sys, zipfile\n"
                                          "for n in zipfile.ZipFile(sys.argv[1]).namelist(): "
                                          "sys.stdout.write(n + \"\\n\")' '" +
                                          archive + "'"));
        case Bsdtar:
            return Lines(ziptest::Capture("(bsdtar -tf '" + archive + "' 2>/dev/null)"));
        }
        return {};
    }

    static const char* PeerName(Peer peer) {
        return peer == Unzip ? "unzip" : peer == Python ? "Python" : "bsdtar";
    }

    static ziptest::TempDir* folder_;
    vcl::TComponent owner{nullptr};
    TZipArchiver* a = nullptr;
    std::string failures;
    std::vector<std::string> messages;
    int passwords = 0;
    mode_t umask_ = 0;
};

ziptest::TempDir* ForeignArchives::folder_ = nullptr;

TEST_F(ForeignArchives, EachIsListedAsThePeersListIt) {
    for (const Foreign& f : Archives) {
        SCOPED_TRACE(f.file);
        if (!Open(f.file))
            continue;
        const std::vector<std::string> names = EngineNames();
        EXPECT_EQ(static_cast<std::int32_t>(names.size()), f.entries);
        for (Peer peer : {Unzip, Python, Bsdtar})
            if (f.peers & peer) {
                // Python shows a name with a newline as two lines, as it is.
                std::vector<std::string> split;
                for (const std::string& n : names)
                    for (const std::string& line : Lines(n.empty() ? "\n" : n))
                        split.push_back(line);
                EXPECT_EQ(PeerNames(peer, In(f.file)), peer == Python ? split : names)
                    << PeerName(peer);
            }
        a->CloseArchive();
    }
}

TEST_F(ForeignArchives, EveryEntryIsWrittenOrFailsByName) {
    for (const Foreign& f : Archives) {
        SCOPED_TRACE(f.file);
        const std::string out = Out(f.file);
        fs::create_directories(out);
        failures.clear();
        messages.clear();
        a->BaseDir = out;
        if (!Open(f.file))
            continue;
        a->ExtractFiles("*.*", faAllEntries, "");
        EXPECT_EQ(failures, f.failures);
        // A test answers whether extraction would succeed, entry by entry.
        if (f.entries < 100) {
            failures.clear();
            a->TestFiles("*.*", faAllEntries, "");
            EXPECT_EQ(failures, f.failures) << "testing";
        }
        a->CloseArchive();
        if (f.timed) {
            // The times and modes of the directory's records, never the DOS fields: the
            // archive was read from its directory, not rebuilt from its local headers.
            const std::pair<const char*, mode_t> files[] = {
                {"hello.txt", 0640}, {"empty.txt", 0600}, {"dir/inner.txt", 0644}};
            for (const auto& [name, mode] : files) {
                struct stat st {};
                if (::stat((out + "/" + name).c_str(), &st) != 0) {
                    ADD_FAILURE() << name << " was not written";
                    continue;
                }
                EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
                EXPECT_EQ(st.st_mode & 0777, mode & ~umask_) << name;
                EXPECT_EQ(st.st_mtime, DirectoryTime) << name;
            }
            // The folder keeps its time once its file is written.
            struct stat folder {};
            EXPECT_EQ(::stat((out + "/dir").c_str(), &folder), 0);
            EXPECT_EQ(folder.st_mtime, DirectoryTime) << "dir";
            EXPECT_EQ(ziptest::ReadFile(out + "/hello.txt"), [] {
                std::string s;
                for (int i = 0; i < 10; ++i)
                    s += "hello world\n";
                return s;
            }());
        }
    }
    EXPECT_EQ(passwords, 0) << "no password can open AES or strong encryption";

    // Files whose folder bit is set, and a folder known by its bits alone.
    const std::string bits = Out("folder-bits.zip");
    EXPECT_EQ(ziptest::ReadFile(bits + "/allbits.txt"), "all bits set\n");
    EXPECT_EQ(ziptest::ReadFile(bits + "/modefile.txt"), "a file\n");
    EXPECT_TRUE(fs::is_directory(bits + "/bitsfolder"));

    // Control characters become "_" on the disk.
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(Out("control-names.zip")))
        written.push_back(fs::relative(e.path(), Out("control-names.zip")).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"esc_[31m.txt", "new_line.txt", "sub_",
                                                 "sub_/del.txt", "tab_here.txt"}));

    EXPECT_EQ(ziptest::ReadFile(Out("empty-name.zip") + "/ok.txt"), "ok\n");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(Out("many-70000.zip")))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 70000u);
    EXPECT_EQ(ziptest::ReadFile(Out("many-70000.zip") + "/f069999"), "69999");
}

// Each file and folder below a folder as "path mtime bytes", in order. A folder no entry
// names has the time it was made, which differs from one tool's run to the next: it is
// written "new".
std::vector<std::string> Written(const std::string& folder) {
    std::vector<std::string> written;
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        const bool madeNow = e.is_directory() && st.st_mtime >= hourAgo;
        written.push_back(fs::relative(e.path(), folder).string() + " " +
                          (madeNow ? "new" : std::to_string(st.st_mtime)) + " " +
                          (e.is_directory() ? "/" : ziptest::ReadFile(e.path().string())));
    }
    std::sort(written.begin(), written.end());
    return written;
}

// Names and times as unzip and bsdtar write them out: the same files, contents and times.
TEST_F(ForeignArchives, NamesAndTimesAsThePeersWriteThem) {
    for (const char* file : {"leading-slashes.zip", "old-unix-times.zip", "timed.zip"}) {
        SCOPED_TRACE(file);
        const std::string engine = Out(std::string("as-peers/engine/") + file);
        a->BaseDir = engine;
        ASSERT_TRUE(Open(file));
        a->ExtractFiles("*.*", faAllEntries, "");
        a->CloseArchive();
        EXPECT_EQ(failures, "");
        const std::string unzip = Out(std::string("as-peers/unzip/") + file);
        const std::string bsdtar = Out(std::string("as-peers/bsdtar/") + file);
        fs::create_directories(unzip);
        fs::create_directories(bsdtar);
        ziptest::Run("unzip -q -o '" + In(file) + "' -d '" + unzip + "' 2>/dev/null");
        ziptest::Run("bsdtar -xf '" + In(file) + "' -C '" + bsdtar + "' 2>/dev/null");
        const std::vector<std::string> written = Written(engine);
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(written, Written(unzip)) << "unzip";
        EXPECT_EQ(written, Written(bsdtar)) << "bsdtar";
    }
    EXPECT_EQ(ziptest::ReadFile(Out("as-peers/engine/leading-slashes.zip/tmp/moo")), "moo\n");
}

// Records that say something impossible fail with the engine's code and say what is wrong;
// unzip, Python's zipfile or bsdtar refuse them too.
TEST_F(ForeignArchives, ImpossibleRecordsNameWhatIsWrong) {
    a->SetFileName(In("directory-past-end.zip"));
    try {
        a->OpenArchive(32);
        ADD_FAILURE() << "opened";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), zeArchiveDamaged);
        EXPECT_STREQ(e.what(), "Archive is damaged. Open failed: its end record places the "
                               "central directory past the end of the file - Native error: 00048");
    }
    EXPECT_FALSE(ziptest::Run("unzip -tq '" + In("directory-past-end.zip") + "' >/dev/null 2>&1"));

    a->BaseDir = Out("zip64-values");
    ASSERT_TRUE(Open("zip64-without-values.zip"));
    a->ExtractFiles("*.*", faAllEntries, "");
    EXPECT_EQ(failures, "z.txt=8");
    EXPECT_EQ(messages, std::vector<std::string>{
                            "ZipArchiver1: Invalid size or check sum of file or unsupported "
                            "compression format: its Zip64 record lacks a size or offset its "
                            "header leaves to it - Native error: 00008"});
    EXPECT_FALSE(fs::exists(Out("zip64-values/z.txt")));
    EXPECT_FALSE(
        ziptest::Run("bsdtar -tf '" + In("zip64-without-values.zip") + "' >/dev/null 2>&1"));
}

TEST_F(ForeignArchives, UnsupportedMethodsAreNamed) {
    a->BaseDir = Out("methods");
    ASSERT_TRUE(Open("methods-crafted.zip"));
    a->ExtractFiles("*.*", faAllEntries, "");
    // The reader names no archiver, as for Deflate64.
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "Compression method 6 (implode) is not supported - Native error: 00061",
                  "Compression method 93 (Zstandard) is not supported - Native error: 00061",
                  "Compression method 95 (XZ) is not supported - Native error: 00061",
                  "Compression method 98 (PPMd) is not supported - Native error: 00061",
                  "AES encryption is not supported - Native error: 00062",
                  "PKWARE strong encryption is not supported - Native error: 00062",
              }));
}

} // namespace
