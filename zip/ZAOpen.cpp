// Opening: the component's settings and the chosen open mode become an archive stream, a
// directory manager holding the live directory, a current volume and the spanning mode
// found on disk.
#include "zip/ZAOpen.h"

#include "vcl/ScopeExit.h"
#include "vcl/SysUtils.h"
#include "zip/ZADirManager.h"
#include "zip/ZAEngine.h"
#include "zip/ZAExcept.h"
#include "zip/ZARecords.h"
#include "zip/ZAStrFunc.h"
#include "zip/ZAUpdateBatch.h"
#include "zip/ZAVolumeFiles.h"
#include "zip/ZAVolumes.h"

#include <algorithm>

namespace zip {

namespace {

void CreateNewArchive(TZAEngine& e);
void OpenSingleFileArchive(TZAEngine& e);
void OpenSFXArchive(TZAEngine& e);
bool HasEndRecord(TZAEngine& e);
void DetectSpanningMode(TZAEngine& e);
bool ReadLastVolume(TZAEngine& e);

void OpenNamedArchive(TZAEngine& e) {
    if (e.OpenMode == 0xFFFF || e.Settings.InMemory) {
        CreateNewArchive(e);
    } else {
        e.Settings.SpanningMode = smNone;
        e.Volumes.Info.Reset();
        if (IsExeFileName(e.Settings.FileName))
            OpenSFXArchive(e);
        else
            OpenSingleFileArchive(e);
        if (!HasEndRecord(e)) {
            e.FreeArchiveStream();
            throw EZAException(zeArchiveDamaged, e.Component());
        }
        e.Dir->ReadCentralDir();
    }
    e.Active = true;
    e.Host.DoAfterOpen();
}

void CreateNewArchive(TZAEngine& e) {
    if (e.Settings.InMemory) {
        e.ReplaceArchiveStream(std::make_unique<vcl::TMemoryStream>());
    } else {
        TZAVolumeNumberInfo first;
        first.SetFirst(true);
        OpenVolume(e, first);
    }
    e.Dir = std::make_unique<TZADirManager>(e.ArchiveStream(), &e, true);
}

void OpenSingleFileArchive(TZAEngine& e) {
    auto restore = vcl::Restoring(e.Settings.OpenCorruptedArchives);
    e.Settings.OpenCorruptedArchives = false;
    bool found;
    do {
        if (!vcl::FileExists(e.Settings.FileName) && IsRemovableDrive(e.Settings.FileName))
            e.Settings.SpanningMode = smSpanning;
        found = ReadLastVolume(e);
    } while (!found && e.Settings.SpanningMode != smNone);
}

bool ReadLastVolume(TZAEngine& e) {
    e.Dir.reset();
    e.Volumes.Info.Reset();
    TZAVolumeNumberInfo last;
    last.SetLast(true);
    OpenVolume(e, last);
    e.Dir = std::make_unique<TZADirManager>(e.ArchiveStream(), &e, false);
    const bool found = HasEndRecord(e);
    DetectSpanningMode(e);
    return found;
}

void OpenSFXArchive(TZAEngine& e) {
    auto restore = vcl::Restoring(e.Settings.OpenCorruptedArchives);
    TZAVolumeNumberInfo last;
    last.SetLast(true);
    OpenVolume(e, last);
    e.Dir = std::make_unique<TZADirManager>(e.ArchiveStream(), &e, false);
    e.Settings.OpenCorruptedArchives = false;
    if (HasEndRecord(e)) {
        DetectSpanningMode(e);
        return;
    }
    // Without an end record the program is taken for the first volume of a split set,
    // whose last volume has the same name with a ".ZIP" extension.
    e.Dir.reset();
    e.Settings.SpanningMode = smSplitting;
    std::string lastName = e.Settings.FileName;
    GetVolumeFileName(e, lastName, -1, false);
    if (!ExistingVolumeFile(lastName).empty()) {
        e.Volumes.Info.Reset();
        last.Reset();
        last.SetLast(true);
        OpenVolume(e, last);
    }
    e.Settings.SpanningMode = smNone;
    // An end record that names a set has its last volume read in turn.
    while (!ReadLastVolume(e) && e.Settings.SpanningMode != smNone)
        continue;
}

bool HasEndRecord(TZAEngine& e) {
    std::int64_t position = -1;
    const bool found =
        e.Dir->FindEndOfCentralDir(e.Dir->EndRecord, position,
                                   e.Settings.ZipFormat ? StandardSignatures.EndOfCentralDir
                                                        : AlternateSignatures.EndOfCentralDir);
    return e.Settings.OpenCorruptedArchives || found;
}

void DetectSpanningMode(TZAEngine& e) {
    const TEndOfCentralDir& record = e.Dir->EndRecord;
    if (record.Signature == 0) {
        e.Settings.SpanningMode = IsRemovableDrive(e.Settings.FileName) ? smSpanning : smNone;
        return;
    }
    std::uint32_t n = record.DiskNumber;
    // The Zip64 escape value: the locator in front of the end record holds the number of
    // disks, so a single-volume Zip64 archive is not taken for the last disk of a set.
    if (n == Zip64Marker16 && e.Dir->EndRecordPosition >= std::int64_t{TZip64EndLocator::Size}) {
        vcl::TStream& stream = *e.Dir->ArcStream;
        const std::int64_t saved = stream.Position();
        std::string bytes(TZip64EndLocator::Size, '\0');
        stream.SetPosition(e.Dir->EndRecordPosition - std::int64_t{TZip64EndLocator::Size});
        stream.ReadBuffer(bytes.data(), TZip64EndLocator::Size);
        stream.SetPosition(saved);
        RecordReader r(bytes);
        const TZip64EndLocator locator = TZip64EndLocator::Read(r);
        if (locator.Signature == Zip64EndLocatorSignature)
            n = std::max<std::uint32_t>(locator.TotalDisks, 1) - 1;
    }
    if (n == 0) {
        e.Settings.SpanningMode = smNone;
        return;
    }
    const auto previous = static_cast<std::int32_t>(std::min<std::uint32_t>(n, 0x7FFFFFFF) - 1);
    e.Settings.SpanningMode = smSplitting;
    std::string name = e.Settings.FileName;
    GetVolumeFileName(e, name, previous, false);
    if (!ExistingVolumeFile(name).empty())
        return;
    e.Settings.SpanningOptions.AdvancedNaming = !e.Settings.SpanningOptions.AdvancedNaming;
    name = e.Settings.FileName;
    GetVolumeFileName(e, name, previous, false);
    if (!ExistingVolumeFile(name).empty())
        return;
    e.Settings.SpanningOptions.AdvancedNaming = !e.Settings.SpanningOptions.AdvancedNaming;
    if (vcl::LowerCase(e.Settings.FileName).find(".exe") != std::string::npos)
        e.Settings.SpanningMode = smNone;
    else
        e.Settings.SpanningMode = smSpanning; // n > 0 here
}

} // namespace

void OpenArchive(TZAEngine& e, std::uint16_t mode) {
    const TZASettings& s = e.Settings;
    if (!s.InMemory && vcl::ExtractFileName(s.FileName).empty())
        throw EZAException(zeBlankFileNameForMode, e.Component());
    if (mode != 0xFFFF && !vcl::FileExists(s.FileName) && s.SpanningMode != smSpanning &&
        !IsRemovableDrive(s.FileName))
        throw EZAException::CreateFmt(zeArchiveNotFound, {s.FileName}, e.Component());
    if (mode != 0xFFFF && s.InMemory)
        throw EZAException(zeInMemoryCreateOnly, e.Component());
    CloseArchive(e);
    e.OpenMode = mode;
    OpenNamedArchive(e);
}

void CloseArchive(TZAEngine& e) {
    if (e.Active) {
        try {
            // Nothing but an open batch leaves changes to write.
            if (e.UpdateCounter != 0)
                ApplyUpdates(e);
            if (e.ArchiveStream() && e.ArchiveStream()->Size() == 0)
                e.WriteCentralDir();
        } catch (...) {
            // Closing always closes: a failed final write must not keep the archive open.
        }
        e.Active = false;
    }
    e.FreeArchiveStream();
    e.Dir.reset();
}

} // namespace zip
