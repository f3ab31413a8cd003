// Update batches, and the operations that change the archive by mask: adding files from the
// disk, deleting entries. Outside a batch each operation is a batch of its own.
#pragma once

#include <cstdint>
#include <string>

namespace zip {

class TZAEngine;

// Batches nest; the outermost EndUpdate writes the changes in one update pass.
void BeginUpdate(TZAEngine& e);
void EndUpdate(TZAEngine& e);
void AddFiles(TZAEngine& e, const std::string& fileMask, std::int32_t searchAttr,
              const std::string& exclusionMask);
void DeleteFiles(TZAEngine& e, const std::string& fileMask, std::int32_t searchAttr,
                 const std::string& exclusionMask);
// Carries out the pending changes of the live directory, all or nothing.
void ApplyUpdates(TZAEngine& e);

} // namespace zip
