/*
 * Implements the archive component's properties and operations on top of its engine, which is
 * built over the component itself as host and settings. The setters keep compression level, mode
 * and method in step, and reject what an open archive or an out-of-range value cannot take before
 * changing anything. The operations forward to the engine's free functions, extract and test first
 * checking that an archive is open and no batch is pending. Both destructors end in TearDown,
 * which detaches the handlers and closes the archive. TZipArchiver marks the settings as ZIP,
 * turns Zip64 off and picks Stored or Deflated from the mode.
 */
#include "zip/ZipArchiver.h"

#include "zip/ZADirManager.h"
#include "zip/ZAEngine.h"
#include "zip/ZAExcept.h"
#include "zip/ZAExtract.h"
#include "zip/ZAOpen.h"
#include "zip/ZAProcess.h"
#include "zip/ZARecords.h"
#include "zip/ZASearch.h"
#include "zip/ZAStrFunc.h"
#include "zip/ZAUpdateBatch.h"
#include "zip/ZAZlib.h"

namespace zip {

TZABaseArchiver::TZABaseArchiver(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner),
      FEngine(std::make_unique<TZAEngine>(static_cast<TZAHost&>(*this),
                                          static_cast<TZASettings&>(*this))) {
    // The mode becomes 1 through ModeFromLevel. In this constructor the update runs the base
    // class's UpdateCompressionMethod, so the method holds 0xFFFF until a derived constructor sets
    // it again.
    SetCompressionLevel(clFastest);
}

TZABaseArchiver::~TZABaseArchiver() {
    TearDown();
}

void TZABaseArchiver::TearDown() {
    // A pending update is still written, but without events: the handlers may reach state
    // that their owner has already torn down, and no prompt can be answered now.
    FEngine->TearingDown = true;
    OnFileProgress = nullptr;
    OnOverallProgress = nullptr;
    OnCopyTempFileProgress = nullptr;
    OnConfirmOverwrite = nullptr;
    OnConfirmProcessFile = nullptr;
    AfterOpen = nullptr;
    OnPassword = nullptr;
    OnProcessFileFailure = nullptr;
    OnRequestBlankVolume = nullptr;
    OnRequestFirstVolume = nullptr;
    OnRequestLastVolume = nullptr;
    OnRequestMiddleVolume = nullptr;
    OnDiskFull = nullptr;
    OnStoreFile = nullptr;
    OnExtractFile = nullptr;
    FOnUnpublishedEvent = nullptr;
    CloseArchive();
}

// The level is stored first and the mode follows from it (clNormal gives 6), so the method is
// recomputed from the new mode.
void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel Value) {
    TZASettings::CompressionLevel = Value;
    TZASettings::CompressionMode = ModeFromLevel(Value);
    UpdateCompressionMethod();
}

void TZABaseArchiver::SetCompressionMode(std::uint8_t Value) {
    // The check comes before any assignment, so a rejected value leaves level, mode and method as
    // they were. Accepted values map back through LevelFromMode: 5 gives clNormal, 0 gives clNone.
    if (Value > 9)
        throw EZAException(zeCompressionMode, this);
    TZASettings::CompressionMode = Value;
    TZASettings::CompressionLevel = LevelFromMode(Value);
    UpdateCompressionMethod();
}

std::string TZABaseArchiver::CurrentVersion() const {
    return "2.65 ";
}

void TZABaseArchiver::SetCurrentVersion(const std::string& /*Value*/) {
}

void TZABaseArchiver::SetSpanningMode(TZASpanningMode Value) {
    if (Active())
        throw vcl::Exception("Cannot set spanning mode on open archive");
    TZASettings::SpanningMode = Value;
}

void TZABaseArchiver::SetInMemory(bool Value) {
    bool& inMemory = TZASettings::InMemory;
    // The same value returns at once, so an open archive is not closed and reopened for nothing.
    if (Value == inMemory)
        return;
    if (!Active()) {
        inMemory = Value;
        return;
    }
    if (inMemory) {
        // A blank FileName raises before anything is written or closed.
        if (FileName().empty())
            throw EZAException(zeInMemoryBlankFileName, this);
        {
            vcl::TFileStream file(FileName(), vcl::fmCreate);
            file.CopyFrom(*FEngine->ArchiveStream(), 0);
        }
        CloseArchive();
        inMemory = false;
        OpenArchive();
    } else {
        CloseArchive();
        // The flag changes between close and open, so OpenArchive() takes the in-memory path and
        // skips the file-name checks.
        inMemory = true;
        OpenArchive();
    }
}

bool TZABaseArchiver::Active() const {
    return FEngine->Active;
}

std::int32_t TZABaseArchiver::ProcessedFileCount() const {
    return FEngine->Progress.ProcessedFileCount;
}

std::int32_t TZABaseArchiver::ProcessedFileNo() const {
    return FEngine->Progress.ProcessedFileNo;
}

void TZABaseArchiver::UpdateCompressionMethod() {
    // The base class sets the fixed code 0xFFFF whatever the mode; TZipArchiver overrides this.
    CompressionMethod = 0xFFFF;
}

void TZABaseArchiver::EnterArchiverLock() {
    ArchiverLock().lock();
}

void TZABaseArchiver::LeaveArchiverLock() {
    ArchiverLock().unlock();
}

void TZABaseArchiver::OpenArchive() {
    // 0xFFFF is passed on unchanged when the archive is in memory or the file does not exist yet.
    std::uint16_t mode = 0xFFFF;
    const std::string& name = FileName();
    if (!InMemory()) {
        // Only the name part is checked, so a path that ends in a separator raises here.
        if (vcl::ExtractFileName(name).empty())
            throw EZAException(zeBlankFileName, this);
        if (vcl::FileExists(name)) {
            // The probe stream is closed at the end of the try block, before the engine opens the
            // file itself. If read-write access with deny-write fails, for example on a read-only
            // file, the archive is opened read-only and shared.
            try {
                vcl::TFileStream probe(name, vcl::fmOpenReadWrite | vcl::fmShareDenyWrite);
                mode = vcl::fmOpenReadWrite | vcl::fmShareDenyWrite;
            } catch (const vcl::EStreamError&) {
                mode = vcl::fmOpenRead | vcl::fmShareDenyNone;
            }
        }
    }
    OpenArchive(mode);
}

void TZABaseArchiver::OpenArchive(std::uint16_t Mode) {
    zip::OpenArchive(*FEngine, Mode);
}

void TZABaseArchiver::CloseArchive() {
    zip::CloseArchive(*FEngine);
}

void TZABaseArchiver::ExtractFiles(const std::string& FileMask, std::int32_t SearchAttr,
                                   const std::string& ExclusionMask) {
    // Both checks run before the selection, so a closed archive or a pending batch raises without
    // touching the selection.
    FEngine->CheckActive();
    FEngine->CheckNotUpdating();
    SelectFiles(*FEngine, FileMask, SearchAttr, ExclusionMask);
    ProcessFiles(*FEngine, poExtract);
}

void TZABaseArchiver::TestFiles(const std::string& FileMask, std::int32_t SearchAttr,
                                const std::string& ExclusionMask) {
    FEngine->CheckActive();
    FEngine->CheckNotUpdating();
    SelectFiles(*FEngine, FileMask, SearchAttr, ExclusionMask);
    ProcessFiles(*FEngine, poTest);
}

void TZABaseArchiver::BeginUpdate() {
    zip::BeginUpdate(*FEngine);
}

void TZABaseArchiver::EndUpdate() {
    zip::EndUpdate(*FEngine);
}

void TZABaseArchiver::AddFiles(const std::string& FileMask, std::int32_t SearchAttr,
                               const std::string& ExclusionMask) {
    zip::AddFiles(*FEngine, FileMask, SearchAttr, ExclusionMask);
}

void TZABaseArchiver::DeleteFiles(const std::string& FileMask, std::int32_t SearchAttr,
                                  const std::string& ExclusionMask) {
    zip::DeleteFiles(*FEngine, FileMask, SearchAttr, ExclusionMask);
}

bool TZABaseArchiver::FindFirst(const std::string& FileMask, TZAArchiveItem& Item,
                                std::int32_t SearchAttr, const std::string& ExclusionMask) {
    return zip::FindFirst(*FEngine, FileMask, Item, SearchAttr, ExclusionMask);
}

bool TZABaseArchiver::FindNext(TZAArchiveItem& Item) {
    return zip::FindNext(*FEngine, Item);
}

void TZABaseArchiver::DoAfterOpen() {
    if (AfterOpen)
        AfterOpen(this);
}

// The pending update is written while the ZIP settings are still this class's.
TZipArchiver::~TZipArchiver() {
    TearDown();
}

TZipArchiver::TZipArchiver(vcl::TComponent* AOwner) : TZABaseArchiver(AOwner) {
    ZipFormat = true;
    TZASettings::Zip64Mode = zmDisabled;
    // The base constructor ran before this class's override existed.
    UpdateCompressionMethod();
}

void TZipArchiver::UpdateCompressionMethod() {
    // Mode 0 gives MethodStored; modes 1 to 9 give MethodDeflated.
    CompressionMethod = TZASettings::CompressionMode > 0 ? MethodDeflated : MethodStored;
}

} // namespace zip
