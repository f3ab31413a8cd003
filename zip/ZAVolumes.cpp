// Volumes of split and spanned sets: their names, getting the one needed through the volume
// requests, and writing across them.
#include "zip/ZAVolumes.h"

#include "platform/Volumes.h"
#include "vcl/SysUtils.h"
#include "zip/ZADirManager.h"
#include "zip/ZAEngine.h"
#include "zip/ZAExcept.h"
#include "zip/ZAVolumeFiles.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace zip {

namespace {

// A blank volume is taken only with more than this many bytes free, and at least the volume size
// when a size is set.
constexpr std::int64_t MinBlankVolumeFree = 65536;
// The chunk size CopyToVolumes reads and writes at a time.
constexpr std::int64_t CopyBufferSize = 1000000;

} // namespace

// True for any extension beginning with ".exe" in any letter case.
bool IsExeFileName(const std::string& FileName) {
    return vcl::LowerCase(vcl::ExtractFileExt(FileName)).rfind(".exe", 0) == 0;
}

std::int64_t GetDiskFreeBytes(const std::string& Path) {
    return platform::DiskFreeBytes(Path);
}

// Volume numbers are zero-based here, so volume 0 is labelled "pkback# 001".
std::string DiskLabel(std::int32_t VolumeNumber) {
    return "pkback# " + vcl::Format("%.3d", {std::int64_t{VolumeNumber} + 1});
}

// The exact name wins; otherwise a case-insensitive match in its folder. A folder that cannot be
// listed gives no match, and several case variants resolve to the first in sorted order.
std::string ExistingVolumeFile(const std::string& FileName) {
    if (FileName.empty())
        return {};
    if (vcl::FileExists(FileName))
        return FileName;
    std::string folder = vcl::ExtractFilePath(FileName);
    std::string name = vcl::ExtractFileName(FileName);
    std::error_code error;
    std::vector<std::string> matches;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.empty() ? std::string(".") : folder, error)) {
        std::string candidate = entry.path().filename().string();
        if (vcl::SameText(candidate, name) && entry.is_regular_file(error))
            matches.push_back(candidate);
    }
    if (matches.empty())
        return {};
    std::sort(matches.begin(), matches.end()); // the same answer on every call
    return folder + matches.front();
}

// Rewrites FileName in place for the given zero-based volume. Splitting "a.zip" without advanced
// naming gives "a.Z01" for volume 0 ("a.F01" when the method is 252 or above); advanced naming
// gives "a_001.zip".
void GetVolumeFileName(TZAEngine& e, std::string& FileName, std::int32_t VolumeNumber,
                       bool CheckExists) {
    const std::string folder = vcl::ExtractFilePath(FileName);
    const std::string name = vcl::ExtractFileName(FileName);
    std::string ext = vcl::ExtractFileExt(name);
    const std::string base = name.substr(0, name.size() - ext.size());
    // A set counts as self-extracting when the directory has a prefix, a stub is set, or the name
    // itself ends in an .exe extension.
    const bool sfx =
        (e.Dir && e.Dir->PrefixSize != 0) || !e.Settings.SFXStub.empty() || IsExeFileName(FileName);
    const bool advanced = e.Settings.SpanningOptions.AdvancedNaming;
    auto numbered = [&] {
        return folder + base + "_" + vcl::Format("%.3u", {std::int64_t{VolumeNumber} + 1}) + ext;
    };

    // Behind a stub, "set.exe" becomes "set.ZIP" (or "set.ZA"); without one the name is left as it
    // is.
    if (VolumeNumber == -1) {
        // The last volume of a split set is the archive file itself, except behind a stub.
        if (sfx && e.Settings.SpanningMode == smSplitting)
            FileName = folder + base + (e.Settings.CompressionMethod >= 252 ? ".ZA" : ".ZIP");
        return;
    }
    // Any other negative number leaves the name unchanged.
    if (VolumeNumber < 0)
        return;
    switch (e.Settings.SpanningMode) {
    // Spanning keeps one name for every disk unless advanced naming numbers it.
    case smSpanning: {
        if (sfx)
            ext = ".exe";
        const std::string plain = folder + base + ext;
        const std::string counted = numbered();
        FileName = advanced ? counted : plain;
        // The file found on disk under either scheme, matched case-insensitively, replaces the
        // computed name; when neither exists the computed one stays.
        if (CheckExists) {
            std::string found = ExistingVolumeFile(FileName);
            if (found.empty())
                found = ExistingVolumeFile(advanced ? plain : counted);
            if (!found.empty())
                FileName = found;
        }
        break;
    }
    case smSplitting:
        // Behind a stub the first split volume is the executable itself.
        if (VolumeNumber == 0 && sfx)
            FileName = folder + base + ".exe";
        else if (advanced)
            FileName = numbered();
        else
            FileName = folder + base + (e.Settings.CompressionMethod >= 252 ? ".F" : ".Z") +
                       vcl::Format("%.2d", {std::int64_t{VolumeNumber} + 1});
        break;
    case smNone:
        break;
    }
}

namespace {

void OpenVolumeStream(TZAEngine& e, const std::string& FileName) {
    // The old volume is let go first: its share mode could refuse opening the same file again.
    e.FreeArchiveStream();
    e.ReplaceArchiveStream(std::make_unique<vcl::TFileStream>(FileName, e.OpenMode));
    e.Volumes.CurrentVolumeName = FileName;
}

} // namespace

// Without spanning the archive file is opened once and only the volume info changes. In open mode
// 0xFFFF a blank volume is asked for on each call; otherwise the wanted volume is asked for until
// its file exists.
void OpenVolume(TZAEngine& e, const TZAVolumeNumberInfo& Info) {
    if (e.Settings.SpanningMode == smNone) {
        if (!e.ArchiveStream())
            OpenVolumeStream(e, e.Settings.FileName);
        e.Volumes.Info.Number = Info.Number;
        e.Volumes.Info.Kind = Info.Kind;
        return;
    }

    if (e.OpenMode == 0xFFFF) {
        e.FreeArchiveStream();
        const std::int64_t limit = e.Settings.SpanningOptions.GetVolumeSize(Info);
        std::string name;
        bool cancel = false;
        // With limit 1,000,000 and 500,000 bytes free, the disk-full event fires and the
        // blank-volume request is repeated until it fits or either event cancels.
        for (;;) {
            name = e.Settings.FileName;
            e.Host.DoRequestBlankVolume(Info.Number, name, cancel);
            if (cancel)
                break;
            std::int64_t free = GetDiskFreeBytes(name);
            if (free > MinBlankVolumeFree && (limit <= 0 || free >= limit))
                break;
            e.Host.DoDiskFull(Info.Number, name, cancel);
            if (cancel)
                break;
        }
        if (cancel)
            throw EZAException(zeVolumeCancelled, e.Component());
        OpenVolumeStream(e, name);
        // Only spanned disks get a label.
        if (e.Settings.SpanningMode == smSpanning) {
            try {
                platform::SetVolumeLabel(name, DiskLabel(Info.Number));
            } catch (...) {
                // An unlabelled disk is still a usable volume.
            }
        }
        return;
    }

    // Already on the wanted volume: nothing is reopened.
    if (e.Volumes.Info.SameVolume(Info))
        return;
    for (;;) {
        std::string name = e.Settings.FileName;
        // Starting true means a handler that does not answer ends the request.
        bool cancel = true;
        if (Info.IsFirst())
            e.Host.DoRequestFirstVolume(name, cancel);
        else if (Info.IsLast())
            e.Host.DoRequestLastVolume(name, cancel);
        else
            e.Host.DoRequestMiddleVolume(Info.Number, name, cancel);
        // An empty answer names no volume: reading on from the old one would take its bytes
        // from the start again as if they were the next volume's, so it ends the request.
        if (cancel || name.empty())
            throw EZAException(zeVolumeCancelled, e.Component());
        std::string file = ExistingVolumeFile(name);
        if (!file.empty()) {
            OpenVolumeStream(e, file);
            e.Volumes.Info.Number = Info.Number;
            e.Volumes.Info.Kind = Info.Kind;
            return;
        }
    }
}

// Returns the bytes written, which can fall short of Count; Stream is left pointing at the volume
// last opened. With Staging, bytes are gathered there and moved onto the volume before each change
// of volume, and staged bytes count against the space left.
std::int32_t WriteToVolumes(TZAEngine& e, const void* Buffer, std::int32_t Count,
                            vcl::TStream*& Stream, TZAVolumeNumberInfo& Info,
                            std::int32_t KeepTogether, vcl::TStream* Staging) {
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    if (e.Settings.SpanningMode == smNone)
        return static_cast<std::int32_t>(Stream->Write(Buffer, Count));

    std::int64_t written = 0;
    bool freshVolume = false;
    while (written < Count) {
        const std::int64_t staged = Staging ? Staging->Size() : 0;
        const std::int64_t free = GetDiskFreeBytes(e.Volumes.CurrentVolumeName) - staged;
        const std::int64_t limit = e.Settings.SpanningOptions.GetVolumeSize(Info);
        // With limit 1,000,000, stream size 990,000 and 4,000 staged, room is 6,000; limit -1
        // means only the disk's free space counts.
        const std::int64_t room = limit - Stream->Size() - staged;
        const std::int64_t avail = limit == -1 ? free : std::min(room, free);
        // No room at all: the write stops short.
        if (avail < 0)
            break;
        const std::int64_t before = written;
        // With KeepTogether not -1, the rest of the buffer plus KeepTogether bytes must fit: 100
        // bytes left, KeepTogether 30, avail 120 writes nothing here and moves on.
        if (KeepTogether == -1 || (Count - written) + KeepTogether <= avail) {
            std::int64_t m = std::min(avail, std::int64_t{Count} - written);
            if (m > 0)
                written += (Staging ? Staging : Stream)->Write(bytes + written, m);
        }
        if (written >= Count)
            break;
        // A piece that does not fit even an empty volume would ask for volumes without end.
        if (freshVolume && written == before)
            break;
        // The staged bytes go onto the old volume before it is let go.
        if (Staging) {
            Staging->SetPosition(0);
            Stream->CopyFrom(*Staging, 0);
            Staging->SetSize(0);
        }
        if (e.Settings.SpanningMode == smSpanning)
            if (auto* file = dynamic_cast<vcl::THandleStream*>(Stream))
                file->Flush();
        // Opening the next number runs the volume requests above, blank or existing as the open
        // mode decides.
        Info.SetNumber(Info.Number + 1);
        Stream = nullptr; // the old volume's stream goes with the request
        OpenVolume(e, Info);
        Stream = e.ArchiveStream();
        freshVolume = true;
    }
    return static_cast<std::int32_t>(written);
}

// A short write becomes a write error.
void WriteBufferToVolumes(TZAEngine& e, const void* Buffer, std::int32_t Count,
                          vcl::TStream*& Stream, TZAVolumeNumberInfo& Info,
                          std::int32_t KeepTogether, vcl::TStream* Staging) {
    if (WriteToVolumes(e, Buffer, Count, Stream, Info, KeepTogether, Staging) < Count)
        throw EZAException(zeWriteError, e.Component());
}

// Count -1 copies everything from Source's position to its end. 2,500,000 bytes take three chunks,
// reporting 40, 80 and 100 percent; a cancel at the start sends no end event, a cancel later does.
void CopyToVolumes(TZAEngine& e, vcl::TStream& Source, vcl::TStream*& Dest,
                   TZAVolumeNumberInfo& Info, bool& Cancel, std::int64_t Count,
                   std::int32_t KeepTogether, vcl::TStream* Staging, bool ShowProgress) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(CopyBufferSize));
    const std::int64_t total = Count == -1 ? Source.Size() - Source.Position() : Count;
    if (ShowProgress) {
        e.Host.DoCopyTempFileProgress(0, ppStart, Cancel);
        if (Cancel)
            return;
    }
    std::int64_t done = 0;
    while (done < total) {
        const std::int64_t want = std::min(CopyBufferSize, total - done);
        // A short read and a short write both throw, so the copy is never silently partial.
        const std::int64_t got = Source.Read(buffer.data(), want);
        // A source that ends early must not be padded out with stale buffer bytes.
        if (got < want)
            throw vcl::EReadError();
        const std::int32_t put = WriteToVolumes(e, buffer.data(), static_cast<std::int32_t>(got),
                                                Dest, Info, KeepTogether, Staging);
        done += put;
        if (put < got)
            throw EZAException(zeWriteError, e.Component());
        if (ShowProgress) {
            e.Host.DoCopyTempFileProgress(
                static_cast<double>(done) / static_cast<double>(total) * 100, ppProcess, Cancel);
            if (Cancel)
                break;
        }
    }
    if (ShowProgress)
        e.Host.DoCopyTempFileProgress(100, ppEnd, Cancel);
}

} // namespace zip
