// Entry data reading: entries made by Info-ZIP zip, 7-Zip and Python's zipfile decoded
// straight from their local headers, damaged and hostile entries, passwords, progress and
// cancel, entries running across volumes, and the block format.
#include "ArchiverAccess.h"
#include "ArchiverFixture.h"
#include "CipherSupport.h"
#include "ZipTestSupport.h"
#include "platform/Memory.h"
#include "vcl/Dialogs.h"
#include "zip/ZACrc32.h"
#include "zip/ZAEntryReader.h"
#include "zip/ZAExcept.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <zlib.h>

using namespace zip;
using ziptest::ReadFile;
using ziptest::TempDir;
using ziptest::WriteFile;

namespace {

// Test archiver that puts an archive stream in place without reading its directory, so the tests
// can feed the engine entry values of their own and call the entry reader directly through Decode.
class TReaderArchiver : public ziptest::TTestArchiver {
public:
    using TTestArchiver::TTestArchiver;

    void OpenFile(const std::string& path, std::int64_t dirStart) {
        SetFileName(path);
        // SetFileName comes first, so the engine opens the path that was just set.
        PretendOpen(std::make_unique<vcl::TFileStream>(path, vcl::fmOpenRead));
        // DirStart comes from the caller, usually the listing's start_dir. The engine uses it as
        // the point where entry data must end.
        Engine().Dir->DirStart = dirStart;
    }
    // The whole byte string becomes the archive. DirStart is set to its size, so the directory
    // counts as beginning at the end of the bytes. Tests that need the real boundary set
    // Dir().DirStart again afterwards.
    void OpenMemory(const std::string& bytes) {
        auto stream = std::make_unique<vcl::TMemoryStream>();
        stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        PretendOpen(std::move(stream));
        Engine().Dir->DirStart = static_cast<std::int64_t>(bytes.size());
    }
    // Offset is the entry's local header offset. DecompressStream reads the header and data from
    // there into dest. It returns false for data that fails, and raises for errors the tests catch
    // as exceptions.
    bool Decode(const TDirItem& item, std::int64_t offset, vcl::TStream& dest) {
        Engine().ArchiveStream()->SetPosition(offset);
        return Engine().DecompressStream(*Engine().ArchiveStream(), dest, item);
    }
    // Overall progress counts whole files before this one plus the current file's fraction. With
    // fileNo 1 of 4, the first event reports (1 + 0) / 4 * 100 = 25.
    void EnableProgress(std::int32_t fileNo, std::int32_t fileCount) {
        zip::TZAProgressState& progress = Engine().Progress;
        progress.Enabled = true;
        progress.ProcessedFileNo = fileNo;
        progress.ProcessedFileCount = fileCount;
    }
    // Marks the engine inactive so that VolumeReading can open another file as a fresh archive.
    void PretendClosed() { Engine().Active = false; }
    bool ProgressCancel() { return Engine().Progress.Cancel; }
    bool SkipFile() { return Engine().Progress.SkipFile; }
    TZADirManager& Dir() { return *Engine().Dir; }
};

// One entry as the directory would hold it, and where its local header stands.
struct TEntry {
    std::string Name;
    // Offset of the entry's local header, from zipfile's header_offset.
    std::int64_t Offset = 0;
    // Central values as the engine would hold them after reading the directory.
    TDirItem Item;
};

struct TListing {
    // Offset of the central directory, from zipfile's start_dir.
    std::int64_t DirStart = 0;
    std::vector<TEntry> Entries;
};

// UpdateCrc32 runs from Crc32Start. The final complement gives the CRC-32 as the headers store it,
// so it compares directly with CentralHeader.Crc32.
std::uint32_t Crc(const std::string& s) {
    return ~UpdateCrc32(Crc32Start, s.data(), static_cast<std::int64_t>(s.size()));
}

// Copies all of the stream's memory, whatever the current position.
std::string Bytes(vcl::TMemoryStream& m) {
    return {reinterpret_cast<const char*>(m.Memory()), static_cast<std::size_t>(m.Size())};
}

// The central values of every entry, as Python's zipfile reads them.
TListing List(const TempDir& dir, const std::string& archive) {
    // A Python script prints start_dir on one line, then one line per entry with eight numbers and
    // the name last. This file parses that output back.
    const std::string script = dir / "list.py";
    WriteFile(script,
              "import sys, zipfile\n"
              "z = zipfile.ZipFile(sys.argv[1])\n"
              "sys.stdout = open(sys.argv[2], 'w')\n"
              "print(z.start_dir)\n"
              "for i in z.infolist():\n"
              "    print(i.header_offset, i.compress_size, i.file_size, i.CRC, i.flag_bits,\n"
              "          i.compress_type, i.extract_version, i.volume, i.filename)\n");
    const std::string out = dir / "list.txt";
    // ziptest::Run returning false means the listing could not be made. Throwing stops the test
    // instead of reading a stale list.txt.
    if (!ziptest::Run("/usr/bin/python3 " + script + " " + archive + " " + out))
        throw std::runtime_error("cannot list " + archive);
    std::istringstream lines(ReadFile(out));
    TListing listing;
    // The first line holds the directory offset.
    lines >> listing.DirStart;
    TEntry e;
    std::uint64_t packed = 0, size = 0;
    std::uint32_t crc = 0, flags = 0, method = 0, version = 0, volume = 0;
    // The loop ends at the first line that does not parse as eight numbers, which includes the end
    // of the output.
    while (lines >> e.Offset >> packed >> size >> crc >> flags >> method >> version >> volume) {
        // The name is the rest of the line after the spaces, so names with spaces survive.
        std::getline(lines >> std::ws, e.Name);
        TZACentralHeader& h = e.Item.CentralHeader;
        h.Flags = static_cast<std::uint16_t>(flags);
        h.Method = static_cast<std::uint16_t>(method);
        h.VersionNeeded = static_cast<std::uint16_t>(version);
        h.Crc32 = crc;
        h.DiskNumberStart = static_cast<std::uint16_t>(volume);
        // Sizes of 4 GiB - 1 and above do not fit the 32-bit field, so it takes the zip64 marker.
        // For example, packed 5,000,000,000 stores Zip64Marker32 here, sets Zip64 and keeps the
        // real value through SetZip64CompressedSize.
        h.CompressedSize =
            packed >= Zip64Marker32 ? Zip64Marker32 : static_cast<std::uint32_t>(packed);
        h.UncompressedSize =
            size >= Zip64Marker32 ? Zip64Marker32 : static_cast<std::uint32_t>(size);
        e.Item.Zip64 = packed >= Zip64Marker32 || size >= Zip64Marker32;
        // The 64-bit values are stored for every entry, not only for zip64 ones.
        e.Item.SetZip64CompressedSize(packed);
        e.Item.SetZip64UncompressedSize(size);
        e.Item.StoredName = e.Name;
        // Progress events report this operation; ProgressBeforeEachChunkAndCancel expects
        // poExtract.
        e.Item.Operation = poExtract;
        listing.Entries.push_back(e);
    }
    return listing;
}

// Linear search by exact name. An absent name throws rather than returning a dangling reference.
const TEntry& Find(const TListing& l, const std::string& name) {
    for (const auto& e : l.Entries)
        if (e.Name == name)
            return e;
    throw std::runtime_error("no entry " + name);
}

// Fixture for most tests. It writes three source files into the temporary folder and keeps every
// password prompt in asked.
struct EntryReader : ziptest::TArchiverTest<TReaderArchiver> {
    // Over 3 MiB of text, so deflated entries span several chunks of output.
    std::string text = ziptest::CompressibleText(3 * 1024 * 1024 + 123);
    // 1,572,871 bytes: one 1 MiB chunk plus 524,295 more. The progress test counts exactly these
    // two chunks.
    std::string noise = ziptest::RandomBytes(1536 * 1024 + 7, 11);
    // Each prompt records the entry name it was raised for. An empty list proves no prompt
    // happened.
    std::vector<std::string> asked; // password prompts, by entry name

    // Written before any test runs a peer tool in dir, so the tools find the files.
    EntryReader() {
        WriteFile(dir / "text.txt", text);
        WriteFile(dir / "noise.bin", noise);
        WriteFile(dir / "empty.txt", "");
    }

    // Reads the file back from disk, so each comparison uses the bytes the tool compressed.
    std::string Source(const std::string& name) { return ReadFile(dir / name); }

    // Answers the password prompt with each of answers in turn, then skips.
    void Passwords(std::vector<std::string> answers) {
        // The lambda keeps its own copy of answers and a mutable counter. For example,
        // Passwords({"still wrong", "right"}) answers "still wrong", then "right", and on a third
        // call sets skip. Passwords({}) skips at once.
        a->OnPassword = [this, answers, n = std::size_t{0}](vcl::TObject*, const std::string& name,
                                                            std::string& password,
                                                            bool& skip) mutable {
            asked.push_back(name);
            if (n < answers.size())
                password = answers[n++];
            else
                skip = true;
        };
    }

    // Made again while a password the test tries before the right one would pass a check
    // byte by chance.
    TListing Make(const std::string& command, const std::string& archive,
                  std::initializer_list<std::string_view> wrongPasswords = {""}) {
        // EXPECT_TRUE inside the lambda reports a failed command without stopping the test.
        ziptest::MakeWithoutImpostors(
            [&] { EXPECT_TRUE(ziptest::Run("cd " + dir.Path() + " && " + command)) << command; },
            dir / archive, wrongPasswords);
        // The archive is listed by Python, then opened with the directory offset found there.
        TListing l = List(dir, dir / archive);
        a->OpenFile(dir / archive, l.DirStart);
        return l;
    }
};

// ---- Entries from the peer tools ----------------------------------------------------------

struct ToolCase {
    const char* label;
    const char* way;      // of the peer tools, run in the test folder
    const char* files;    // written into a.zip
    const char* password; // "" for none
};

const char* const allThree = "text.txt noise.bin empty.txt";

// Each case runs in its own fixture with fresh source files.
const ToolCase toolCases[] = {
    {"InfoZipStored", "infozip-stored", allThree, ""},
    {"InfoZipDeflated", "infozip-level6", allThree, ""},
    {"InfoZipBest", "infozip-best", "text.txt noise.bin", ""},
    {"InfoZipEncrypted", "infozip-encrypted", allThree, "secret"},
    {"InfoZipDescriptors", "infozip-descriptors", "text.txt noise.bin", ""},
    {"SevenZipDeflate", "7zip-level5", allThree, ""},
    {"SevenZipCrypto", "7zip-zipcrypto", allThree, "secret"},
    {"PythonStored", "python-stored", allThree, ""},
    {"PythonDeflated", "python", allThree, ""},
};

// Parameterised form of the fixture, one test per tool case.
struct ToolEntries : EntryReader, ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolEntries, DecodeToTheSourceBytes) {
    const ToolCase& c = GetParam();
    // The password is set up front. Passwords({}) then skips any prompt, and the final check on
    // asked shows none was needed.
    a->Password = c.password;
    Passwords({});
    // PeerZip builds the command that writes a.zip with the given tool and options.
    TListing l = Make(ziptest::PeerZip(c.way, "a.zip", c.files, c.password), "a.zip");
    ASSERT_FALSE(l.Entries.empty());
    for (const TEntry& e : l.Entries) {
        vcl::TMemoryStream out;
        EXPECT_TRUE(a->Decode(e.Item, e.Offset, out)) << e.Name;
        const std::string got = Bytes(out);
        // Sizes are compared first, and the bytes with EXPECT_TRUE, so a mismatch reports lengths
        // rather than printing megabytes.
        EXPECT_EQ(got.size(), Source(e.Name).size()) << e.Name;
        EXPECT_TRUE(got == Source(e.Name)) << e.Name;
        // The decoded bytes also match the CRC-32 in the central header.
        EXPECT_EQ(Crc(got), e.Item.CentralHeader.Crc32) << e.Name;
    }
    EXPECT_TRUE(asked.empty());
}

// Test names come from label.
INSTANTIATE_TEST_SUITE_P(Tools, ToolEntries, ::testing::ValuesIn(toolCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(EntryReader, StreamedEntriesFromStandardInput) {
    // Info-ZIP writes a data descriptor for an encrypted stream: the check byte is then the
    // high byte of the time, not of the CRC.
    TListing l = Make("cat text.txt | zip -q -P pw s.zip -", "s.zip");
    // Input from standard input gives one entry.
    ASSERT_EQ(l.Entries.size(), 1u);
    const TEntry& e = l.Entries[0];
    // Info-ZIP marks a streamed entry with the data descriptor flag.
    EXPECT_NE(e.Item.CentralHeader.Flags & FlagDataDescriptor, 0);
    a->Password = "pw";
    vcl::TMemoryStream out;
    EXPECT_TRUE(a->Decode(e.Item, e.Offset, out));
    EXPECT_TRUE(Bytes(out) == text);

    // Make reopens the engine on the new archive. No password is set or needed for this entry.
    l = Make("echo x | zip -q t.zip -", "t.zip");
    vcl::TMemoryStream small;
    EXPECT_TRUE(a->Decode(l.Entries[0].Item, l.Entries[0].Offset, small));
    // echo adds the newline, so the entry holds two bytes.
    EXPECT_EQ(Bytes(small), "x\n");
}

TEST_F(EntryReader, MethodsTheEngineDoesNotDecodeRaiseAnErrorThatNamesThem) {
    // Each case makes an entry by a method or encryption the reader turns away, and checks the
    // exact message.
    struct Case {
        const char* what;
        const char* command;
        std::uint16_t method;
        std::uint16_t versionNeeded; // 0: as written
        std::uint16_t flags;         // added to the written ones
        const char* message;
    } cases[] = {
        {"Deflate64", "7zz a -tzip -mm=Deflate64 a.zip text.txt", 9, 0, 0,
         "Deflate64 compression method is not supported - Native error: 00055"},
        {"bzip2", "7zz a -tzip -mm=BZip2 a.zip text.txt", 12, 0, 0,
         "Compression method 12 (bzip2) is not supported - Native error: 00061"},
        {"bzip2, version 10", "7zz a -tzip -mm=BZip2 a.zip text.txt", 12, 10, 0,
         "Compression method 12 (bzip2) is not supported - Native error: 00061"},
        {"LZMA", "7zz a -tzip -mm=LZMA a.zip text.txt", 14, 0, 0,
         "Compression method 14 (LZMA) is not supported - Native error: 00061"},
        {"PPMd", "7zz a -tzip -mm=PPMd a.zip text.txt", 98, 0, 0,
         "Compression method 98 (PPMd) is not supported - Native error: 00061"},
        {"AES", "7zz a -tzip -psecret -mem=AES256 a.zip text.txt", 99, 0, 0,
         "AES encryption is not supported - Native error: 00062"},
        // Flag bits 0 and 6 on a deflated entry: PKWARE's strong encryption.
        {"strong encryption", "zip -q -P secret a.zip text.txt", 8, 0, 0x40,
         "PKWARE strong encryption is not supported - Native error: 00062"},
    };
    // Each case starts from a fresh a.zip, since zip and 7zz add to an archive that already
    // exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "a.zip");
        TListing l = Make(c.command, "a.zip");
        TEntry e = l.Entries[0];
        // Checks the tool really wrote the expected method before the message is judged.
        ASSERT_EQ(e.Item.CentralHeader.Method, c.method);
        if (c.versionNeeded != 0)
            e.Item.CentralHeader.VersionNeeded = c.versionNeeded;
        // For the strong encryption case, 0x40 is added to the flags Info-ZIP wrote for its
        // encrypted entry.
        e.Item.CentralHeader.Flags |= c.flags;
        // Passwords({}) records any prompt and skips it. asked is cleared so each case counts its
        // own.
        Passwords({});
        asked.clear();
        vcl::TMemoryStream out;
        std::string message;
        // Decode must raise. A return of either value is a failure.
        try {
            a->Decode(e.Item, e.Offset, out);
            ADD_FAILURE() << "no error";
        } catch (const EZAException& x) {
            message = x.what();
        }
        // The reader's method check names no archiver.
        EXPECT_EQ(message, c.message);
        // Nothing asks for a password that could not help, and nothing is written.
        EXPECT_TRUE(asked.empty());
        // The method is refused before anything reaches the destination.
        EXPECT_EQ(out.Size(), 0);
    }
}

// ---- Damaged and hostile entries ----------------------------------------------------------

TEST_F(EntryReader, DamagedDataFailsWithoutRaising) {
    // Stored and deflated entries both end in a CRC or data failure, not an exception.
    for (const char* level : {"-0", "-6"}) {
        SCOPED_TRACE(level);
        std::filesystem::remove(dir / "a.zip");
        TListing l = Make(std::string("zip -q ") + level + " a.zip text.txt", "a.zip");
        const TEntry e = l.Entries[0];
        std::string bytes = ReadFile(dir / "a.zip");
        // 30 bytes of fixed header and 8 of name, plus 28 taken for the extra field. Aiming at
        // half the compressed size keeps the flip inside the data even if that estimate is a
        // little off.
        const std::int64_t data = e.Offset + 30 + 8 + 28; // behind name and extra, roughly
        // Flips one bit.
        bytes[static_cast<std::size_t>(data + e.Item.CentralHeader.CompressedSize / 2)] ^= 0x20;
        a->OpenMemory(bytes);
        // OpenMemory set DirStart to the end of the bytes; this puts back the listed one.
        a->Dir().DirStart = l.DirStart;
        vcl::TMemoryStream out;
        EXPECT_FALSE(a->Decode(e.Item, e.Offset, out));
        // What was decoded stays, for a caller that keeps damaged files: all of a stored one.
        if (e.Item.CentralHeader.Method == MethodStored) {
            EXPECT_EQ(out.Size(), static_cast<std::int64_t>(text.size()));
        }
        EXPECT_LE(out.Size(), static_cast<std::int64_t>(text.size()));
    }
}

// Bytes after the end of the deflate data, still inside the entry's compressed size (some
// writers pad entries): the entry's CRC-32 and size judge it, as unzip and Python's zipfile
// do; no checksum of another format is looked for in those bytes.
TEST_F(EntryReader, PaddingAfterTheDeflateDataIsIgnored) {
    // One, four, four and nine bytes of padding, of different values.
    const std::string paddings[] = {std::string(1, '\0'), std::string(4, '\0'), "\x01\x02\x03\x04",
                                    std::string(9, '\xFF')};
    TListing l = Make(ziptest::PeerZip("infozip-level6", "a.zip", "text.txt"), "a.zip");
    const std::string original = ReadFile(dir / "a.zip");
    for (const std::string& padding : paddings) {
        SCOPED_TRACE(padding.size());
        TEntry e = l.Entries[0];
        std::string bytes = original;
        // The data begins after the 30-byte fixed header, the name and the extra field. Their
        // lengths are read from the low bytes of the little-endian fields at offsets 26 and 28.
        const auto at = static_cast<std::size_t>(e.Offset);
        const std::size_t data = at + 30 + static_cast<std::uint8_t>(bytes[at + 26]) +
                                 static_cast<std::uint8_t>(bytes[at + 28]);
        // The padding goes right after the deflate data. The compressed size grows by the same
        // amount.
        bytes.insert(data + e.Item.CentralHeader.CompressedSize, padding);
        e.Item.CentralHeader.CompressedSize += static_cast<std::uint32_t>(padding.size());
        a->OpenMemory(bytes);
        // Everything after the entry shifted, so the directory begins that many bytes later.
        a->Dir().DirStart = l.DirStart + static_cast<std::int64_t>(padding.size());
        vcl::TMemoryStream out;
        EXPECT_TRUE(a->Decode(e.Item, e.Offset, out));
        EXPECT_TRUE(Bytes(out) == text); // the whole text, not a report of megabytes
    }
}

// The bytes end 200 past the local header, far short of the entry's data.
TEST_F(EntryReader, DataTheFileDoesNotHoldIsAReadError) {
    TListing l = Make(ziptest::PeerZip("infozip-level6", "a.zip", "text.txt"), "a.zip");
    const TEntry e = l.Entries[0];
    std::string bytes = ReadFile(dir / "a.zip");
    // Truncates the archive to the local header and the first 200 bytes after it.
    bytes.resize(static_cast<std::size_t>(e.Offset + 200));
    a->OpenMemory(bytes);
    a->Dir().DirStart = l.DirStart; // the directory would begin past the end of the file
    vcl::TMemoryStream out;
    // Running out of file raises EReadError, and nothing is written.
    EXPECT_THROW(a->Decode(e.Item, e.Offset, out), vcl::EReadError);
    EXPECT_EQ(out.Size(), 0);
    // A local header past the end of the file, likewise.
    EXPECT_THROW(a->Decode(e.Item, e.Offset + 190, out), vcl::EReadError);
}

// A directory start 100 bytes too early makes the stored data overlap it.
TEST_F(EntryReader, DataRunningIntoTheDirectoryAreRefused) {
    TListing l = Make(ziptest::PeerZip("infozip-stored", "a.zip", "noise.bin"), "a.zip");
    a->Dir().DirStart = l.DirStart - 100;
    vcl::TMemoryStream out;
    // Refused with zeBadEntryData before any byte is written.
    EXPECT_EQ(
        ziptest::NativeErrorOf([&] { a->Decode(l.Entries[0].Item, l.Entries[0].Offset, out); }),
        zeBadEntryData);
    EXPECT_EQ(out.Size(), 0);
}

// Declared sizes that do not fit the data: the output stops as soon as it passes the size,
// and huge fields size no allocation.
struct SizeCase {
    const char* label;
    std::uint32_t uncompressed; // central field; 0xFFFFFFFF takes zip64
    // 0 keeps the size the entry was written with.
    std::uint32_t compressed;
    std::uint64_t zip64Uncompressed;
    std::uint64_t zip64Compressed;
    // Upper bound on the bytes the destination may hold after the failure.
    std::int64_t maxWritten;
};

// For example, in SmallerThanTheData the text inflates far past 1000 bytes, and the output may not
// exceed 1000.
const SizeCase sizeCases[] = {
    {"SmallerThanTheData", 1000, 0, 0, 0, 1000},
    {"ZeroUncompressed", 0, 0, 0, 0, 0},
    {"HugeRatio", 0xFFFFFFFE, 1, 0, 0, 3 * 1024 * 1024 + 123},
    {"Zip64BeyondSigned", Zip64Marker32, 0, 0xFFFFFFFFFFFFFFFFull, 0, 3 * 1024 * 1024 + 123},
};

struct DeclaredSizes : EntryReader, ::testing::WithParamInterface<SizeCase> {};

// Each case returns false instead of raising, and the output stays within maxWritten.
TEST_P(DeclaredSizes, FailWithinBounds) {
    const SizeCase& c = GetParam();
    TListing l = Make(ziptest::PeerZip("infozip-level6", "a.zip", "text.txt"), "a.zip");
    TEntry e = l.Entries[0];
    TZACentralHeader& h = e.Item.CentralHeader;
    h.UncompressedSize = c.uncompressed;
    if (c.compressed != 0)
        h.CompressedSize = c.compressed;
    // The zip64 values are set in every case; they matter only where a central field holds the
    // marker.
    e.Item.SetZip64UncompressedSize(c.zip64Uncompressed);
    e.Item.SetZip64CompressedSize(c.zip64Compressed);
    vcl::TMemoryStream out;
    EXPECT_FALSE(a->Decode(e.Item, e.Offset, out));
    EXPECT_LE(out.Size(), c.maxWritten);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DeclaredSizes, ::testing::ValuesIn(sizeCases),
                         [](const auto& p) { return std::string(p.param.label); });

// Zip64 compressed sizes far beyond the file, including values above the largest signed 64-bit
// number. Each must raise a read error before anything is written.
TEST_F(EntryReader, CompressedSizesPastTheStreamAreReadErrors) {
    TListing l = Make(ziptest::PeerZip("infozip-level6", "a.zip", "text.txt"), "a.zip");
    for (std::uint64_t packed :
         std::initializer_list<std::uint64_t>{std::uint64_t{1} << 40, 0x7FFFFFFFFFFFFFFFull,
                                              0x8000000000000000ull, 0xFFFFFFFFFFFFFFF0ull}) {
        SCOPED_TRACE(packed);
        TEntry e = l.Entries[0];
        // Both 32-bit fields take the marker, so the 64-bit values set below apply.
        e.Item.CentralHeader.CompressedSize = Zip64Marker32;
        e.Item.CentralHeader.UncompressedSize = Zip64Marker32;
        e.Item.SetZip64CompressedSize(packed);
        e.Item.SetZip64UncompressedSize(std::uint64_t{1} << 62);
        vcl::TMemoryStream out;
        EXPECT_THROW(a->Decode(e.Item, e.Offset, out), vcl::EReadError);
        EXPECT_EQ(out.Size(), 0);
    }
}

// Empty entries: success when the CRC fits, failure when it does not.
TEST_F(EntryReader, EmptyEntries) {
    TListing l = Make(ziptest::PeerZip("infozip", "a.zip", "empty.txt"), "a.zip");
    TEntry e = l.Entries[0];
    vcl::TMemoryStream out;
    EXPECT_TRUE(a->Decode(e.Item, e.Offset, out));
    // The CRC-32 of no bytes is 0, so 1 cannot fit.
    e.Item.CentralHeader.Crc32 = 1;
    EXPECT_FALSE(a->Decode(e.Item, e.Offset, out));

    // An encrypted empty file holds its 12 header bytes, which are not written.
    std::filesystem::remove(dir / "a.zip");
    l = Make(ziptest::PeerZip("infozip-encrypted", "a.zip", "empty.txt", "pw"), "a.zip");
    // The 12 bytes are the encryption header alone.
    EXPECT_EQ(l.Entries[0].Item.CentralHeader.CompressedSize, 12u);
    a->Password = "pw";
    EXPECT_TRUE(a->Decode(l.Entries[0].Item, l.Entries[0].Offset, out));
    EXPECT_EQ(out.Size(), 0);

    // Fewer bytes than an encryption header: the entry is damaged.
    e = l.Entries[0];
    e.Item.CentralHeader.CompressedSize = 5;
    // A compressed size of 5 cannot hold the 12-byte encryption header.
    EXPECT_FALSE(a->Decode(e.Item, e.Offset, out));
}

// A destination that takes only so many bytes.
class TShortStream : public vcl::TMemoryStream {
public:
    explicit TShortStream(std::int64_t room) : room_(room) {}
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        // room_ - Size() is the space left. Once full this goes to zero or below, and the max
        // below keeps the count from going negative.
        const std::int64_t n = std::min(count, room_ - Size());
        return vcl::TMemoryStream::Write(buffer, std::max<std::int64_t>(n, 0));
    }

private:
    std::int64_t room_;
};

TEST_F(EntryReader, ShortWriteFails) {
    TListing l = Make(ziptest::PeerZip("infozip-stored", "a.zip", "noise.bin"), "a.zip");
    // 4096 bytes of room against the whole of noise.bin.
    TShortStream out(4096);
    EXPECT_FALSE(a->Decode(l.Entries[0].Item, l.Entries[0].Offset, out));
}

// ---- Passwords ----------------------------------------------------------------------------

TEST_F(EntryReader, PasswordFromTheEventStaysForTheNextEntries) {
    // The archive is made again until none of "", "wrong" and "still wrong" passes a check byte,
    // so each of them fails as expected.
    TListing l = Make(ziptest::PeerZip("infozip-encrypted", "a.zip", "text.txt noise.bin", "right"),
                      "a.zip", {"", "wrong", "still wrong"});
    a->Password = "wrong";
    // "wrong" fails, the first prompt gives "still wrong", which fails, and the second gives
    // "right".
    Passwords({"still wrong", "right"});
    vcl::TMemoryStream out;
    EXPECT_TRUE(a->Decode(Find(l, "text.txt").Item, Find(l, "text.txt").Offset, out));
    EXPECT_TRUE(Bytes(out) == text);
    EXPECT_EQ(asked, (std::vector<std::string>{"text.txt", "text.txt"}));
    // The password that worked replaces Password.
    EXPECT_EQ(a->Password, "right");
    vcl::TMemoryStream next;
    EXPECT_TRUE(a->Decode(Find(l, "noise.bin").Item, Find(l, "noise.bin").Offset, next));
    // noise.bin opens with the kept password and raises no further prompt.
    EXPECT_EQ(asked.size(), 2u);
}

// Empty password, prompt skipped: the reader returns false, sets SkipFile and writes nothing.
TEST_F(EntryReader, SkippedPasswordWritesNothing) {
    TListing l = Make(ziptest::PeerZip("7zip-zipcrypto", "a.zip", "text.txt"), "a.zip");
    a->Password = "";
    Passwords({});
    vcl::TMemoryStream out;
    EXPECT_FALSE(a->Decode(l.Entries[0].Item, l.Entries[0].Offset, out));
    EXPECT_TRUE(a->SkipFile());
    EXPECT_EQ(out.Size(), 0);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(EntryReader, AnAnswerThatRepeatsTheFailedPasswordEndsThePrompt) {
    TListing l = Make(ziptest::PeerZip("infozip-encrypted", "a.zip", "text.txt", "right"), "a.zip",
                      {"", "wrong"});
    a->Password = "wrong";
    int calls = 0;
    // The handler leaves the password at the one that failed and does not set skip.
    a->OnPassword = [&](vcl::TObject*, const std::string&, std::string&, bool&) { ++calls; };
    vcl::TMemoryStream out;
    EXPECT_FALSE(a->Decode(l.Entries[0].Item, l.Entries[0].Offset, out));
    // A repeat of the failed password ends the prompting after one call; SkipFile stays unset,
    // since nobody asked to skip.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(a->SkipFile());
    EXPECT_EQ(out.Size(), 0);
}

// A password that passes the one-byte check but decrypts wrong data must fail the entry. It must
// not cause another prompt.
TEST_F(EntryReader, WrongPasswordThatPassesTheCheckByteIsNoSuccess) {
    TListing l = Make(ziptest::PeerZip("infozip-encrypted", "a.zip", "text.txt noise.bin", "right"),
                      "a.zip");
    for (const char* name : {"text.txt", "noise.bin"}) {
        SCOPED_TRACE(name);
        const TEntry& e = Find(l, name);
        // One password in 256 fits the single check byte by chance.
        std::string bytes = ReadFile(dir / "a.zip");
        // Reads the 30-byte fixed local header straight from the archive bytes.
        RecordReader r(bytes.data() + e.Offset, 30);
        const TLocalFileHeader local = TLocalFileHeader::Read(r);
        const std::size_t start =
            static_cast<std::size_t>(e.Offset) + 30 + local.NameLength + local.ExtraLength;
        std::string impostor;
        // Tries "guess0", "guess1" and so on until one passes the check used for this entry.
        for (int i = 0; impostor.empty(); ++i) {
            TZipCryptHeader h;
            // The first 12 bytes of the entry data are its encryption header.
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), 12, h.begin());
            TZipCryptKeys keys;
            const std::string candidate = "guess" + std::to_string(i);
            ZipCryptDecryptHeader(candidate, keys, h);
            // Judged by the local flags, time and CRC, as the reader does for the same entry.
            if (ZipCryptPasswordFits(h, local.Flags, local.Time, local.Crc32))
                impostor = candidate;
        }
        a->Password = impostor;
        Passwords({});
        vcl::TMemoryStream out;
        EXPECT_FALSE(a->Decode(e.Item, e.Offset, out));
        // The failure comes from the data, so nobody is asked for another password.
        EXPECT_TRUE(asked.empty());
    }
}

// ---- Progress and cancel ------------------------------------------------------------------

TEST_F(EntryReader, ProgressBeforeEachChunkAndCancel) {
    // A stored entry of noise.bin gives two chunks: 1 MiB, then 524,295 bytes.
    TListing l = Make(ziptest::PeerZip("infozip-stored", "a.zip", "noise.bin"), "a.zip");
    const TEntry e = l.Entries[0];
    // File 1 of 4, so overall progress starts at 25 and the file's fraction adds a quarter of its
    // value.
    a->EnableProgress(1, 4);
    std::vector<double> file, overall;
    int cancelAt = -1;
    a->OnFileProgress = [&](vcl::TObject*, const std::string& name, double p,
                            TZAProcessOperation op, TZAProgressPhase phase, bool& cancel) {
        EXPECT_EQ(name, "noise.bin");
        EXPECT_EQ(op, poExtract);
        EXPECT_EQ(phase, ppProcess);
        file.push_back(p);
        // cancelAt -1 never matches, so the first run goes to the end.
        cancel = static_cast<int>(file.size()) == cancelAt;
    };
    a->OnOverallProgress = [&](vcl::TObject*, double p, TZAProcessOperation, TZAProgressPhase,
                               bool&) { overall.push_back(p); };
    vcl::TMemoryStream out;
    EXPECT_TRUE(a->Decode(e.Item, e.Offset, out));
    const double total = static_cast<double>(noise.size());
    // One event before each chunk: 0%, then 1,048,576 / 1,572,871, about 66.67%.
    ASSERT_EQ(file.size(), 2u); // 1 MiB, then the rest
    EXPECT_DOUBLE_EQ(file[0], 0);
    EXPECT_NEAR(file[1], EntryChunkSize / total * 100, 1e-9);
    ASSERT_EQ(overall.size(), 2u);
    EXPECT_NEAR(overall[0], 25, 1e-9);
    // (0.6667 + 1) / 4 * 100, about 41.67.
    EXPECT_NEAR(overall[1], (EntryChunkSize / total + 1) / 4 * 100, 1e-9);

    // Cancelled before the second chunk: the entry is short, and the caller sees the flag.
    file.clear();
    overall.clear();
    // The second file event, before the second chunk, sets cancel.
    cancelAt = 2;
    vcl::TMemoryStream cut;
    EXPECT_FALSE(a->Decode(e.Item, e.Offset, cut));
    EXPECT_TRUE(a->ProgressCancel());
    // Only the first chunk reached the destination.
    EXPECT_EQ(cut.Size(), EntryChunkSize);
    EXPECT_EQ(overall.size(), 1u); // the overall event does not follow a cancel
}

// Progress was never enabled in this fixture, so no event fires.
TEST_F(EntryReader, NoProgressWhileDisabled) {
    TListing l = Make(ziptest::PeerZip("infozip-stored", "a.zip", "noise.bin"), "a.zip");
    int events = 0;
    a->OnFileProgress = [&](vcl::TObject*, const std::string&, double, TZAProcessOperation,
                            TZAProgressPhase, bool&) { ++events; };
    vcl::TMemoryStream out;
    EXPECT_TRUE(a->Decode(l.Entries[0].Item, l.Entries[0].Offset, out));
    EXPECT_EQ(events, 0);
}

// ---- Volumes ------------------------------------------------------------------------------

struct VolumeReading : EntryReader {
    TListing l;
    std::string bytes;

    // Cuts an archive into a split set: x.z01 and x.z02 hold the first pieces, x.zip the rest.
    void Split(std::int64_t first, std::int64_t second) {
        // A stored entry keeps the noise bytes whole, so they lie across all three cut points.
        l = Make(ziptest::PeerZip("infozip-stored", "whole.zip", "noise.bin"), "whole.zip");
        bytes = ReadFile(dir / "whole.zip");
        const auto f = static_cast<std::size_t>(first), s = static_cast<std::size_t>(second);
        // For example, Split(300000, 600000) gives x.z01 bytes 0 to 299,999, x.z02 the next
        // 600,000, and x.zip all from 900,000 on.
        WriteFile(dir / "x.z01", bytes.substr(0, f));
        WriteFile(dir / "x.z02", bytes.substr(f, s));
        WriteFile(dir / "x.zip", bytes.substr(f + s));
    }
    bool Decode(vcl::TMemoryStream& out) {
        // Marked closed first, so the next open sets the archive up again under splitting mode.
        a->PretendClosed();
        a->SetSpanningMode(smSplitting);
        a->SpanningOptions().AdvancedNaming = false; // Info-ZIP's names: x.z01, x.z02, x.zip
        // Reading starts in x.z01, where the local header stands. The listed offset from whole.zip
        // is also its offset in this volume.
        a->OpenFile(dir / "x.z01", 0);
        // The set is named by its last file, x.zip.
        a->SetFileName(dir / "x.zip");
        ziptest::Engine(*a).Volumes.Info.SetNumber(0);
        // Disk number 2 marks x.zip, the third volume, as the last.
        a->Dir().EndRecord.DiskNumber = 2;
        return a->Decode(l.Entries[0].Item, l.Entries[0].Offset, out);
    }
};

TEST_F(VolumeReading, DataGoesOnIntoTheNextVolumes) {
    Split(300000, 600000);
    vcl::TMemoryStream out;
    EXPECT_TRUE(Decode(out));
    EXPECT_TRUE(Bytes(out) == noise);
    // The read ended in the last volume.
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "x.zip");
}

TEST_F(VolumeReading, AnEmptyVolumeEndsTheRead) {
    Split(300000, 600000);
    // The second volume is now empty.
    WriteFile(dir / "x.z02", "");
    vcl::TMemoryStream out;
    EXPECT_FALSE(Decode(out));
    // The read stopped at the empty volume.
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "x.z02");
}

// With x.z02 gone, Decode raises an EZAException carrying zeVolumeCancelled.
TEST_F(VolumeReading, AMissingVolumeRaises45) {
    Split(300000, 600000);
    std::filesystem::remove(dir / "x.z02");
    vcl::TMemoryStream out;
    try {
        Decode(out);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), zeVolumeCancelled);
    }
}

TEST_F(VolumeReading, NoVolumeAfterTheLast) {
    Split(300000, 600000);
    // The entry claims more bytes than the set holds: reading stops at the last volume.
    l.Entries[0].Item.CentralHeader.CompressedSize += 5000000;
    vcl::TMemoryStream out;
    EXPECT_FALSE(Decode(out));
}

TEST_F(EntryReader, ASingleFileHasNoNextVolume) {
    // A single archive with no spanning mode set.
    TListing l = Make(ziptest::PeerZip("infozip-stored", "a.zip", "noise.bin"), "a.zip");
    TEntry e = l.Entries[0];
    e.Item.CentralHeader.CompressedSize += 100; // runs past the end of the file
    // The directory bound is moved far away, so only the end of the file can stop the read.
    a->Dir().DirStart = 1 << 30;
    vcl::TMemoryStream out;
    EXPECT_FALSE(a->Decode(e.Item, e.Offset, out));
    // The read ended with the file; it did not start the file again as a next volume.
    EXPECT_LE(out.Size(), static_cast<std::int64_t>(noise.size()) + 100);
}

// ---- Chunk sizing and memory --------------------------------------------------------------

struct EstimateCase {
    std::uint32_t uncompressed, compressed;
    std::int64_t n, estimate;
};

TEST(EntryChunks, EstimateAndReadCount) {
    // With 10,000,000 over 3,000,000, each expected estimate is eight times n.
    const EstimateCase cases[] = {
        {10000000, 3000000, 1048576, 8388608},
        {10000000, 3000000, 524288, 4194304},
        {10000000, 3000000, 262144, 2097152},
        {100, 100, 1048576, 4194304}, // ratio 2
        {0, 0, 100, 256},             // ratio 1, raw 256
    };
    for (const auto& c : cases)
        EXPECT_EQ(EstimateChunkOutput(c.uncompressed, c.compressed, c.n), c.estimate) << c.n;
    // The second argument here is 3,355,443. 524288's estimate of 4,194,304 exceeds it while
    // 262144's 2,097,152 does not, and 262144 is returned.
    EXPECT_EQ(ChooseReadCount(1048576, 64 * 1024 * 1024 / 20, 10000000, 3000000), 262144);
    // With 2^40 as the second argument, the full step of 1 MiB stands.
    EXPECT_EQ(ChooseReadCount(1048576, std::int64_t{1} << 40, 10000000, 3000000), 1048576);
    // Under 512 the step stands, whatever its estimate.
    EXPECT_EQ(ChooseReadCount(1048576, 1, 0xFFFFFFFE, 1), 256);
    // 300 is under 512, so it stands as given.
    EXPECT_EQ(ChooseReadCount(300, 1, 10, 10), 300);
}

TEST(EntryChunks, AvailableMemory) {
    // MemAvailable in kB becomes bytes: 2048 * 1024 = 2,097,152.
    EXPECT_EQ(platform::ParseMemAvailable("MemTotal: 100 kB\nMemAvailable:   2048 kB\n"),
              2048 * 1024);
    // Without a MemAvailable line there is no value.
    EXPECT_FALSE(platform::ParseMemAvailable("MemTotal: 100 kB\n"));
    // The first value minus the second: 1,000,000 - 400,000 = 600,000. When the second is larger
    // the result is 0. "max" and the very large value give no result.
    EXPECT_EQ(platform::CgroupHeadroom("1000000\n", "400000\n"), 600000);
    EXPECT_EQ(platform::CgroupHeadroom("1000\n", "4000\n"), 0);
    EXPECT_FALSE(platform::CgroupHeadroom("max\n", "4000\n"));
    EXPECT_FALSE(platform::CgroupHeadroom("9223372036854771712\n", "4000\n"));
    // The live system reports some memory.
    EXPECT_GT(platform::AvailablePhysicalMemory(), 0);
}

// ---- Block format -------------------------------------------------------------------------

struct BlockSpec {
    // Fields of the block header, written by Build in this order.
    std::uint32_t blockSize = 0;
    std::uint32_t totalSize = 0;
    std::int32_t count = 0;
    std::uint8_t compression = 0;
    std::uint8_t compressed = 1;
    std::uint16_t cipher = 0xFFFF;
    // A view: GCC 12 takes a defaulted string member inside a designated-initializer table
    // for uninitialized.
    std::string_view check = "cccccccccccccccc";
    std::uint32_t checkCrc = 0;
};

// zlib's compress2 at level 6 gives a zlib-wrapped stream, cut to the size it reports.
std::string Deflated(const std::string& s) {
    uLongf size = compressBound(static_cast<uLong>(s.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(s.data()),
              static_cast<uLong>(s.size()), 6);
    out.resize(size);
    return out;
}

// Builds a one-entry archive in memory, with the block header and blocks as entry data, and
// decodes it from offset 0.
struct BlockReading : EntryReader {
    TDirItem item;

    // An archive whose one entry (method 12, version 20) holds the header and blocks.
    void Build(const BlockSpec& b, const std::vector<std::string>& blocks, std::uint32_t entrySize,
               std::uint32_t entryCrc) {
        // Header: block size, a zero, total size, a zero and the count, then compression,
        // compressed flag, cipher, check CRC, the check bytes and six zero bytes.
        RecordWriter data;
        data.u32(b.blockSize)
            .u32(0)
            .u32(b.totalSize)
            .u32(0)
            .u32(static_cast<std::uint32_t>(b.count));
        data.u8(b.compression).u8(b.compressed).u16(b.cipher).u32(b.checkCrc).bytes(b.check);
        data.bytes(std::string(6, '\0'));
        // Each block is a 32-bit length followed by its bytes.
        for (const auto& block : blocks)
            data.u32(static_cast<std::uint32_t>(block.size())).bytes(block);
        // Only version, method and name length are set; the other local fields keep their
        // defaults.
        TLocalFileHeader local;
        local.VersionNeeded = 20;
        local.Method = 12;
        local.NameLength = 5;
        RecordWriter w;
        local.Write(w);
        w.bytes("b.dat").bytes(data.data());
        a->OpenMemory(w.data());
        // Reset each time, so no value carries over from an earlier Build.
        item = {};
        item.StoredName = "b.dat";
        item.CentralHeader.VersionNeeded = 20;
        item.CentralHeader.Method = 12;
        // The entry's compressed size is exactly the header and blocks.
        item.CentralHeader.CompressedSize = static_cast<std::uint32_t>(data.size());
        item.CentralHeader.UncompressedSize = entrySize;
        item.CentralHeader.Crc32 = entryCrc;
    }
    bool Decode(vcl::TMemoryStream& out) { return a->Decode(item, 0, out); }
};

// Three blocks of 100,000, 100,000 and 50,000 bytes, first deflated, then stored.
TEST_F(BlockReading, CompressedAndStoredBlocks) {
    const std::string plain = text.substr(0, 250000);
    const std::string b1 = plain.substr(0, 100000), b2 = plain.substr(100000, 100000),
                      b3 = plain.substr(200000);
    BlockSpec spec{.blockSize = 100000, .totalSize = 250000, .count = 3};
    Build(spec, {Deflated(b1), Deflated(b2), Deflated(b3)}, 250000, Crc(plain));
    vcl::TMemoryStream out;
    EXPECT_TRUE(Decode(out));
    EXPECT_TRUE(Bytes(out) == plain);

    // With the compressed flag at 0, the same header takes the blocks as stored bytes.
    spec.compressed = 0;
    Build(spec, {b1, b2, b3}, 250000, Crc(plain));
    vcl::TMemoryStream stored;
    EXPECT_TRUE(Decode(stored));
    EXPECT_TRUE(Bytes(stored) == plain);
}

TEST_F(BlockReading, FailingBlocks) {
    const std::string plain = text.substr(0, 2000);
    struct Case {
        const char* label;
        BlockSpec spec;
        std::vector<std::string> blocks;
        std::uint32_t entrySize;
        // An outcome of 1 or 0 is Decode's return; any other value is the native error it raised.
        int result; // 1 True, 0 False, zeUnsupportedMethod the header describes no entry
    };
    const std::vector<Case> cases = {
        {"NoBlocksAndNothingDeclared", {.count = 0}, {}, 0, 1},
        {"NoBlocksButDataDeclared", {.count = 0}, {}, 2000, zeUnsupportedMethod},
        {"TotalIsNotTheEntrysSize",
         {.blockSize = 2000, .totalSize = 1999, .count = 1},
         {Deflated(plain)},
         2000,
         zeUnsupportedMethod},
        {"BlocksDoNotCoverTheTotal",
         {.blockSize = 500, .totalSize = 2000, .count = 3},
         {Deflated(plain)},
         2000,
         zeUnsupportedMethod},
        {"OneBlockTooMany",
         {.blockSize = 1000, .totalSize = 2000, .count = 3},
         {Deflated(plain)},
         2000,
         zeUnsupportedMethod},
        {"NegativeCount",
         {.blockSize = 2000, .totalSize = 2000, .count = -1},
         {},
         2000,
         zeUnsupportedMethod},
        {"StoredBlockShorterThanItsSize",
         {.blockSize = 2000, .totalSize = 2000, .count = 1, .compressed = 0},
         {plain.substr(0, 1500)},
         2000,
         0},
        {"UnknownCompression",
         {.blockSize = 2000, .totalSize = 2000, .count = 1, .compression = 3},
         {Deflated(plain)},
         2000,
         0},
        {"BadZlibData", {.blockSize = 2000, .totalSize = 2000, .count = 1}, {"not zlib"}, 2000, 0},
        {"MoreBlocksThanData",
         {.blockSize = 2000, .totalSize = 4000, .count = 2},
         {Deflated(plain)},
         4000,
         0},
        {"LastBlockFromTheHeaderTotal",
         {.blockSize = 2000, .totalSize = 2000, .count = 1},
         {Deflated(plain)},
         2000,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A declared size of 0 takes CRC 0, the CRC of no bytes.
        Build(c.spec, c.blocks, c.entrySize, c.entrySize == 0 ? 0 : Crc(plain));
        vcl::TMemoryStream out;
        int outcome = 0;
        // NativeErrorOf returns -1 when the call raised nothing, and then the returned value
        // counts.
        const std::int32_t raised = ziptest::NativeErrorOf([&] { outcome = Decode(out) ? 1 : 0; });
        EXPECT_EQ(raised != -1 ? raised : outcome, c.result);
    }
}

TEST_F(BlockReading, HostileLengthsAllocateNothing) {
    // Block size, total and count far beyond an entry of 100 bytes: refused as an unsupported
    // method.
    BlockSpec spec{.blockSize = 0xFFFFFFF0u, .totalSize = 0xFFFFFFF0u, .count = 0x7FFFFFFF};
    Build(spec, {}, 100, 0);
    vcl::TMemoryStream out;
    EXPECT_EQ(ziptest::NativeErrorOf([&] { Decode(out); }), zeUnsupportedMethod);

    // A stored length of 4 GiB: refused before anything is allocated or read.
    BlockSpec lengthy{.blockSize = 100, .totalSize = 100, .count = 1, .compressed = 0};
    Build(lengthy, {std::string(100, 'x')}, 100, Crc(std::string(100, 'x')));
    const std::uint32_t huge = 0xFFFFFFFFu;
    // The first block's length field follows the local header, the five-byte name and the block
    // header.
    ziptest::Engine(*a).ArchiveStream()->SetPosition(30 + 5 + BlockHeaderSize);
    // All-ones bytes read the same in either byte order.
    ziptest::Engine(*a).ArchiveStream()->WriteBuffer(&huge, 4);
    EXPECT_FALSE(Decode(out));
    EXPECT_EQ(out.Size(), 0);
    // Nor does a compressed size the file cannot hold make room for one.
    item.CentralHeader.CompressedSize = 0xFFFFFFF0u;
    EXPECT_THROW(Decode(out), vcl::EReadError);
    EXPECT_EQ(out.Size(), 0);
}

TEST_F(BlockReading, EncipheredEntriesAndThePasswordPrompt) {
    const std::string plain = text.substr(0, 5000);
    // Cipher 1 marks the entry enciphered.
    BlockSpec spec{.blockSize = 5000, .totalSize = 5000, .count = 1, .cipher = 1};
    // The check CRC fits the check block as it stands: no prompt.
    spec.checkCrc = Crc(std::string(spec.check));
    Build(spec, {Deflated(plain)}, 5000, Crc(plain));
    Passwords({});
    vcl::TMemoryStream out;
    EXPECT_TRUE(Decode(out));
    EXPECT_TRUE(Bytes(out) == plain);
    EXPECT_TRUE(asked.empty());

    // It does not fit: no password can change that, so one prompt settles it.
    spec.checkCrc ^= 1;
    Build(spec, {Deflated(plain)}, 5000, Crc(plain));
    vcl::TMemoryStream skipped;
    // The prompt set up before is still in place and skips, so the entry fails with SkipFile set.
    EXPECT_FALSE(Decode(skipped));
    EXPECT_TRUE(a->SkipFile());
    EXPECT_EQ(asked, std::vector<std::string>{"b.dat"});
    // This time the prompt answers "another". The check still fails, but SkipFile stays clear
    // after one prompt.
    Passwords({"another"});
    asked.clear();
    EXPECT_FALSE(Decode(skipped));
    EXPECT_FALSE(a->SkipFile());
    EXPECT_EQ(asked.size(), 1u);
    // Neither attempt wrote anything.
    EXPECT_EQ(skipped.Size(), 0);
}

// Three blocks of 1000 bytes each, cancelled at the second progress event.
TEST_F(BlockReading, CancelStopsWithTrue) {
    const std::string plain = text.substr(0, 3000);
    BlockSpec spec{.blockSize = 1000, .totalSize = 3000, .count = 3};
    Build(spec,
          {Deflated(plain.substr(0, 1000)), Deflated(plain.substr(1000, 1000)),
           Deflated(plain.substr(2000))},
          3000, Crc(plain));
    a->EnableProgress(0, 1);
    int events = 0;
    a->OnFileProgress = [&](vcl::TObject*, const std::string&, double, TZAProcessOperation,
                            TZAProgressPhase, bool& cancel) { cancel = ++events == 2; };
    vcl::TMemoryStream out;
    // The block reader stops with True; the size check then fails the entry.
    EXPECT_FALSE(Decode(out));
    EXPECT_TRUE(a->ProgressCancel());
    // Only the first block's bytes were written.
    EXPECT_EQ(out.Size(), 1000);
}

} // namespace
