// The processing loop: one operation over every selected entry, under the process-wide
// archiver lock, with its progress, confirmation and failure events.
#include "zip/ZAProcess.h"

#include "platform/Processes.h"
#include "vcl/ScopeExit.h"
#include "zip/ZADecodeAhead.h"
#include "zip/ZADirManager.h"
#include "zip/ZAEngine.h"
#include "zip/ZAEntryStarts.h"
#include "zip/ZAExcept.h"
#include "zip/ZAExtract.h"
#include "zip/ZAExtractRun.h"
#include "zip/ZAFailure.h"
#include "zip/ZASearch.h"
#include "zip/ZAStrFunc.h"
#include "zip/ZAUpdateSteps.h"

#include <algorithm>
#include <mutex>

namespace zip {

namespace {

// The runs that read entries; they are also the ones that report their progress.
bool ReadsEntries(TZAProcessOperation operation) {
    return operation == poExtract || operation == poTest;
}

// The workers that decode an extraction's entries ahead: the run's own thread keeps a core,
// it names, reports and finishes every file. On one core the run is as it always was: one
// thread decoding into memory, whose files the run writes; moving the writing there would
// only add the naming of the file to the same core's work.
constexpr int MaxDecodeThreads = 16;
std::unique_ptr<TZADecodeAhead> StartDecodeAhead(TZAEngine& e) {
    const int cores = platform::UsableCores();
    const int workers = e.ExtractThreads > 0
                            ? e.ExtractThreads
                            : std::max(std::min(cores, MaxDecodeThreads + 1) - 1, 1);
    return std::make_unique<TZADecodeAhead>(TZAEntryBounds::Of(e), workers, cores > 1);
}

} // namespace

std::recursive_mutex& ArchiverLock() {
    static std::recursive_mutex lock;
    return lock;
}

void SelectFiles(TZAEngine& e, const std::string& fileMask, std::int32_t searchAttr,
                 const std::string& exclusionMask) {
    e.Dir->Directory.ClearSelection();
    TZAArchiveItem item;
    for (bool found = FindFirst(e, fileMask, item, searchAttr, exclusionMask); found;
         found = FindNext(e, item))
        e.Dir->Directory.ItemPtr(item.Search.EntryIndex).Selected = true;
}

void ProcessFiles(TZAEngine& e, TZAProcessOperation Operation) {
    // Held for the whole run, events included.
    std::lock_guard lock(ArchiverLock());
    TZADirArray& dir = e.Dir->Directory;

    // An extracted file takes its time from the extended timestamp record.
    if (Operation == poExtract)
        e.Dir->LoadExtraFields();
    e.Progress.BeginRun();
    for (std::int32_t i = 0; i < dir.Count(); ++i)
        if (dir.ItemPtr(i).Selected)
            ++e.Progress.ProcessedFileCount;

    const bool progress = ReadsEntries(Operation);
    // The run's own state goes with it, however it ends.
    vcl::TScopeExit endOfRun([&e] {
        SetExtractedFolderTimes(e);
        e.DecodeAhead.reset();
        e.ExtractRun.reset();
        e.EntryStarts.reset();
    });
    // Reading entries: the entries' starts once for the whole run.
    e.EntryStarts = ReadsEntries(Operation) ? std::make_shared<TZAEntryStarts>(dir) : nullptr;
    // What extraction learns about the destination holds for this run only.
    e.ExtractRun.reset();
    // Made once the run's entry starts are set: it takes them as they stand. A set of volumes
    // is read in turn only.
    e.DecodeAhead =
        Operation == poExtract && e.Settings.SpanningMode == smNone ? StartDecodeAhead(e) : nullptr;
    TZAAction action = fxaIgnore;
    // A progress dispatcher without a handler clears the flag; a cancel asked for earlier
    // must survive it.
    auto endEvent = [&e](auto fire) {
        const bool saved = e.Progress.Cancel;
        fire();
        e.Progress.Cancel = e.Progress.Cancel || saved;
    };

    bool started = true;
    if (progress) {
        e.Host.DoOverallProgress(0.0, Operation, ppStart, e.Progress.Cancel);
        started = !e.Progress.Cancel;
    }

    if (started) {
        std::int32_t i = 0;
        while (i < dir.Count()) {
            if (!dir.ItemPtr(i).Selected) {
                ++i;
                continue;
            }
            dir.ItemPtr(i).Operation = Operation;
            bool removed = false;
            bool stop = false;
            std::string name;
            action = RetryOnFailure(e.Host, name, Operation, ReadsEntries(Operation), [&] {
                name = dir.ItemPtr(i).StoredName.str();
                bool confirm = true;
                e.Host.DoConfirmProcessFile(name, Operation, confirm);
                if (!confirm)
                    return;
                const std::string base = BaseFolder(e.Settings.BaseDir);
                if (progress) {
                    e.Host.DoFileProgress(name, 0.0, Operation, ppStart, e.Progress.Cancel);
                    if (e.Progress.Cancel) {
                        stop = true;
                        return;
                    }
                }
                const std::int32_t before = dir.Count();
                switch (Operation) {
                case poDelete:
                    DeleteItem(e, i);
                    break;
                case poUpdate:
                    UpdateItem(e, i, name, base);
                    break;
                case poExtract:
                    ExtractItemToFile(e, i, name, base);
                    break;
                case poTest:
                    TestItem(e, i, name);
                    break;
                default:
                    break;
                }
                removed = dir.Count() < before;
                if (progress)
                    endEvent([&] {
                        e.Host.DoFileProgress(name, 100.0, Operation, ppEnd, e.Progress.Cancel);
                    });
                if (e.Progress.Cancel) {
                    stop = true;
                    return;
                }
                ++e.Progress.ProcessedFileNo;
            });
            if (stop || action == fxaAbort || e.Progress.Cancel)
                break;
            if (!removed)
                ++i;
        }

        // The folders' times, once their files are in them.
        SetExtractedFolderTimes(e);
        if (progress)
            endEvent([&] { e.Host.DoOverallProgress(100.0, Operation, ppEnd, e.Progress.Cancel); });
    }

    if (e.Progress.Cancel || action == fxaAbort)
        e.UpdateCounter = 0;
}

} // namespace zip
