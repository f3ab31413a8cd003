/*
 * Implements the parts of the little-endian record cursor and writer kept out of the header, and
 * the helpers that read and write a ZIP entry's variable parts: extra fields, Zip64 values, data
 * descriptors, the version word, packed MS-DOS times and Unix timestamps. Reading an entry goes
 * from ParseExtraFields through ReadCentralZip64Records, which uses a Zip64Walk over each Zip64
 * record in the order the central header's markers call for. Writing goes the other way, through
 * BuildCentralExtra or BuildLocalRecord into a RecordWriter. Because the markers pick which values
 * a Zip64 record holds, an entry's CentralHeader must be filled before its extra field is read.
 */
#include "zip/ZARecords.h"

#include <algorithm>
#include <limits>

namespace zip {

std::string RecordReader::bytes(std::size_t count) {
    // The check comes before pos_ moves, so a short read throws and leaves the cursor where it
    // was.
    if (count > remaining())
        throw ERecordTruncated();
    std::string out(reinterpret_cast<const char*>(data_ + pos_), count);
    pos_ += count;
    return out;
}

void RecordReader::skip(std::size_t count) {
    if (count > remaining())
        throw ERecordTruncated();
    pos_ += count;
}

// Lowest byte first, and only width bytes: put(0x1234, 2) appends 0x34 then 0x12, and any bits
// above the width are dropped.
RecordWriter& RecordWriter::put(std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i)
        out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
}

// Tries both layouts against the entry's known CRC and sizes. For sizes 100 and 200 behind a
// signature, the narrow reading matches, while the wide one reads 100 | 200 << 32 as the
// compressed size and fails, so the length is 16. Sizes of zero followed by zero bytes can match
// both; zip64Local then decides.
std::size_t DataDescriptorLength(std::string_view bytes, const TDirItem& entry, bool zip64Local) {
    const std::size_t got = bytes.size();
    auto u32At = [&](std::size_t at) { return RecordReader(bytes.substr(at, 4)).u32(); };
    auto u64At = [&](std::size_t at) { return RecordReader(bytes.substr(at, 8)).u64(); };
    // The signature is optional: it counts only when the first four bytes hold it.
    const std::size_t sig = got >= 4 && u32At(0) == DataDescriptorSignature ? 4 : 0;
    const std::uint32_t crc = entry.CentralHeader.Crc32;
    const std::uint64_t packed = entry.CompressedSize();
    const std::uint64_t unpacked = entry.UncompressedSize();
    const bool narrow = got >= sig + 12 && u32At(sig) == crc &&
                        u32At(sig + 4) == static_cast<std::uint32_t>(packed) &&
                        u32At(sig + 8) == static_cast<std::uint32_t>(unpacked);
    const bool wide = got >= sig + 20 && u32At(sig) == crc && u64At(sig + 4) == packed &&
                      u64At(sig + 12) == unpacked;
    std::size_t length = sig + 12;
    // Wide is chosen when only it matches, when both match and the local header has a Zip64
    // record, or when neither matches and it has one; every other case is narrow.
    if ((wide && (!narrow || zip64Local)) || (!narrow && !wide && zip64Local))
        length = sig + 20;
    return std::min(length, got);
}

std::vector<TZAExtraField> ParseExtraFields(std::string_view extra) {
    std::vector<TZAExtraField> fields;
    RecordReader r(extra);
    // Fewer than four bytes cannot hold an ID and a size, so such a tail belongs to no record.
    while (r.remaining() >= 4) {
        TZAExtraField f;
        f.ID = r.u16();
        const std::size_t declared = r.u16();
        // A declared size past the end is cut: 6 bytes left after a header declaring 20 give a
        // 6-byte record, and the loop then ends.
        const std::size_t n = std::min(declared, r.remaining());
        f.Data = extra.substr(r.position(), n);
        r.skip(n);
        fields.push_back(std::move(f));
    }
    return fields;
}

std::string WriteExtraFields(const std::vector<TZAExtraField>& fields) {
    RecordWriter w;
    for (const auto& f : fields)
        w.u16(f.ID).u16(f.Size()).bytes(f.Data);
    return w.data();
}

const TZAExtraField* FindExtraField(const std::vector<TZAExtraField>& fields, std::uint16_t id) {
    // Only the first record with the ID counts; later duplicates are never returned.
    for (const auto& f : fields)
        if (f.ID == id)
            return &f;
    return nullptr;
}

bool HasExtraField(std::string_view extra, std::uint16_t id) {
    // Parses the whole field on every call.
    return FindExtraField(ParseExtraFields(extra), id) != nullptr;
}

namespace {

// Takes the values in order while each fits whole; the first that does not ends the walk.
class Zip64Walk {
public:
    explicit Zip64Walk(std::string_view data) : r_(data) {}

    // An unmarked value consumes no bytes. Once one marked value finds too few bytes, every later
    // value stays empty, so the disk number is never read from the bytes of a cut-short size.
    template <class T> void Take(bool marked, std::optional<T>& value, std::size_t width) {
        if (!marked || stopped_)
            return;
        if (r_.remaining() < width) {
            stopped_ = true;
            return;
        }
        // Widths other than 8 are read as 4 bytes.
        value = static_cast<T>(width == 8 ? r_.u64() : r_.u32());
    }

private:
    RecordReader r_;
    bool stopped_ = false;
};

} // namespace

TZip64Values ReadCentralZip64(const TZAExtraField& field, const TZACentralHeader& header) {
    return ReadCentralZip64(field.Data, header);
}

TZip64Values ReadCentralZip64(std::string_view data, const TZACentralHeader& header) {
    TZip64Values v;
    Zip64Walk walk(data);
    // If only the compressed size is marked, it is read from the field's first 8 bytes.
    walk.Take(header.UncompressedSize == Zip64Marker32, v.UncompressedSize, 8);
    walk.Take(header.CompressedSize == Zip64Marker32, v.CompressedSize, 8);
    walk.Take(header.LocalHeaderOffset == Zip64Marker32, v.LocalHeaderOffset, 8);
    walk.Take(header.DiskNumberStart == Zip64Marker16, v.DiskNumberStart, 4);
    return v;
}

TZip64Values ReadLocalZip64(const TZAExtraField& field, const TLocalFileHeader& header) {
    return ReadLocalZip64(field.Data, header);
}

TZip64Values ReadLocalZip64(std::string_view data, const TLocalFileHeader& header) {
    // The local field holds the central field's first two values, in the same order.
    TZACentralHeader sizes;
    // Only the two sizes are copied into the central-header form; the walk reads them in the local
    // field's order.
    sizes.UncompressedSize = header.UncompressedSize;
    sizes.CompressedSize = header.CompressedSize;
    return ReadCentralZip64(data, sizes);
}

void ReadCentralExtra(TDirItem& entry, std::string_view extra) {
    entry.SetExtraFields(ParseExtraFields(extra));
    ReadCentralZip64Records(entry, entry.Detail().ExtraFields);
}

void ReadCentralZip64Records(TDirItem& entry, const std::vector<TZAExtraField>& records) {
    // Starting from the markers means an entry without a Zip64 record keeps its 32-bit values as
    // they stand.
    entry.Zip64 = false;
    // A marked field without a value in any record is a value of its own: writers without
    // Zip64 store a file of 4,294,967,295 bytes so.
    entry.SetZip64CompressedSize(Zip64Marker32);
    entry.SetZip64UncompressedSize(Zip64Marker32);
    entry.SetZip64LocalHeaderOffset(Zip64Marker32);
    std::uint32_t disk = 0;
    // found remembers which values any record supplied, so the check below sees values from
    // earlier records too, not only the last one's.
    TZip64Values found;
    // Each Zip64 record in turn: a value in a later one replaces the earlier one's.
    for (const TZAExtraField& field : records) {
        if (field.ID != Zip64ExtraId)
            continue;
        // Uses the entry's CentralHeader markers, which is why the header must be read first.
        const TZip64Values v = ReadCentralZip64(field, entry.CentralHeader);
        if (v.UncompressedSize)
            entry.SetZip64UncompressedSize(*(found.UncompressedSize = v.UncompressedSize));
        if (v.CompressedSize)
            entry.SetZip64CompressedSize(*(found.CompressedSize = v.CompressedSize));
        if (v.LocalHeaderOffset)
            entry.SetZip64LocalHeaderOffset(*(found.LocalHeaderOffset = v.LocalHeaderOffset));
        if (v.DiskNumberStart)
            disk = *v.DiskNumberStart;
        entry.Zip64 = true;
    }
    entry.SetZip64DiskNumberStart(disk);
    // Where the entry has a Zip64 record, every size or offset marker calls for a value there:
    // the data of an entry without one are not read on a guess.
    const TZACentralHeader& h = entry.CentralHeader;
    entry.Zip64ValueMissing =
        entry.Zip64 && ((h.UncompressedSize == Zip64Marker32 && !found.UncompressedSize) ||
                        (h.CompressedSize == Zip64Marker32 && !found.CompressedSize) ||
                        (h.LocalHeaderOffset == Zip64Marker32 && !found.LocalHeaderOffset));
}

// Same order as ReadCentralZip64 reads them; an empty string when no value is present.
std::string BuildCentralZip64(const TZip64Values& values) {
    RecordWriter w;
    if (values.UncompressedSize)
        w.u64(*values.UncompressedSize);
    if (values.CompressedSize)
        w.u64(*values.CompressedSize);
    if (values.LocalHeaderOffset)
        w.u64(*values.LocalHeaderOffset);
    if (values.DiskNumberStart)
        w.u32(*values.DiskNumberStart);
    return w.data();
}

std::string BuildCentralExtra(const TDirItem& entry) {
    const TZACentralHeader& h = entry.CentralHeader;
    TZip64Values values;
    // Only marked fields get a value, taken from the entry's resolved 64-bit accessors, so a
    // reader walking the same header's markers finds each value in place.
    if (h.UncompressedSize == Zip64Marker32)
        values.UncompressedSize = entry.UncompressedSize();
    if (h.CompressedSize == Zip64Marker32)
        values.CompressedSize = entry.CompressedSize();
    if (h.LocalHeaderOffset == Zip64Marker32)
        values.LocalHeaderOffset = entry.LocalHeaderOffset();
    if (h.DiskNumberStart == Zip64Marker16)
        values.DiskNumberStart = entry.DiskNumberStart();
    std::vector<TZAExtraField> fields;
    // Nothing marked means no Zip64 record at all.
    if (const std::string zip64 = BuildCentralZip64(values); !zip64.empty())
        fields.push_back({Zip64ExtraId, TZACompactString(zip64)});
    // A Zip64 record kept from reading is the one just built anew.
    for (const TZAExtraField& field : entry.Detail().ExtraFields)
        if (field.ID != Zip64ExtraId)
            fields.push_back(field);
    return WriteExtraFields(fields);
}

std::string BuildLocalZip64Extra(std::uint64_t uncompressedSize, std::uint64_t compressedSize) {
    RecordWriter w;
    w.u16(Zip64ExtraId)
        .u16(static_cast<std::uint16_t>(LocalZip64ExtraSize - 4))
        .u64(uncompressedSize)
        .u64(compressedSize);
    return w.data();
}

// The signature and the name and extra lengths keep TLocalFileHeader's defaults; BuildLocalRecord
// sets the lengths.
TLocalFileHeader LocalHeaderOf(const TZACentralHeader& central) {
    TLocalFileHeader h;
    h.VersionNeeded = central.VersionNeeded;
    h.Flags = central.Flags;
    h.Method = central.Method;
    h.Time = central.Time;
    h.Date = central.Date;
    h.Crc32 = central.Crc32;
    h.CompressedSize = central.CompressedSize;
    h.UncompressedSize = central.UncompressedSize;
    return h;
}

std::string BuildLocalRecord(TLocalFileHeader& header, std::string_view name,
                             const std::vector<TZAExtraField>& extra, const TZip64Values& sizes) {
    const std::string records = WriteExtraFields(extra);
    std::string zip64;
    // Without known sizes the room is 20 zero bytes, ID and size included, so it reads as no
    // record until it is filled in.
    if (header.UncompressedSize == Zip64Marker32)
        zip64 = sizes.UncompressedSize ? BuildLocalZip64Extra(*sizes.UncompressedSize,
                                                              sizes.CompressedSize.value_or(0))
                                       : std::string(LocalZip64ExtraSize, '\0');
    header.NameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
    // Set before header.Write below, which writes both lengths.
    header.ExtraLength = static_cast<std::uint16_t>(zip64.size() + records.size());
    RecordWriter w;
    header.Write(w);
    w.bytes(name.substr(0, header.NameLength));
    // The Zip64 record is written before the other records.
    w.bytes(zip64);
    w.bytes(records);
    return w.data();
}

// With no Zip64, ANSI names and the standard set, the result is 11 << 8 | 20 = 0x0B14; Zip64 in
// the alternate set gives 'A' << 8 | 45 = 0x412D.
std::uint16_t EntryVersion(bool needsZip64, bool oemFileNames, bool alternateSet) {
    // The host byte: MS-DOS for OEM names, NTFS for ANSI ones, 'A' for the alternate set,
    // whose Zip64 entries name no host of their own.
    constexpr std::uint16_t HostFat = 0, HostNtfs = 11, HostAlternate = 'A';
    constexpr std::uint16_t Version20 = 20, Version45 = 45; // 2.0 plain, 4.5 Zip64
    auto made = [](std::uint16_t host, std::uint16_t version) {
        return static_cast<std::uint16_t>(host << 8 | version);
    };
    if (needsZip64)
        return made(alternateSet ? HostAlternate : HostFat, Version45);
    if (alternateSet)
        return made(HostAlternate, Version20);
    return made(oemFileNames ? HostFat : HostNtfs, Version20);
}

// Seconds are halved, so odd seconds are lost: 13:45:31 packs as 13 << 11 | 45 << 5 | 15 = 28079.
std::uint16_t PackDosTime(const TDosDateTime& t) {
    return static_cast<std::uint16_t>(((t.Hour & 0x1F) << 11) | ((t.Minute & 0x3F) << 5) |
                                      ((t.Second / 2) & 0x1F));
}

std::uint16_t PackDosDate(const TDosDateTime& t) {
    // The year is kept as an offset from 1980 in seven bits; the masks wrap any value out of
    // range, they do not clamp it.
    return static_cast<std::uint16_t>((((t.Year - 1980) & 0x7F) << 9) | ((t.Month & 0x0F) << 5) |
                                      (t.Day & 0x1F));
}

// Nothing is range-checked: a zero month or day, or an hour above 23, comes back as stored.
TDosDateTime UnpackDosDateTime(std::uint16_t date, std::uint16_t time) {
    TDosDateTime t;
    t.Year = 1980 + (date >> 9);
    t.Month = (date >> 5) & 0x0F;
    t.Day = date & 0x1F;
    t.Hour = time >> 11;
    t.Minute = (time >> 5) & 0x3F;
    t.Second = (time & 0x1F) * 2;
    return t;
}

std::optional<std::time_t> ExtendedModificationTime(const std::vector<TZAExtraField>& extra) {
    const TZAExtraField* record = FindExtraField(extra, ExtendedTimestampExtraId);
    // The record needs the flags byte, bit 0 set, and four bytes of time behind it.
    if (!record || record->Data.size() < 5 || (record->Data[0] & 1) == 0)
        return std::nullopt;
    RecordReader r(record->Data.data(), record->Data.size());
    // Skips the flags byte.
    r.skip(1);
    // Signed, as Unix time was when the record was defined: before 1970 is negative.
    return static_cast<std::time_t>(static_cast<std::int32_t>(r.u32()));
}

std::optional<std::time_t> UnixModificationTime(const std::vector<TZAExtraField>& extra) {
    if (const auto when = ExtendedModificationTime(extra))
        return when;
    const TZAExtraField* record = FindExtraField(extra, OldUnixExtraId);
    if (!record || record->Data.size() < 8)
        return std::nullopt;
    RecordReader r(record->Data.data(), record->Data.size());
    // The old record's access time comes first; eight bytes are needed to reach the modification
    // time.
    r.skip(4);
    return static_cast<std::time_t>(static_cast<std::int32_t>(r.u32()));
}

bool ExtendedTimestamp(std::time_t modified, TZAExtraField& record) {
    // A time outside the signed 32-bit range is refused, and record is left untouched.
    if (modified < std::numeric_limits<std::int32_t>::min() ||
        modified > std::numeric_limits<std::int32_t>::max())
        return false;
    RecordWriter w;
    w.u8(0x01).u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(modified)));
    record.ID = ExtendedTimestampExtraId;
    record.Data = w.data();
    return true;
}

std::int32_t CombineDosDateTime(std::uint16_t date, std::uint16_t time) {
    // A date whose year field is 64 or more sets the top bit, so the combined number is negative;
    // DosDateOf and DosTimeOf split it again.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(date) << 16) | time);
}

} // namespace zip
