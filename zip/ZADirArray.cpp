/*
 * Keeps per-entry values that few entries have in a rare part that is created only when a setter
 * stores a non-default value, or when the part already exists and must take the new value. Entry
 * accessors read that part through Detail and Source, which return defaults while it is absent.
 * TZADirArray keeps entries in a vector of slots whose first count_ are live. SetCount grows,
 * shrinks and releases the slots. Every indexed access goes through CheckIndex, which raises the
 * caller's error code before anything changes.
 */
#include "zip/ZADirArray.h"

#include "zip/ZAExcept.h"
#include "zip/ZARecords.h"
#include "zip/ZATypes.h"

#include <sys/stat.h>

#include <algorithm>

namespace zip {

// StoredName must already hold the name decoded from field, because the text recorded beside the
// bytes is whatever StoredName holds at this call.
void TDirItem::KeepNameField(std::string_view field) {
    TDirItemDetail& d = EditDetail();
    d.NameField = field;
    d.NameFieldText = StoredName;
}

// Without a rare part there is nothing to clear, and calling EditDetail would allocate one for no
// reason.
void TDirItem::DropNameField() {
    if (rare_.Has()) {
        TDirItemDetail& d = EditDetail();
        d.NameField.clear();
        d.NameFieldText.clear();
    }
}

// An empty comment on an entry with no rare part is skipped, since Detail() already yields an
// empty one; once the part exists, it is always overwritten so an older comment goes.
void TDirItem::SetComment(std::string_view comment) {
    if (!comment.empty() || rare_.Has())
        EditDetail().Comment = comment;
}

void TDirItem::SetExtraFields(std::vector<TZAExtraField> fields) {
    if (!fields.empty() || rare_.Has())
        EditDetail().ExtraFields = std::move(fields);
}

void TDirItem::TakeSourceStream(std::unique_ptr<vcl::TStream> stream) {
    TDirItemSource& s = EditSource();
    s.SourceStream = std::shared_ptr<vcl::TStream>(std::move(stream));
    // An empty pointer leaves the entry with no stream and not owning one.
    s.OwnsStream = s.SourceStream != nullptr;
}

void TDirItem::LendSourceStream(vcl::TStream& stream) {
    TDirItemSource& s = EditSource();
    // A non-owning handle: releasing it leaves the caller's stream alone.
    s.SourceStream = std::shared_ptr<vcl::TStream>(&stream, [](vcl::TStream*) {});
    s.OwnsStream = false;
}

void TDirItem::ReleaseSourceStream() {
    if (rare_.Has()) {
        EditSource().SourceStream.reset();
        EditSource().OwnsStream = false;
    }
}

// The marker is the field's default in TDirItemDetail, so storing it into a missing part would
// change nothing a reader sees.
void TDirItem::SetZip64CompressedSize(std::uint64_t size) {
    if (size != Zip64Marker32 || rare_.Has())
        EditDetail().Zip64CompressedSize = size;
}

void TDirItem::SetZip64UncompressedSize(std::uint64_t size) {
    if (size != Zip64Marker32 || rare_.Has())
        EditDetail().Zip64UncompressedSize = size;
}

void TDirItem::SetZip64LocalHeaderOffset(std::uint64_t offset) {
    if (offset != Zip64Marker32 || rare_.Has())
        EditDetail().Zip64LocalHeaderOffset = offset;
}

void TDirItem::SetZip64DiskNumberStart(std::uint32_t volume) {
    if (volume != 0 || rare_.Has())
        EditDetail().Zip64DiskNumberStart = volume;
}

bool TDirItem::IsFolder() const {
    const std::string_view name = StoredName;
    if (!name.empty() && name.back() == '/')
        return true;
    // For example, a name without "/" that has the folder bit and zero sizes, made on a Unix host
    // with a regular-file mode, is not a folder. From any other host it is one.
    const std::uint32_t attr = CentralHeader.ExternalAttributes;
    if ((attr & faDirectory) == 0 || CompressedSize() != 0 || UncompressedSize() != 0)
        return false;
    const std::uint32_t mode = UnixModeOf(attr);
    return MadeByHost(CentralHeader.VersionMadeBy) != HostUnix || mode == 0 || S_ISDIR(mode);
}

std::int64_t TZADirArray::MaxEntriesIn(std::int64_t directoryBytes) {
    // For example, 4600 bytes hold at most 4600 / 46 = 100 entries.
    return directoryBytes <= 0 ? 0 : directoryBytes / MinEntryBytes;
}

void TZADirArray::SetCount(std::int32_t newCount) {
    if (newCount < 0)
        throw EZAException(zeDirectoryIndex);
    if (newCount > capacity_) {
        // The step doubles before each growth. From an empty array, SetCount(10) gives step 1000
        // and capacity 1000. The next growth gives step 2000 and capacity 3000, until the step
        // reaches 10000.
        growthStep_ = std::min(growthStep_ * 2, maxGrowthStep_);
        std::int32_t newCapacity =
            capacity_ + growthStep_ > newCount ? capacity_ + growthStep_ : newCount;
        // Slots first, capacity after: a failed allocation leaves both as they were.
        items_.resize(static_cast<std::size_t>(newCapacity));
        capacity_ = newCapacity;
    } else if (newCount == 0) {
        // Swapping with an empty vector frees the storage, which clear would keep.
        std::vector<TDirItem>().swap(items_);
        capacity_ = 0;
    } else if (newCount < count_) {
        // Slots past the count hold no entry.
        std::fill(items_.begin() + newCount, items_.begin() + count_, TDirItem{});
    }
    count_ = newCount;
}

void TZADirArray::SetCount(std::int32_t newCount, std::int64_t directoryBytes) {
    if (newCount > MaxEntriesIn(directoryBytes))
        throw EZAException(zeDirectoryIndex);
    SetCount(newCount);
}

void TZADirArray::CheckIndex(std::int32_t index, TZAError code) const {
    if (index < 0 || index >= count_)
        throw EZAException(code);
}

TDirItem TZADirArray::GetItem(std::int32_t index) const {
    CheckIndex(index, zeGetItemIndex);
    return items_[static_cast<std::size_t>(index)];
}

void TZADirArray::SetItem(std::int32_t index, const TDirItem& item) {
    CheckIndex(index, zeDirectoryIndex);
    items_[static_cast<std::size_t>(index)] = item;
}

TDirItem& TZADirArray::ItemPtr(std::int32_t index) {
    CheckIndex(index, zeItemPtrIndex);
    return items_[static_cast<std::size_t>(index)];
}

const TDirItem& TZADirArray::ItemPtr(std::int32_t index) const {
    CheckIndex(index, zeItemPtrIndex);
    return items_[static_cast<std::size_t>(index)];
}

void TZADirArray::Delete(std::int32_t index) {
    CheckIndex(index, zeDeleteIndex);
    auto at = items_.begin() + index;
    auto end = items_.begin() + count_;
    // Later entries move down one slot. The last slot is reset, and deleting the only entry
    // releases every slot through SetCount(0).
    std::move(at + 1, end, at);
    *(end - 1) = TDirItem{};
    SetCount(count_ - 1);
}

void TZADirArray::Clear() {
    std::fill(items_.begin(), items_.begin() + count_, TDirItem{});
    count_ = 0;
}

void TZADirArray::Assign(const TZADirArray& source) {
    // Without this guard, Clear would empty the source before it is copied.
    if (&source == this)
        return;
    Clear();
    SetCount(source.Count());
    for (std::int32_t i = 0; i < source.Count(); ++i)
        SetItem(i, source.GetItem(i));
}

void TZADirArray::ClearSelection() {
    for (std::int32_t i = 0; i < count_; ++i)
        items_[static_cast<std::size_t>(i)].Selected = false;
}

} // namespace zip
