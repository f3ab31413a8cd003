// The archive component: TZABaseArchiver carries the properties, the events with their
// dispatchers and the operations, which it runs on its engine (the open archive and the state
// of the run); TZipArchiver adds the ZIP settings.
#pragma once

#include "vcl/Classes.h"
#include "vcl/Streams.h"
#include "zip/ZAEvents.h"
#include "zip/ZAExcept.h"
#include "zip/ZAHost.h"
#include "zip/ZAOptions.h"
#include "zip/ZASearch.h"
#include "zip/ZASettings.h"
#include "zip/ZATypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zip {

class TZAEngine;

// The component keeps its stored properties in TZASettings, which the engine reads, and
// answers the engine's events as its TZAHost.
class TZABaseArchiver : public vcl::TComponent, protected TZASettings, private TZAHost {
public:
    explicit TZABaseArchiver(vcl::TComponent* AOwner);
    ~TZABaseArchiver() override;

    // Published properties, in their order.
    using TZASettings::ExtractCorruptedFiles;
    TZACompressionLevel CompressionLevel() const { return TZASettings::CompressionLevel; }
    void SetCompressionLevel(TZACompressionLevel Value);
    std::uint8_t CompressionMode() const { return TZASettings::CompressionMode; }
    // Above 9: zeCompressionMode, nothing changed.
    void SetCompressionMode(std::uint8_t Value);
    std::string CurrentVersion() const;
    // Ignored: the version is the engine's own; the setter lets form resources carry it.
    void SetCurrentVersion(const std::string& Value);
    using TZASettings::Password;
    const std::string& FileName() const { return TZASettings::FileName; }
    void SetFileName(std::string Value) { TZASettings::FileName = std::move(Value); }
    using TZASettings::BaseDir;
    using TZASettings::TempDir;
    TZASpanningMode SpanningMode() const { return TZASettings::SpanningMode; }
    // While an archive is open: a plain exception, nothing changed.
    void SetSpanningMode(TZASpanningMode Value);
    TZASpanningOptions& SpanningOptions() { return TZASettings::SpanningOptions; }
    using TZASettings::SFXStub;
    TZAOptions& Options() { return TZASettings::Options; }
    vcl::TStrings& FileMasks() { return TZASettings::FileMasks; }
    void SetFileMasks(const vcl::TStrings& Value) { TZASettings::FileMasks.Assign(Value); }
    vcl::TStrings& ExclusionMasks() { return TZASettings::ExclusionMasks; }
    void SetExclusionMasks(const vcl::TStrings& Value) {
        TZASettings::ExclusionMasks.Assign(Value);
    }
    vcl::TStrings& NoCompressionMasks() { return TZASettings::NoCompressionMasks; }
    void SetNoCompressionMasks(const vcl::TStrings& Value) {
        TZASettings::NoCompressionMasks.Assign(Value);
    }
    bool InMemory() const { return TZASettings::InMemory; }
    // On an open archive: memory to file writes the archive to FileName and reopens it there;
    // file to memory closes it and opens a new, empty archive in memory.
    void SetInMemory(bool Value);

    TZAFileProgressEvent OnFileProgress;
    TZAProgressEvent OnOverallProgress;
    TZACopyTempFileProgressEvent OnCopyTempFileProgress;
    TZAConfirmOverwriteEvent OnConfirmOverwrite;
    TZAConfirmProcessFileEvent OnConfirmProcessFile;
    vcl::TNotifyEvent AfterOpen;
    TZAOnPasswordEvent OnPassword;
    TZAProcessFileFailureEvent OnProcessFileFailure;
    TZAOnRequestBlankVolumeEvent OnRequestBlankVolume;
    TZAOnRequestFirstVolumeEvent OnRequestFirstVolume;
    TZAOnRequestLastVolumeEvent OnRequestLastVolume;
    TZAOnRequestMiddleVolumeEvent OnRequestMiddleVolume;
    TZAOnDiskFullEvent OnDiskFull;
    TZAOnStoreFileEvent OnStoreFile;
    TZAOnExtractFileEvent OnExtractFile;

    // Operations.
    void OpenArchive();
    void OpenArchive(std::uint16_t Mode);
    void CloseArchive();
    void ExtractFiles(const std::string& FileMask, std::int32_t SearchAttr,
                      const std::string& ExclusionMask);
    // Reads every matching entry as extraction would, into a temporary file that is then
    // deleted, so its data, size and CRC are checked without writing anything out; each
    // failure goes to OnProcessFileFailure.
    void TestFiles(const std::string& FileMask, std::int32_t SearchAttr,
                   const std::string& ExclusionMask);
    // An update batch: the changes made between BeginUpdate and EndUpdate wait in the live
    // directory; EndUpdate writes them in one update pass, all or nothing, and raises what the
    // pass raises (CloseArchive would run the pass too, but swallows its errors). Batches
    // nest: only the outermost EndUpdate writes. A split or spanned archive that holds entries
    // cannot be updated (zeMultiVolumeUpdate).
    void BeginUpdate();
    void EndUpdate();
    // Adds the files below BaseDir that match FileMask, or replaces the entries stored under
    // their names (by the overwrite rules): folders are searched recursively when
    // Options.Recurse is set, folders get entries when SearchAttr admits them, files whose
    // name or path below the search folder matches ExclusionMask or a line of ExclusionMasks
    // are left out, stored names follow Options.StorePath. What is neither a file nor a
    // folder goes to OnProcessFileFailure and is skipped. Outside a batch it is a batch of
    // its own.
    void AddFiles(const std::string& FileMask, std::int32_t SearchAttr,
                  const std::string& ExclusionMask);
    // Deletes the entries that match, as ExtractFiles selects them; outside a batch it is a
    // batch of its own.
    void DeleteFiles(const std::string& FileMask, std::int32_t SearchAttr,
                     const std::string& ExclusionMask);
    bool FindFirst(const std::string& FileMask, TZAArchiveItem& Item, std::int32_t SearchAttr,
                   const std::string& ExclusionMask);
    bool FindNext(TZAArchiveItem& Item);

    bool Active() const;
    // The entries the last run took up, and how many of them it finished: one that failed and
    // was ignored, was skipped or was cancelled is not counted.
    std::int32_t ProcessedFileCount() const;
    std::int32_t ProcessedFileNo() const;

    // Whether an archive without a valid end record is still opened, its directory rebuilt
    // from the local headers (True after construction). The updater turns it off: a release
    // cut short would open that way, lacking the entries after the cut.
    bool OpenCorruptedArchives() const { return TZASettings::OpenCorruptedArchives; }
    void SetOpenCorruptedArchives(bool Value) { TZASettings::OpenCorruptedArchives = Value; }

    // The engine: the open archive and the state of the run working on it. For the engine's
    // tools and tests that look inside; a caller needs only the operations above.
    TZAEngine& Engine() { return *FEngine; }

protected:
    // One lock for every archiver of the process; recursive for its owning thread.
    static void EnterArchiverLock();
    static void LeaveArchiverLock();

    // The compression method code the next new entry gets.
    void UpdateCompressionMethod() override;

    // Event dispatchers: the handler when one is assigned, else the default answer.
    void DoOverallProgress(double Progress, TZAProcessOperation Operation,
                           TZAProgressPhase ProgressPhase, bool& Cancel) override;
    void DoFileProgress(const std::string& FileName, double Progress, TZAProcessOperation Operation,
                        TZAProgressPhase ProgressPhase, bool& Cancel) override;
    void DoCopyTempFileProgress(double Progress, TZAProgressPhase ProgressPhase,
                                bool& Cancel) override;
    void DoConfirmOverwrite(const std::string& SourceFileName, std::string& DestFileName,
                            bool& Confirm) override;
    void DoConfirmProcessFile(const std::string& FileName, TZAProcessOperation Operation,
                              bool& Confirm) override;
    void DoPassword(const std::string& FileName, std::string& NewPassword, bool& SkipFile) override;
    void DoProcessFileFailure(const std::string& FileName, TZAProcessOperation Operation,
                              std::int32_t NativeError, std::int32_t ErrorCode,
                              const std::string& ErrorMessage, TZAAction& Action) override;
    // Volume numbers arrive 0-based; handlers and messages see them plus 1.
    void DoRequestBlankVolume(std::int32_t VolumeNumber, std::string& VolumeFileName,
                              bool& Cancel) override;
    void DoRequestFirstVolume(std::string& VolumeFileName, bool& Cancel) override;
    void DoRequestLastVolume(std::string& VolumeFileName, bool& Cancel) override;
    void DoRequestMiddleVolume(std::int32_t VolumeNumber, std::string& VolumeFileName,
                               bool& Cancel) override;
    void DoDiskFull(std::int32_t VolumeNumber, const std::string& VolumeFileName,
                    bool& Cancel) override;
    virtual void DoUnpublishedEvent(std::uint8_t Value, std::int32_t A, std::int32_t B,
                                    std::int32_t C);
    void DoStoreFile(std::string& FileName, std::uint32_t& FileAttr, std::string& Comment,
                     const std::string& OriginalFileName) override;
    void DoExtractFile(std::string& FileName, std::uint32_t& FileAttr,
                       const std::string& Comment) override;

    // The destructors' last step: handlers detached, prompts off, the archive closed (which
    // writes a pending update).
    void TearDown();

    TZAUnpublishedEvent FOnUnpublishedEvent;

private:
    const vcl::TComponent* Component() const override { return this; }
    void DoAfterOpen() override;
    bool NamesExtractedFiles() const override { return static_cast<bool>(OnExtractFile); }

    std::unique_ptr<TZAEngine> FEngine;
};

class TZipArchiver : public TZABaseArchiver {
public:
    explicit TZipArchiver(vcl::TComponent* AOwner);
    ~TZipArchiver() override;

    TZip64Mode Zip64Mode() const { return TZASettings::Zip64Mode; }
    void SetZip64Mode(TZip64Mode Value) { TZASettings::Zip64Mode = Value; }

protected:
    void UpdateCompressionMethod() override;
};

} // namespace zip
