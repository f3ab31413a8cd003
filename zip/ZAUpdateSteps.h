// The delete, update and test steps of the processing loop, and what prepares the live
// directory's entries for the update pass. Name is the entry's stored name, baseFolder ends
// in "/".
#pragma once

#include <cstdint>
#include <string>

struct stat; // a file's status, as the add walk read it

namespace zip {

class TZAEngine;
struct TDirItem;

void DeleteItem(TZAEngine& e, std::int32_t index);
// Takes the entry out of the live directory; only inside an update batch.
void RemoveItem(TZAEngine& e, std::int32_t index);
void UpdateItem(TZAEngine& e, std::int32_t index, const std::string& name,
                const std::string& baseFolder);
void TestItem(TZAEngine& e, std::int32_t index, const std::string& name);
// The entry at index gets the disk file path as its new data; path's stored name is taken
// relative to relativeTo, the current folder when empty. Only inside an update batch.
TDirItem& MarkItemForUpdate(TZAEngine& e, std::int32_t index, const std::string& path,
                            const std::string& relativeTo = {});
void FillDirItemFromFile(TZAEngine& e, std::int32_t index, const std::string& path,
                         const std::string& relativeTo = {});
// The same with the stored name and the file's status (nullptr when it has none) known.
void FillDirItem(TZAEngine& e, std::int32_t index, const std::string& path, std::string stored,
                 const struct stat* status);
// The replace rules of an update for an existing entry: read-only entries, the overwrite mode
// against the file's date, the prompt.
bool MayReplaceEntry(TZAEngine& e, const TDirItem& entry, const std::string& sourcePath,
                     const std::string& storedName);

} // namespace zip
