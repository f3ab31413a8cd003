// Volumes: the naming rules, the volume requests with their default answers, and writing
// split and spanned sets, with folders standing in for removable disks.
#include "platform/Volumes.h"
#include "ArchiverAccess.h"
#include "ArchiverFixture.h"
#include "ZipTestSupport.h"
#include "platform/Drives.h"
#include "vcl/Dialogs.h"
#include "zip/ZAExcept.h"
#include "zip/ZAVolumeFiles.h"
#include "zip/ZAVolumes.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>

using namespace zip;
using ziptest::NativeErrorOf;
using ziptest::TTestArchiver;

namespace {

// The destructor clears the folders declared removable through the free platform function, so a
// declaration made by one test does not carry into the next.
struct Volumes : ziptest::TArchiverTest<TTestArchiver> {
    ~Volumes() override { platform::ClearRemovableFolders(); }

    // Name copies the archive path and lets GetVolumeFileName rewrite it in place for volume n,
    // which counts from 0 with -1 for the last volume. When check is true, the naming may look at
    // which files exist on disk.
    std::string Name(const std::string& archive, std::int32_t n, bool check = false) {
        std::string name = archive;
        zip::GetVolumeFileName(ziptest::Engine(*a), name, n, check);
        return name;
    }
};

// Bytes are i*7 plus one more for every 251 positions, so the 256-byte cycle of i*7 shifts
// slightly each time. Chunks taken from different offsets differ, and a misplaced or repeated
// chunk shows up when the joined volumes are compared.
std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// Only regular files directly in the folder are summed. Through the error_code overload, a missing
// folder yields an end iterator and a total of 0 rather than an exception.
std::int64_t FolderBytes(const std::string& folder) {
    std::int64_t total = 0;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(folder, error))
        if (e.is_regular_file())
            total += static_cast<std::int64_t>(e.file_size());
    return total;
}

} // namespace

// Split volumes carry their number from one in the extension, so n 0 gives Z01 and n 99 gives
// Z100, while the last volume keeps the archive's name. Advanced naming uses a three-digit _NNN
// suffix instead. A stub name keeps .exe on the first volume and turns the last into .ZIP. Spanned
// volumes share one name unless advanced naming is on, and smNone ignores n.
TEST_F(Volumes, NamingRules) {
    struct Case {
        const char* what;
        TZASpanningMode mode;
        bool advanced;
        bool sfx; // the archive is named data.exe
        std::int32_t n;
        const char* expected;
    } cases[] = {
        {"split, first", smSplitting, false, false, 0, "data.Z01"},
        {"split, fifth", smSplitting, false, false, 4, "data.Z05"},
        {"split, 100th takes three digits", smSplitting, false, false, 99, "data.Z100"},
        {"split, last is the archive", smSplitting, false, false, -1, "data.zip"},
        {"split advanced, last", smSplitting, true, false, -1, "data.zip"},
        {"split advanced", smSplitting, true, false, 0, "data_001.zip"},
        {"split with stub, first", smSplitting, false, true, 0, "data.exe"},
        {"split advanced with stub, first", smSplitting, true, true, 0, "data.exe"},
        {"split with stub, second", smSplitting, false, true, 1, "data.Z02"},
        {"split advanced with stub, second", smSplitting, true, true, 1, "data_002.exe"},
        {"split with stub, last", smSplitting, false, true, -1, "data.ZIP"},
        {"spanned, same name on every disk", smSpanning, false, false, 0, "data.zip"},
        {"spanned, same name on every disk", smSpanning, false, false, 7, "data.zip"},
        {"spanned advanced", smSpanning, true, false, 2, "data_003.zip"},
        {"spanned with stub", smSpanning, false, true, 5, "data.exe"},
        {"spanned, last", smSpanning, true, false, -1, "data.zip"},
        {"single file", smNone, true, false, 3, "data.zip"},
    };
    // Mode and naming are reset on the same archiver for each row, so no row depends on the one
    // before it.
    for (const auto& c : cases) {
        a->SetSpanningMode(c.mode);
        a->SpanningOptions().AdvancedNaming = c.advanced;
        std::string archive = dir / (c.sfx ? "data.exe" : "data.zip");
        EXPECT_EQ(Name(archive, c.n), dir / c.expected) << c.what;
    }
}

TEST_F(Volumes, StubOrPrefixMakesASelfExtractor) {
    a->SetSpanningMode(smSplitting);
    a->SpanningOptions().AdvancedNaming = false;
    a->SFXStub = "stub.bin";
    // A stub file name alone makes volume 0 an .exe and the last volume .ZIP, as with an .exe
    // archive name.
    EXPECT_EQ(Name(dir / "data.zip", 0), dir / "data.exe");
    EXPECT_EQ(Name(dir / "data.zip", -1), dir / "data.ZIP");
    a->SFXStub.clear();
    a->SetPrefixSize(4096);
    // With the stub cleared, a non-zero prefix size has the same effect on the first volume.
    EXPECT_EQ(Name(dir / "data.zip", 0), dir / "data.exe");
    // These checks show that case is ignored, that characters after exe still count, and that exe
    // outside the extension does not.
    EXPECT_TRUE(zip::IsExeFileName("SETUP.EXE"));
    EXPECT_TRUE(zip::IsExeFileName("a.exe1"));
    EXPECT_FALSE(zip::IsExeFileName("exe.zip"));
}

TEST_F(Volumes, SpannedNameFallsBackToTheOtherForm) {
    a->SetSpanningMode(smSpanning);
    a->SpanningOptions().AdvancedNaming = false;
    ziptest::WriteFile(dir / "data_003.zip", "x");
    // With check on, a spanned non-advanced name falls back to the existing data_003.zip. With
    // check off, the plain name comes back unchanged.
    EXPECT_EQ(Name(dir / "data.zip", 2, true), dir / "data_003.zip");
    EXPECT_EQ(Name(dir / "data.zip", 2, false), dir / "data.zip");
    EXPECT_EQ(Name(dir / "data.zip", 4, true), dir / "data.zip"); // neither: the first form
    a->SpanningOptions().AdvancedNaming = true;
    ziptest::WriteFile(dir / "data.zip", "x");
    // With advanced naming on, the existing plain file wins for volume 0, and volume 2 finds
    // data_003.zip.
    EXPECT_EQ(Name(dir / "data.zip", 0, true), dir / "data.zip");
    EXPECT_EQ(Name(dir / "data.zip", 2, true), dir / "data_003.zip");
}

TEST_F(Volumes, InfoZipLowerCaseVolumesAreFound) {
    // Info-ZIP's zip cuts about 200000 random bytes, which barely compress, into 64 KiB pieces:
    // split.z01 to split.z03 plus split.zip. This is why LastNumber is 3.
    ASSERT_EQ(std::system(("cd " + dir.Path() +
                           " && head -c 200000 /dev/urandom > big.bin && zip -q -s 64k split.zip "
                           "big.bin")
                              .c_str()),
              0);
    a->SetFileName(dir / "split.zip");
    a->SetSpanningMode(smSplitting);
    a->SpanningOptions().AdvancedNaming = false;
    a->SetOpenMode(vcl::fmOpenRead | vcl::fmShareDenyNone);
    // The engine's LastNumber and the requested info's LastNumber are both set to 3, the number of
    // the last volume.
    ziptest::Engine(*a).Volumes.Info.LastNumber = 3;
    TZAVolumeNumberInfo info;
    info.LastNumber = 3;
    info.SetNumber(1);
    zip::OpenVolume(ziptest::Engine(*a), info); // asks for split.Z02, finds split.z02
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "split.z02");
    EXPECT_EQ(ziptest::Engine(*a).Volumes.Info.Number, 1);
    // No dialog was shown, so the lowercase name was accepted without asking for the volume.
    EXPECT_TRUE(dialogs->shown.empty());
    info.SetNumber(0);
    zip::OpenVolume(ziptest::Engine(*a), info);
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "split.z01");
    char marker[4];
    ziptest::Engine(*a).ArchiveStream()->ReadBuffer(marker, 4);
    // The first split volume starts with the spanning marker PK\x07\x08, so reading after
    // OpenVolume shows the stream is positioned at that volume's start.
    EXPECT_EQ(std::string(marker, 4), "PK\x07\x08");
    info.SetLast(true);
    zip::OpenVolume(ziptest::Engine(*a), info);
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "split.zip");
}

// ---- Volume requests ----

TEST_F(Volumes, DefaultsOutsideSpanningTestTheFileWithoutAsking) {
    a->SetFileName(dir / "data.zip");
    a->SetSpanningMode(smSplitting);
    a->SpanningOptions().AdvancedNaming = false;
    // Every test in this group uses open mode 0x40 when reading existing volumes and 0xFFFF when
    // writing a new set.
    a->SetOpenMode(0x40);
    std::string name = a->FileName();
    bool cancel = false;
    // With no handler and no spanning, the request only tests whether data.Z02 exists. Volume
    // index 1 maps to Z02, and a missing file cancels without any dialog.
    a->DoRequestMiddleVolume(1, name, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(name, dir / "data.Z02");
    ziptest::WriteFile(dir / "data.Z02", "x");
    name = a->FileName();
    a->DoRequestMiddleVolume(1, name, cancel);
    EXPECT_FALSE(cancel);

    name = a->FileName();
    a->DoRequestFirstVolume(name, cancel);
    EXPECT_TRUE(cancel); // data.Z01 is missing
    a->SetOpenMode(0xFFFF);
    name = a->FileName();
    a->DoRequestFirstVolume(name, cancel);
    EXPECT_FALSE(cancel); // a new archive is being made

    name = a->FileName();
    a->DoRequestLastVolume(name, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(name, dir / "data.zip");

    name = a->FileName();
    // A negative volume number is taken as 0, so the proposed name is data.Z01. A blank volume is
    // not required to exist, so nothing is cancelled.
    a->DoRequestBlankVolume(-3, name, cancel); // taken as volume 0
    EXPECT_FALSE(cancel);
    EXPECT_EQ(name, dir / "data.Z01");
    // By default, a full disk during splitting cancels without showing anything.
    a->DoDiskFull(0, name, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(Volumes, SpanningPrompts) {
    a->SetFileName(dir / "data.zip");
    a->SetSpanningMode(smSpanning);
    a->SpanningOptions().AdvancedNaming = false;
    // Each spanning prompt must be a two-button confirmation whose second button reads "Annuler",
    // as the dialog stub records it.
    auto expectOkCancel = [&](const std::string& text) {
        ASSERT_FALSE(dialogs->shown.empty());
        const auto& r = dialogs->shown.back();
        EXPECT_EQ(r.text, text);
        EXPECT_EQ(r.caption, "Confirmation");
        ASSERT_EQ(r.buttons.size(), 2u);
        EXPECT_EQ(r.buttons[0].caption, "OK");
        EXPECT_EQ(r.buttons[1].caption, "Annuler");
    };
    std::string name = a->FileName();
    bool cancel = false;
    // Press queues one answer for the next dialog. The second blank-disk request has nothing
    // queued, so its dialog is closed and counts as a cancel.
    dialogs->Press("OK");
    a->DoRequestBlankVolume(1, name, cancel);
    EXPECT_FALSE(cancel);
    // The text numbers disks from one, so volume index 1 is asked for as disk #2.
    expectOkCancel("Please insert a blank disk #2");
    a->DoRequestBlankVolume(1, name, cancel); // closed
    EXPECT_TRUE(cancel);

    dialogs->Press("OK");
    name = a->FileName();
    a->DoRequestFirstVolume(name, cancel);
    EXPECT_FALSE(cancel);
    expectOkCancel("Please insert the first disk");

    dialogs->Press("Annuler");
    name = a->FileName();
    a->DoRequestMiddleVolume(2, name, cancel);
    EXPECT_TRUE(cancel);
    expectOkCancel("Please insert disk #3");

    // The last disk is asked for until its file is there or the user gives up.
    dialogs->Press("OK");
    dialogs->Press("OK");
    name = a->FileName();
    a->DoRequestLastVolume(name, cancel);
    EXPECT_TRUE(cancel);
    ASSERT_EQ(dialogs->shown.size(), 7u);
    EXPECT_EQ(dialogs->shown[4].text, "Please insert the last disk");
    EXPECT_EQ(dialogs->shown[5].text, "File '" + dir / "data.zip" +
                                          "' not found on inserted disk. Please insert last disk "
                                          "with required file");
    ziptest::WriteFile(dir / "data.zip", "x");
    // Once the file exists, a single OK finds it, so exactly one more dialog is shown.
    dialogs->Press("OK");
    a->DoRequestLastVolume(name, cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(dialogs->shown.size(), 8u);

    // The scope replaces the free-space query with 1000 bytes. The message reports the custom
    // volume size of 70000 as the space required.
    platform::TFreeSpaceScope free([](const std::string&) { return std::int64_t{1000}; });
    a->SpanningOptions().VolumeSize = vsCustom;
    a->SpanningOptions().SetCustomVolumeSize(70000);
    dialogs->Press("OK");
    a->DoDiskFull(1, name, cancel);
    EXPECT_FALSE(cancel);
    expectOkCancel("Disk is full. Required free space: 70000 bytes, but available only: 1000 "
                   "bytes. Clean the disk or find another blank disk");
}

TEST_F(Volumes, HandlersSeeNumbersFromOne) {
    a->SetFileName(dir / "data.zip");
    a->SetSpanningMode(smSplitting);
    std::int32_t seen = 0;
    std::string proposed;
    // With a handler set, the handler is called instead of a dialog. It receives the volume number
    // plus one, 2 becomes 3, and a proposed name in the data_003.zip form. The cancel flag it sets
    // comes back to the caller.
    a->OnRequestMiddleVolume = [&](vcl::TObject*, std::int32_t n, std::string& name, bool& c) {
        seen = n;
        proposed = name;
        c = true;
    };
    std::string name = a->FileName();
    bool cancel = false;
    a->DoRequestMiddleVolume(2, name, cancel);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(proposed, dir / "data_003.zip");
    EXPECT_TRUE(cancel);
    a->OnDiskFull = [&](vcl::TObject*, std::int32_t n, const std::string&, bool&) { seen = n; };
    a->DoDiskFull(0, name, cancel);
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(cancel); // cleared before the handler
    a->OnRequestBlankVolume = [&](vcl::TObject*, std::int32_t n, std::string&, bool&) { seen = n; };
    a->DoRequestBlankVolume(4, name, cancel);
    EXPECT_EQ(seen, 5);
    EXPECT_TRUE(dialogs->shown.empty());
}

// Three existing split volumes let each kind of request open a real file while the handlers only
// record which kind was asked.
TEST_F(Volumes, OpeningExistingVolumes) {
    a->SetFileName(dir / "data.zip");
    a->SetSpanningMode(smSplitting);
    a->SpanningOptions().AdvancedNaming = false;
    a->SetOpenMode(0x40);
    for (const char* f : {"data.Z01", "data.Z02", "data.zip"})
        ziptest::WriteFile(dir / f, f);
    int requests = 0;
    std::string kind;
    a->OnRequestFirstVolume = [&](vcl::TObject*, std::string&, bool&) {
        ++requests;
        kind = "first";
    };
    a->OnRequestLastVolume = [&](vcl::TObject*, std::string&, bool&) {
        ++requests;
        kind = "last";
    };
    // The only volume is both first and last: asked for as the first.
    TZAVolumeNumberInfo only;
    only.LastNumber = 0;
    only.SetNumber(0);
    // A set whose last number is 0 has one volume, and it is asked for as the first. With split
    // naming, volume 0 still opens data.Z01.
    zip::OpenVolume(ziptest::Engine(*a), only);
    EXPECT_EQ(kind, "first");
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "data.Z01");
    // The volume already open fires no event.
    zip::OpenVolume(ziptest::Engine(*a), only);
    EXPECT_EQ(requests, 1);

    TZAVolumeNumberInfo last;
    last.SetLast(true);
    zip::OpenVolume(ziptest::Engine(*a), last);
    EXPECT_EQ(kind, "last");
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "data.zip");

    a->OnRequestMiddleVolume = [](vcl::TObject*, std::int32_t, std::string&, bool& c) { c = true; };
    TZAVolumeNumberInfo middle;
    middle.LastNumber = 2;
    middle.SetNumber(1);
    // A middle request cancelled by its handler raises zeVolumeCancelled and leaves data.zip as
    // the current volume.
    EXPECT_EQ(NativeErrorOf([&] { zip::OpenVolume(ziptest::Engine(*a), middle); }),
              zeVolumeCancelled);
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "data.zip");
}

TEST_F(Volumes, AnEmptyNameFromAHandlerCancelsInsteadOfRereadingTheOldVolume) {
    a->SetFileName(dir / "data.zip");
    a->SetSpanningMode(smSplitting);
    a->SetOpenMode(0x40);
    ziptest::WriteFile(dir / "data.zip", "last");
    TZAVolumeNumberInfo last;
    last.SetLast(true);
    zip::OpenVolume(ziptest::Engine(*a), last);
    // The handler empties the proposed name without setting cancel. This must still end in
    // zeVolumeCancelled rather than reopening data.zip, which is already current.
    a->OnRequestMiddleVolume = [](vcl::TObject*, std::int32_t, std::string& name, bool&) {
        name.clear();
    };
    TZAVolumeNumberInfo middle;
    middle.SetNumber(1);
    EXPECT_EQ(NativeErrorOf([&] { zip::OpenVolume(ziptest::Engine(*a), middle); }),
              zeVolumeCancelled);
}

TEST_F(Volumes, SingleFileOpensTheArchiveWithoutEvents) {
    a->SetFileName(dir / "data.zip");
    ziptest::WriteFile(dir / "data.zip", "x");
    a->SetOpenMode(0x40);
    // Without a spanning mode the archive file itself is opened as volume 0 of kind vkCustom, and
    // any request event fails the test.
    a->OnRequestFirstVolume = [](vcl::TObject*, std::string&, bool&) { FAIL(); };
    TZAVolumeNumberInfo info;
    info.SetNumber(0);
    zip::OpenVolume(ziptest::Engine(*a), info);
    EXPECT_EQ(ziptest::Engine(*a).Volumes.CurrentVolumeName, dir / "data.zip");
    EXPECT_EQ(ziptest::Engine(*a).Volumes.Info.Number, 0);
    EXPECT_EQ(ziptest::Engine(*a).Volumes.Info.Kind, vkCustom);
}

// ---- Writing ----

namespace {

// A spanned set written onto folders that play removable disks of a fixed capacity.
struct SpannedDisks : Volumes {
    // Each folder acting as a disk holds this many bytes. The free space it reports is this
    // capacity minus what the folder already holds, so it shrinks as a volume is written.
    std::int64_t capacity = 100000;
    std::vector<std::string> disks;
    // The scope is kept for the whole test. It is built in SetUp, after the constructor, so its
    // lambda can read capacity through this.
    std::unique_ptr<platform::TFreeSpaceScope> freeSpace;

    void SetUp() override {
        freeSpace = std::make_unique<platform::TFreeSpaceScope>([this](const std::string& path) {
            return capacity - FolderBytes(vcl::ExtractFilePath(path));
        });
        a->SetSpanningMode(smSpanning);
        a->SpanningOptions().AdvancedNaming = false;
        a->SetFileName("data.zip");
        a->SetOpenMode(0xFFFF);
        // Each blank-volume request makes a diskN folder, N being the one-based number the handler
        // receives, declares it removable and records it. The bare archive name data.zip is then
        // placed inside that folder.
        a->OnRequestBlankVolume = [this](vcl::TObject*, std::int32_t n, std::string& name, bool&) {
            std::string disk = dir / ("disk" + std::to_string(n));
            std::filesystem::create_directory(disk);
            platform::DeclareRemovableFolder(disk);
            disks.push_back(disk);
            name = disk + "/" + name;
        };
    }

    vcl::TStream* Start(TZAVolumeNumberInfo& info) {
        info.SetNumber(0);
        zip::OpenVolume(ziptest::Engine(*a), info);
        return ziptest::Engine(*a).ArchiveStream();
    }

    // The archive is closed first so the last volume is complete on disk. The copies of data.zip
    // are then joined in the order the disks were asked for.
    std::string Joined() {
        a->CloseArchive();
        std::string all;
        for (const auto& d : disks)
            all += ziptest::ReadFile(d + "/data.zip");
        return all;
    }
};

} // namespace

TEST_F(SpannedDisks, SixtyFourKibVolumesAcrossDisks) {
    a->SpanningOptions().VolumeSize = vsCustom;
    a->SpanningOptions().SetCustomVolumeSize(65536);
    TZAVolumeNumberInfo info;
    vcl::TStream* stream = Start(info);
    std::string data = Pattern(200000);
    // For example, 200000 bytes in 10000-byte writes against 65536-byte volumes spread over four
    // volumes, numbered 0 to 3. The first three hold 65536 bytes each and the last holds 3392, so
    // writes that straddle a volume boundary are split.
    for (std::size_t at = 0; at < data.size(); at += 10000)
        zip::WriteBufferToVolumes(ziptest::Engine(*a), data.data() + at, 10000, stream, info, -1,
                                  nullptr);
    EXPECT_EQ(info.Number, 3);
    ASSERT_EQ(disks.size(), 4u);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        // Each disk's volume label is "pkback# " followed by the disk's one-based number in three
        // digits.
        EXPECT_EQ(platform::VolumeLabel(disks[i] + "/data.zip"),
                  vcl::Format("pkback# %.3d", {std::int64_t(i) + 1}));
        if (i < 3) {
            EXPECT_EQ(FolderBytes(disks[i]), 65536);
        }
    }
    EXPECT_EQ(Joined(), data);
}

TEST_F(SpannedDisks, AutomaticSizeFillsEachDisk) {
    TZAVolumeNumberInfo info;
    vcl::TStream* stream = Start(info);
    std::string data = Pattern(250000);
    zip::WriteBufferToVolumes(ziptest::Engine(*a), data.data(),
                              static_cast<std::int32_t>(data.size()), stream, info, -1, nullptr);
    // Without a custom size, each volume takes the disk's free space: 250000 bytes fill 100000,
    // then 100000, then leave 50000 on a third disk.
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(FolderBytes(disks[0]), capacity);
    EXPECT_EQ(FolderBytes(disks[1]), capacity);
    EXPECT_EQ(Joined(), data);
}

TEST_F(SpannedDisks, AFullDiskIsReportedAndAnotherAskedFor) {
    int fullReports = 0;
    a->OnDiskFull = [&](vcl::TObject*, std::int32_t, const std::string& name, bool&) {
        ++fullReports;
        ziptest::WriteFile(name, ""); // the user cleans the disk: nothing changes here
        capacity = 100000;
    };
    capacity = 65536; // exactly 64 KiB free counts as full
    TZAVolumeNumberInfo info;
    Start(info);
    EXPECT_EQ(fullReports, 1);
    EXPECT_EQ(disks.size(), 2u); // asked for a blank disk again after the report
}

// Free space of 1000 is too small for a volume, and the handler cancels the full-disk report, so
// opening the first volume raises zeVolumeCancelled.
TEST_F(SpannedDisks, CancelledDiskFullRaises45) {
    a->OnDiskFull = [](vcl::TObject*, std::int32_t, const std::string&, bool& c) { c = true; };
    capacity = 1000;
    TZAVolumeNumberInfo info;
    info.SetNumber(0);
    EXPECT_EQ(NativeErrorOf([&] { zip::OpenVolume(ziptest::Engine(*a), info); }),
              zeVolumeCancelled);
}

TEST_F(SpannedDisks, KeepTogetherMovesAWholeHeaderToTheNextVolume) {
    a->SpanningOptions().VolumeSize = vsCustom;
    a->SpanningOptions().SetCustomVolumeSize(65536);
    TZAVolumeNumberInfo info;
    vcl::TStream* stream = Start(info);
    std::string data = Pattern(65500);
    // 65500 bytes leave 36 on the 65536-byte volume. The 46-byte header with 20 more bytes to keep
    // together needs 66, so all of it moves to volume 1.
    zip::WriteBufferToVolumes(ziptest::Engine(*a), data.data(), 65500, stream, info, -1, nullptr);
    std::string header(46, 'H');
    // 46 bytes would fit the 36 left only without the name and extra field that follow.
    zip::WriteBufferToVolumes(ziptest::Engine(*a), header.data(), 46, stream, info, 20, nullptr);
    EXPECT_EQ(info.Number, 1);
    EXPECT_EQ(FolderBytes(disks[0]), 65500);
    EXPECT_EQ(stream->Size(), 46);
}

TEST_F(SpannedDisks, APieceNoVolumeCanHoldStopsInsteadOfAskingForever) {
    a->SpanningOptions().VolumeSize = vsCustom;
    a->SpanningOptions().SetCustomVolumeSize(65536);
    TZAVolumeNumberInfo info;
    vcl::TStream* stream = Start(info);
    std::string piece(1000, 'x');
    EXPECT_EQ(NativeErrorOf([&] {
                  // A 1000-byte piece kept together with 65000 more needs 66000 bytes, more than a
                  // whole 65536-byte volume. The writer raises zeWriteError after asking for at
                  // most one more disk.
                  zip::WriteBufferToVolumes(ziptest::Engine(*a), piece.data(), 1000, stream, info,
                                            65000, nullptr);
              }),
              zeWriteError);
    EXPECT_LE(disks.size(), 2u);
}

TEST_F(SpannedDisks, StagingCollectsTheCurrentVolumesPieces) {
    a->SpanningOptions().VolumeSize = vsCustom;
    a->SpanningOptions().SetCustomVolumeSize(65536);
    TZAVolumeNumberInfo info;
    vcl::TStream* stream = Start(info);
    vcl::TMemoryStream staging;
    std::string data = Pattern(100000);
    // With a staging stream, bytes collect there instead of in the volume stream, which stays
    // empty until the volume is finished.
    zip::WriteBufferToVolumes(ziptest::Engine(*a), data.data(), 60000, stream, info, -1, &staging);
    EXPECT_EQ(staging.Size(), 60000);
    EXPECT_EQ(stream->Size(), 0);
    zip::WriteBufferToVolumes(ziptest::Engine(*a), data.data() + 60000, 40000, stream, info, -1,
                              &staging);
    // The first volume got everything staged for it when it was finished.
    EXPECT_EQ(FolderBytes(disks[0]), 65536);
    // The 100000 staged bytes pass 65536, so the first volume is written with 65536 of them. The
    // remaining 34464 stay staged for the next volume, and the test copies them out itself before
    // joining.
    EXPECT_EQ(staging.Size(), 100000 - 65536);
    staging.SetPosition(0);
    stream->CopyFrom(staging, 0);
    EXPECT_EQ(Joined(), data);
}

TEST_F(Volumes, SingleVolumeIgnoresKeepTogetherAndStaging) {
    vcl::TMemoryStream target, staging;
    vcl::TStream* stream = &target;
    TZAVolumeNumberInfo info;
    EXPECT_EQ(
        zip::WriteToVolumes(ziptest::Engine(*a), "abcdef", 6, stream, info, 1 << 30, &staging), 6);
    EXPECT_EQ(target.Size(), 6);
    EXPECT_EQ(staging.Size(), 0);
}

TEST_F(Volumes, SplitSetOfThreeVolumesWithoutAStub) {
    // Free space is reported as 1 GiB, so only the custom size of 65536 limits each split volume.
    platform::TFreeSpaceScope free([](const std::string&) { return std::int64_t{1} << 30; });
    a->SetSpanningMode(smSplitting);
    a->SpanningOptions().AdvancedNaming = false;
    a->SpanningOptions().VolumeSize = vsCustom;
    a->SpanningOptions().SetCustomVolumeSize(65536);
    a->SetFileName(dir / "data.zip");
    a->SetOpenMode(0xFFFF);
    TZAVolumeNumberInfo info;
    info.SetNumber(0);
    zip::OpenVolume(ziptest::Engine(*a), info);
    vcl::TStream* stream = ziptest::Engine(*a).ArchiveStream();
    std::string data = Pattern(150000);
    zip::WriteBufferToVolumes(ziptest::Engine(*a), data.data(), 150000, stream, info, -1, nullptr);
    a->CloseArchive();
    // The writer names volumes by number; the directory writer renames the last one.
    EXPECT_EQ(ziptest::ReadFile(dir / "data.Z01").size(), 65536u);
    EXPECT_EQ(ziptest::ReadFile(dir / "data.Z02").size(), 65536u);
    // 150000 - 2 * 65536 leaves 18928 bytes in the third volume.
    EXPECT_EQ(ziptest::ReadFile(dir / "data.Z03").size(), 150000u - 2 * 65536);
    EXPECT_EQ(Name(dir / "data.zip", -1), dir / "data.zip");
    EXPECT_TRUE(dialogs->shown.empty());
}

namespace {

class CountingStream : public vcl::TMemoryStream {
public:
    // Records the size of every read request so the copy's piece sizes can be checked.
    std::int64_t Read(void* buffer, std::int64_t count) override {
        reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    std::vector<std::int64_t> reads;
};

} // namespace

TEST_F(Volumes, CopyReadsInMillionBytePiecesWithProgress) {
    CountingStream source;
    std::string data = Pattern(2500000);
    source.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    source.SetPosition(0);
    source.reads.clear();
    std::vector<std::pair<double, TZAProgressPhase>> progress;
    a->OnCopyTempFileProgress = [&](vcl::TObject*, double p, TZAProgressPhase phase, bool&) {
        progress.emplace_back(p, phase);
    };
    vcl::TMemoryStream target;
    vcl::TStream* dest = &target;
    TZAVolumeNumberInfo info;
    bool cancel = false;
    // Copying 2500000 bytes reads at most 1000000 at a time, giving pieces of 1000000, 1000000 and
    // 500000. Progress is 0 at the start, then 40 and 80 percent after the first two pieces, then
    // 100 for the process phase and for the end.
    zip::CopyToVolumes(ziptest::Engine(*a), source, dest, info, cancel, -1, -1, nullptr, true);
    EXPECT_EQ(source.reads, (std::vector<std::int64_t>{1000000, 1000000, 500000}));
    EXPECT_EQ(target.Size(), 2500000);
    ASSERT_EQ(progress.size(), 5u);
    EXPECT_EQ(progress[0], std::make_pair(0.0, ppStart));
    EXPECT_DOUBLE_EQ(progress[1].first, 40);
    EXPECT_DOUBLE_EQ(progress[2].first, 80);
    EXPECT_EQ(progress[3], std::make_pair(100.0, ppProcess));
    EXPECT_EQ(progress[4], std::make_pair(100.0, ppEnd));
}

TEST_F(Volumes, CopyCancelledInTheLoopStillEnds) {
    vcl::TMemoryStream source, target;
    std::string data = Pattern(2500000);
    source.WriteBuffer(data.data(), 2500000);
    source.SetPosition(0);
    std::vector<TZAProgressPhase> phases;
    a->OnCopyTempFileProgress = [&](vcl::TObject*, double, TZAProgressPhase phase, bool& c) {
        phases.push_back(phase);
        // Cancelling at the first process report stops the copy after one 1000000-byte piece of
        // the 2000000 requested, yet the end phase is still reported.
        c = phase == ppProcess;
    };
    vcl::TStream* dest = &target;
    TZAVolumeNumberInfo info;
    bool cancel = false;
    zip::CopyToVolumes(ziptest::Engine(*a), source, dest, info, cancel, 2000000, -1, nullptr, true);
    EXPECT_EQ(target.Size(), 1000000);
    EXPECT_EQ(phases, (std::vector<TZAProgressPhase>{ppStart, ppProcess, ppEnd}));
}

TEST_F(Volumes, CopyFromASourceThatEndsEarlyStops) {
    vcl::TMemoryStream source, target;
    source.WriteBuffer("short", 5);
    source.SetPosition(0);
    vcl::TStream* dest = &target;
    TZAVolumeNumberInfo info;
    bool cancel = false;
    // Asking for 100 bytes from a 5-byte source raises EReadError before anything reaches the
    // target, so the target stays empty.
    EXPECT_THROW(zip::CopyToVolumes(ziptest::Engine(*a), source, dest, info, cancel, 100, -1,
                                    nullptr, false),
                 vcl::EReadError);
    EXPECT_EQ(target.Size(), 0);
}
