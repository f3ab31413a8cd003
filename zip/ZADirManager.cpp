// Reading an existing central directory: the end record, the Zip64 records, the volume the
// directory starts on and every central header with its name, extra field and comment.
#include "zip/ZADirManager.h"

#include "vcl/ScopeExit.h"
#include "zip/ZAEngine.h"
#include "zip/ZAExcept.h"
#include "zip/ZANames.h"
#include "zip/ZAReadAhead.h"
#include "zip/ZAVolumes.h"

#include <algorithm>
#include <limits>

namespace zip {

namespace {

constexpr std::int64_t EndSearchWindow = 65600;
constexpr std::int32_t MaxDirectoryEntries = std::numeric_limits<std::int32_t>::max();

// An end record that leaves a value to the Zip64 records: one of its fields holds the marker.
bool NeedsZip64(const TEndOfCentralDir& r) {
    return r.DiskNumber == Zip64Marker16 || r.CentralDirDisk == Zip64Marker16 ||
           r.EntriesOnDisk == Zip64Marker16 || r.TotalEntries == Zip64Marker16 ||
           r.CentralDirSize == Zip64Marker32 || r.CentralDirOffset == Zip64Marker32;
}

// count bytes at position; a range outside the stream fails as a read past its end would.
std::string ReadAt(vcl::TStream& stream, std::int64_t position, std::int64_t count) {
    if (position < 0 || count < 0 || count > stream.Size() - position)
        throw vcl::EReadError();
    std::string bytes(static_cast<std::size_t>(count), '\0');
    stream.SetPosition(position);
    stream.ReadBuffer(bytes.data(), count);
    return bytes;
}

// A 64-bit value read from an archive as a signed stream quantity; values past the signed
// range cannot name anything in a stream.
std::int64_t AsStreamValue(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
}

// A volume number from the archive; past the largest one it stands for no volume there is.
std::int32_t AsVolumeNumber(std::uint64_t v) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(v, MaxVolumeNumber));
}

} // namespace

TZASignatureScan::TZASignatureScan(vcl::TStream& stream, std::int64_t windowSize)
    : stream_(stream), windowSize_(windowSize) {
}

std::int64_t TZASignatureScan::Find(std::int64_t from, std::uint32_t signature) {
    // Damaged archives may hold a signature every few bytes: a search the window answers
    // makes no system call.
    std::int64_t pos = std::max<std::int64_t>(from, 0);
    for (;;) {
        const std::int64_t end = start_ + static_cast<std::int64_t>(window_.size());
        if ((pos < start_ || pos + 4 > end) && !Load(pos))
            return -1;
        const std::size_t first = static_cast<std::size_t>(pos - start_);
        for (std::size_t k = first; k + 4 <= window_.size(); ++k)
            if (SignatureAt(&window_[k]) == signature)
                return start_ + static_cast<std::int64_t>(k);
        // A signature split across two windows is seen in the next one.
        pos = start_ + static_cast<std::int64_t>(window_.size()) - 3;
    }
}

bool TZASignatureScan::Load(std::int64_t position) {
    const std::int64_t size = stream_.Size();
    if (position > size - 4)
        return false;
    const std::int64_t saved = stream_.Position();
    const std::int64_t n = std::min(windowSize_, size - position);
    window_.resize(static_cast<std::size_t>(n));
    stream_.SetPosition(position);
    stream_.ReadBuffer(window_.data(), n);
    stream_.SetPosition(saved);
    start_ = position;
    return true;
}

const std::uint8_t* TZASignatureScan::Kept(std::int64_t position, std::int64_t count) const {
    if (position < start_ || count < 0 ||
        count > start_ + static_cast<std::int64_t>(window_.size()) - position)
        return nullptr;
    return window_.data() + (position - start_);
}

TZADirManager::TZADirManager(vcl::TStream* stream, TZAEngine* engine, bool isNewArchive)
    : IsNewArchive(isNewArchive), Engine(engine) {
    ArcStream = stream;
    IsForeignStream = engine && stream != engine->ArchiveStream();
    IsZip64 = false;
    PrefixSize = 0;
    ResetDirectory();
    if (IsNewArchive && engine) {
        engine->Volumes.Info.SetFirst(true);
        if (!engine->Settings.SFXStub.empty())
            PlaceSfxStub();
    }
}

bool TZADirManager::ZipFormat() const {
    return !Engine || Engine->Settings.ZipFormat;
}

bool TZADirManager::MultiVolume() const {
    return Engine && Engine->Settings.SpanningMode != smNone;
}

bool TZADirManager::OemFileNames() const {
    return Engine && Engine->Settings.Options.OEMFileNames;
}

const TZASignatureSet& TZADirManager::Signatures() const {
    return ZipFormat() ? StandardSignatures : AlternateSignatures;
}

std::int32_t TZADirManager::LastVolume() const {
    // Some writers leave the number of disks 0 in a single-volume archive.
    return IsZip64 ? AsVolumeNumber(std::max<std::uint32_t>(Zip64Locator.TotalDisks, 1) - 1)
                   : std::int32_t{EndRecord.DiskNumber};
}

void TZADirManager::ResetDirectory() {
    Directory.SetCount(0);
    extrasAt_ = -1;
    EndRecord = TEndOfCentralDir{};
    EndRecord.Signature = Signatures().EndOfCentralDir;
}

void TZADirManager::SaveForUpdate() {
    for (std::int32_t i = 0; i < Directory.Count(); ++i)
        Directory.ItemPtr(i).Origin = i;
    SavedDirectory.Assign(Directory);
}

bool TZADirManager::CheckEndRecord(std::int64_t position) {
    const std::int64_t saved = ArcStream->Position();
    bool ok = false;
    const std::int64_t size = ArcStream->Size();
    if (position >= 0 && size - position >= static_cast<std::int64_t>(TEndOfCentralDir::Size)) {
        std::string bytes = ReadAt(*ArcStream, position, TEndOfCentralDir::Size);
        RecordReader r(bytes);
        TEndOfCentralDir record = TEndOfCentralDir::Read(r);
        ok = size - position - static_cast<std::int64_t>(TEndOfCentralDir::Size) ==
             record.CommentLength;
    }
    ArcStream->SetPosition(saved);
    return ok;
}

bool TZADirManager::FindEndOfCentralDir(TEndOfCentralDir& record, std::int64_t& position,
                                        std::uint32_t signature) {
    position = -1;
    ArcComment.clear();
    record = TEndOfCentralDir{};
    record.Signature = 0;
    EndRecordPosition = -1;
    const std::int64_t size = ArcStream->Size();
    const std::int64_t window = std::min(size, EndSearchWindow);
    if (window < 4)
        return false;
    const std::int64_t base = size - window;
    std::string buffer = ReadAt(*ArcStream, base, window);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    auto take = [&](std::int64_t at, const TEndOfCentralDir& candidate) {
        record = candidate;
        position = base + at;
        EndRecordPosition = position;
        // A comment cut short by the end of the file keeps what there is of it.
        const std::int64_t left = window - at - std::int64_t{TEndOfCentralDir::Size};
        ArcComment.assign(
            buffer, static_cast<std::size_t>(at) + TEndOfCentralDir::Size,
            static_cast<std::size_t>(std::min<std::int64_t>(candidate.CommentLength, left)));
        return true;
    };
    // The candidates nearest the end first.
    auto candidates = [&](auto&& accept) {
        for (std::int64_t at = window - std::int64_t{TEndOfCentralDir::Size}; at >= 0; --at) {
            if (SignatureAt(bytes + at) != signature)
                continue;
            RecordReader r(bytes + at, TEndOfCentralDir::Size);
            const TEndOfCentralDir candidate = TEndOfCentralDir::Read(r);
            if (accept(at, candidate))
                return take(at, candidate);
        }
        return false;
    };
    // First a record that ends exactly where its comment does.
    if (candidates([&](std::int64_t at, const TEndOfCentralDir& candidate) {
            return window - at - std::int64_t{TEndOfCentralDir::Size} == candidate.CommentLength;
        }))
        return true;
    // Failing that, bytes follow the archive (a transfer's padding, a trailer another tool
    // appended): the record nearest the end whose directory stands where it says is the
    // archive's, as every other reader takes it. Rebuilt from its local headers instead, the
    // archive would lose the times and modes only its directory holds. A record followed by
    // headers is no such end: it ends an archive stored inside an entry of a file cut short.
    const TZASignatureSet& set = SignatureSetOf(signature);
    std::int64_t lastHeader = -1;
    for (std::int64_t k = window - 4; k >= 0 && lastHeader < 0; --k)
        if (const std::uint32_t s = SignatureAt(bytes + k);
            s == set.LocalHeader || s == set.CentralHeader)
            lastHeader = k;
    return candidates([&](std::int64_t at, const TEndOfCentralDir& candidate) {
        return at + std::int64_t{TEndOfCentralDir::Size} + candidate.CommentLength > lastHeader &&
               DirectoryChecksOut(base + at, candidate, signature);
    });
}

bool TZADirManager::SignatureStandsAt(std::int64_t position, std::uint32_t signature) {
    if (position < 0 || position > ArcStream->Size() - 4)
        return false;
    const std::string bytes = ReadAt(*ArcStream, position, 4);
    return SignatureAt(reinterpret_cast<const std::uint8_t*>(bytes.data())) == signature;
}

std::int64_t TZADirManager::DirectoryPosition(std::int64_t end, std::uint64_t size,
                                              std::uint64_t offset, std::uint32_t central) {
    // Counted back first: the directory ends where the end record begins, so a prefix in
    // front of the archive does not disturb it. Where no central header stands there (a gap
    // before the end record) but one stands at the recorded offset, the offset is right.
    const std::int64_t backwards =
        size > static_cast<std::uint64_t>(end) ? -1 : end - static_cast<std::int64_t>(size);
    if (backwards >= 0 && SignatureStandsAt(backwards, central))
        return backwards;
    if (offset < static_cast<std::uint64_t>(end) &&
        SignatureStandsAt(static_cast<std::int64_t>(offset), central))
        return static_cast<std::int64_t>(offset);
    return backwards;
}

bool TZADirManager::DirectoryChecksOut(std::int64_t end, const TEndOfCentralDir& record,
                                       std::uint32_t signature) {
    const std::int64_t saved = ArcStream->Position();
    bool ok;
    if (end >= std::int64_t{TZip64EndLocator::Size} &&
        SignatureStandsAt(end - std::int64_t{TZip64EndLocator::Size}, Zip64EndLocatorSignature)) {
        // The Zip64 records say where the directory is; reading them checks it.
        ok = true;
    } else if (record.TotalEntries == 0 && record.CentralDirSize == 0) {
        ok = record.CentralDirOffset <= static_cast<std::uint64_t>(end);
    } else {
        const std::int64_t at =
            DirectoryPosition(end, record.CentralDirSize, record.CentralDirOffset,
                              SignatureSetOf(signature).CentralHeader);
        ok = at >= 0 && SignatureStandsAt(at, SignatureSetOf(signature).CentralHeader);
    }
    ArcStream->SetPosition(saved);
    return ok;
}

void TZADirManager::SwitchDirVolume(const TZAVolumeNumberInfo& volume) {
    if (IsForeignStream || !Engine)
        return;
    OpenVolume(*Engine, volume);
    ArcStream = Engine->ArchiveStream();
}

void TZADirManager::SetStoredName(TDirItem& entry, std::string_view field,
                                  std::uint16_t versionMadeBy,
                                  const std::vector<TZAExtraField>& extra) const {
    if (IsPlainName(field) && !FindExtraField(extra, UnicodePathExtraId)) {
        // Nearly every name: read and written back the same whatever the flags and host say.
        entry.StoredName = field;
        entry.NameTooLong = field.size() > MaxStoredNameBytes;
        entry.DropNameField();
        return;
    }
    TZAStoredName name =
        DecodeStoredName(field, versionMadeBy, entry.CentralHeader.Flags, extra, OemFileNames());
    entry.StoredName = name.Name;
    entry.NameTooLong = name.TooLong;
    // Kept only where the writer would not give these bytes back from the name, which for
    // nearly every name it does.
    entry.DropNameField();
    if (EntryNameBytes(entry, OemFileNames()) != field)
        entry.KeepNameField(field);
}

TLocalFileHeader TZADirManager::LocalHeaderAt(std::int64_t position) {
    // A header the scan has just found mostly stands in the window it keeps.
    if (scan_ && scanStream_ == ArcStream)
        if (const std::uint8_t* kept = scan_->Kept(position, TLocalFileHeader::Size)) {
            RecordReader r(kept, TLocalFileHeader::Size);
            return TLocalFileHeader::Read(r);
        }
    const std::string bytes = ReadAt(*ArcStream, position, TLocalFileHeader::Size);
    RecordReader r(bytes);
    return TLocalFileHeader::Read(r);
}

bool TZADirManager::ReadEntry(TDirItem& entry, TZAReadAhead& records, bool keepExtra) {
    const std::string_view fixed = records.Take(TZACentralHeader::Size);
    RecordReader fr(fixed);
    entry.CentralHeader = ReadCentralHeader(fr);
    const TZACentralHeader& h = entry.CentralHeader;

    // The rest of the record in one view. The extra field may say how to read the name, so
    // the name waits for it.
    const std::string_view rest =
        records.Take(std::int64_t{h.NameLength} + h.ExtraLength + h.CommentLength);
    const std::string_view name = rest.substr(0, h.NameLength);
    std::vector<TZAExtraField> extra = ParseExtraFields(rest.substr(h.NameLength, h.ExtraLength));
    ReadCentralZip64Records(entry, extra);
    SetStoredName(entry, name, h.VersionMadeBy, extra);
    entry.SetComment(rest.substr(std::size_t{h.NameLength} + h.ExtraLength));
    if (keepExtra || extra.empty()) {
        entry.SetExtraFields(std::move(extra));
        return true;
    }
    entry.SetExtraFields({});
    return false;
}

void TZADirManager::LoadExtraFields() {
    if (extrasAt_ < 0)
        return;
    // The engine's stream as it is now: the one the directory was read from may have been
    // replaced by another of the same archive (read into memory).
    vcl::TStream* stream = Engine ? Engine->ArchiveStream() : nullptr;
    if (!stream || Directory.Count() < extrasCount_)
        throw vcl::EReadError();
    const std::int64_t saved = stream->Position();
    vcl::TScopeExit back([&] { stream->SetPosition(saved); });
    TZAReadAhead records(*stream, extrasAt_);
    for (std::int32_t k = 0; k < extrasCount_; ++k) {
        TDirItem& entry = Directory.ItemPtr(k);
        const TZACentralHeader& kept = entry.CentralHeader;
        RecordReader r(records.Take(TZACentralHeader::Size));
        const TZACentralHeader h = ReadCentralHeader(r);
        // The same record as read, or the archive changed under the open directory.
        if (h.Signature != kept.Signature || h.NameLength != kept.NameLength ||
            h.ExtraLength != kept.ExtraLength || h.CommentLength != kept.CommentLength)
            throw vcl::EReadError();
        const std::string_view rest =
            records.Take(std::int64_t{h.NameLength} + h.ExtraLength + h.CommentLength);
        if (h.ExtraLength > 0)
            entry.SetExtraFields(ParseExtraFields(rest.substr(h.NameLength, h.ExtraLength)));
    }
    extrasAt_ = -1;
}

void TZADirManager::ReadCentralDir() {
    TZAVolumeNumberInfo volume;
    ResetDirectory();
    PrefixSize = 0;

    TEndOfCentralDir found;
    std::int64_t e = -1;
    bool haveEnd;
    if (ZipFormat()) {
        haveEnd = FindEndOfCentralDir(found, e, StandardSignatures.EndOfCentralDir);
    } else {
        haveEnd = FindEndOfCentralDir(found, e, AlternateSignatures.EndOfCentralDir) ||
                  FindEndOfCentralDir(found, e, StandardSignatures.EndOfCentralDir);
    }
    if (!haveEnd) {
        if (MultiVolume())
            throw EZAException(zeVolumeSetInvalid);
        RebuildDirFromLocalHeaders();
        DirStart = ArcStream->Size();
        return;
    }
    EndRecord = found;

    IsZip64 = false;
    if (e > static_cast<std::int64_t>(TZip64EndLocator::Size)) {
        std::string bytes =
            ReadAt(*ArcStream, e - std::int64_t{TZip64EndLocator::Size}, TZip64EndLocator::Size);
        RecordReader r(bytes);
        Zip64Locator = TZip64EndLocator::Read(r);
        if (Zip64Locator.Signature == Zip64EndLocatorSignature) {
            IsZip64 = true;
            e -= std::int64_t{TZip64EndLocator::Size};
        }
    }
    if (IsZip64) {
        auto readZip64End = [&](std::int64_t at) {
            if (at < 0 || at > ArcStream->Size() - std::int64_t{TZip64EndOfCentralDir::Size})
                return false;
            std::string bytes = ReadAt(*ArcStream, at, TZip64EndOfCentralDir::Size);
            RecordReader r(bytes);
            Zip64EndRecord = TZip64EndOfCentralDir::Read(r);
            return Zip64EndRecord.Signature == Zip64EndOfCentralDirSignature;
        };
        // A prefix in front of the archive moves the record away from the offset written
        // for it; it then still stands right before the locator.
        const bool recordFound = e > static_cast<std::int64_t>(TZip64EndOfCentralDir::Size) &&
                                 (readZip64End(AsStreamValue(Zip64Locator.Zip64EndOffset)) ||
                                  readZip64End(e - std::int64_t{TZip64EndOfCentralDir::Size}));
        if (recordFound) {
            e -= std::int64_t{TZip64EndOfCentralDir::Size};
        } else if (NeedsZip64(EndRecord)) {
            throw EZAException(zeNoZip64EndRecord);
        } else {
            // The locator's signature is only bytes of the directory (an entry's comment or
            // extra field) or of a gap: the plain end record says all there is.
            IsZip64 = false;
            Zip64Locator = TZip64EndLocator{};
            e += std::int64_t{TZip64EndLocator::Size};
        }
    }

    std::int32_t firstVolume;
    std::int32_t lastVolume;
    if (IsZip64) {
        firstVolume = AsVolumeNumber(Zip64EndRecord.CentralDirDisk);
        lastVolume = LastVolume();
    } else {
        if (EndRecord.CentralDirDisk == Zip64Marker16)
            EndRecord.CentralDirDisk = 0;
        if (EndRecord.DiskNumber == Zip64Marker16)
            EndRecord.DiskNumber = 0;
        firstVolume = EndRecord.CentralDirDisk;
        lastVolume = EndRecord.DiskNumber;
    }
    volume.LastNumber = lastVolume;
    volume.SetNumber(firstVolume);
    const bool multiVolume = MultiVolume();
    if (multiVolume) {
        // The directory cannot start on a volume after the last one.
        if (firstVolume > lastVolume)
            throw EZAException(zeVolumeSetInvalid);
        SwitchDirVolume(volume);
    }

    std::int64_t dirPos;
    std::uint64_t count;
    const std::uint32_t central = Signatures().CentralHeader;
    if (IsZip64) {
        dirPos = multiVolume ? AsStreamValue(Zip64EndRecord.CentralDirOffset)
                             : DirectoryPosition(e, Zip64EndRecord.CentralDirSize,
                                                 Zip64EndRecord.CentralDirOffset, central);
        count = Zip64EndRecord.TotalEntries & 0xFFFFFFFFu;
    } else {
        dirPos = multiVolume ? std::int64_t{EndRecord.CentralDirOffset}
                             : DirectoryPosition(e, EndRecord.CentralDirSize,
                                                 EndRecord.CentralDirOffset, central);
        count = EndRecord.TotalEntries;
    }
    // An end record that is the only one the file has, with a directory beyond the file's
    // end: the archive was cut or its records are wrong, which the open says as such.
    if (dirPos < 0 || dirPos > ArcStream->Size())
        throw EZAException(zeArchiveDamaged)
            .WithCause("its end record places the central directory past the end of the file");
    ArcStream->SetPosition(dirPos);

    // No central header is shorter than 46 bytes: slots are made for no more entries than
    // the directory can hold, whatever the count says (a count higher than the headers there
    // reads the headers there, as other readers do); across volumes the slots grow as entries
    // come.
    if (count > static_cast<std::uint64_t>(MaxDirectoryEntries))
        throw vcl::EReadError();
    if (!multiVolume)
        count = std::min<std::uint64_t>(count, TZADirArray::MaxEntriesIn(e - dirPos));
    const auto entries = static_cast<std::int32_t>(count);
    if (!multiVolume)
        Directory.SetCount(entries);

    auto records = std::make_unique<TZAReadAhead>(*ArcStream, dirPos);
    extrasAt_ = -1;
    const bool keepExtra = multiVolume || IsForeignStream || !Engine;
    bool extraLeft = false;
    // The count is a 16-bit field that writers without Zip64 let wrap past 65,535 entries, and
    // some write it wrong: the directory holds every central header that follows the counted
    // ones up to its end (the end record, on the last volume).
    auto moreHeaders = [&](std::int32_t k) {
        if (multiVolume && volume.Number != lastVolume)
            return false;
        const std::int64_t at = records->Position();
        if (at > e - std::int64_t{TZACentralHeader::Size} || k == MaxDirectoryEntries)
            return false;
        RecordReader r(records->Peek(4));
        return r.u32() == central;
    };
    std::int32_t k = 0;
    for (; k < entries || moreHeaders(k); ++k) {
        if (multiVolume) {
            if (records->Remaining() < static_cast<std::int64_t>(TZACentralHeader::Size)) {
                // More entries than the volumes hold: no volume after the last to ask for.
                if (volume.Number >= lastVolume)
                    throw vcl::EReadError();
                records->Settle();
                volume.SetNumber(volume.Number + 1);
                SwitchDirVolume(volume);
                records = std::make_unique<TZAReadAhead>(*ArcStream, ArcStream->Position());
            }
            Directory.SetCount(k + 1);
        } else if (k >= entries) {
            // Slots for the headers not counted come in growing steps.
            if (k >= Directory.Count())
                Directory.SetCount(static_cast<std::int32_t>(std::max<std::int64_t>(
                    k + 1, std::min<std::int64_t>({std::int64_t{k} * 2 + 1024, MaxDirectoryEntries,
                                                   TZADirArray::MaxEntriesIn(e - dirPos)}))));
        } else if (records->Position() > e - std::int64_t{TZACentralHeader::Size}) {
            // A count higher than the directory holds: what follows it is no entry.
            break;
        }
        if (k == 0)
            DirStart = records->Position();
        extraLeft = !ReadEntry(Directory.ItemPtr(k), *records, keepExtra) || extraLeft;
    }
    if (!multiVolume)
        Directory.SetCount(k);
    if (extraLeft) {
        extrasAt_ = DirStart;
        extrasCount_ = k;
    }
    records->Settle();

    if (lastVolume == 0) {
        DetectPrefixSize(e);
        // A directory that stands where the end record says has offsets counted from the
        // start of the file, prefix or not: a local header found elsewhere that happens to
        // agree with the first entry (a copy of it, a stored archive inside an entry) must
        // not move them all.
        const std::int64_t recorded = IsZip64 ? AsStreamValue(Zip64EndRecord.CentralDirOffset)
                                              : std::int64_t{EndRecord.CentralDirOffset};
        if (dirPos != recorded && !PrefixIncluded())
            ShiftOffsetsByPrefix();
    }
}

} // namespace zip
