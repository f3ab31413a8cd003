// The processing loop: one operation over every selected entry of the open archive, with its
// progress, confirmation and failure events.
#pragma once

#include "zip/ZATypes.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace zip {

class TZAEngine;

// One lock for every archiver of the process, held by a whole run; recursive for its owning
// thread, so a handler may start a run of its own.
std::recursive_mutex& ArchiverLock();
// Selects the entries that match, as FindFirst and FindNext find them.
void SelectFiles(TZAEngine& e, const std::string& fileMask, std::int32_t searchAttr,
                 const std::string& exclusionMask);
void ProcessFiles(TZAEngine& e, TZAProcessOperation operation);

} // namespace zip
