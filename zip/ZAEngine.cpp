/*
 * Holds one archive's open state and hands out its shared pieces. It checks that an archive is
 * open and that no update batch is pending, owns the archive stream, and makes the entry buffers
 * and the deflater on first use, keeping them between entries. Directory writing and entry
 * compression, decompression and replay run in short-lived workers built on the engine, which read
 * its settings, progress and buffers.
 */
#include "zip/ZAEngine.h"

#include "platform/TempFiles.h"
#include "vcl/SysUtils.h"
#include "zip/ZADecodeAhead.h"
#include "zip/ZADirManager.h"
#include "zip/ZADirWriter.h"
#include "zip/ZAEntryReader.h"
#include "zip/ZAEntryWriter.h"
#include "zip/ZAExcept.h"
#include "zip/ZAExtractRun.h"
#include "zip/ZAZlib.h"

#include <system_error>

namespace zip {

TZAEngine::TZAEngine(TZAHost& host, TZASettings& settings) : Host(host), Settings(settings) {
}

TZAEngine::~TZAEngine() = default;

void TZAEngine::CheckActive() const {
    if (!Active)
        throw EZAException(zeArchiveNotOpen, Component());
}

void TZAEngine::CheckNotUpdating() const {
    if (UpdatePending())
        throw EZAException(zeUpdateNotEnded, Component());
}

void TZAEngine::ReplaceArchiveStream(std::unique_ptr<vcl::TStream> stream) {
    stream_ = std::move(stream);
}

std::unique_ptr<vcl::TStream> TZAEngine::SwapArchiveStream(std::unique_ptr<vcl::TStream> stream) {
    std::swap(stream_, stream);
    return stream;
}

void TZAEngine::FreeArchiveStream() {
    stream_.reset();
}

TZAEntryBuffers& TZAEngine::EntryBuffers() {
    if (!entryBuffers_)
        entryBuffers_ = std::make_unique<TZAEntryBuffers>();
    return *entryBuffers_;
}

TZDeflater& TZAEngine::Deflater(int level) {
    // The kept deflater is reused only at the same level: level 6 after 6 resets it, while 9 after
    // 6 replaces it with a new one.
    if (deflater_ && deflater_->Level() == level)
        deflater_->Reset();
    else
        deflater_ = std::make_unique<TZDeflater>(level);
    return *deflater_;
}

void TZAEngine::WriteCentralDir(vcl::TStream* stream) {
    // A missing directory is created empty first, so the writer always has one to work on.
    if (!Dir)
        Dir = std::make_unique<TZADirManager>();
    TZADirWriter(*this, *Dir).Write(stream);
}

bool TZAEngine::CompressStream(vcl::TStream& source, vcl::TStream& output, TDirItem& entry,
                               TZACompressAhead::TClaim* ahead) {
    return TZAEntryWriter(*this, source, output, entry, ahead).Run();
}

bool TZAEngine::DecompressStream(vcl::TStream& archive, vcl::TStream& dest, const TDirItem& item) {
    return TZAEntryReader(*this, &archive, dest, item).Run();
}

bool TZAEngine::ReplayDecoded(vcl::TStream& dest, const TDirItem& item, const TZADecoded& decoded) {
    // No archive stream is passed here; Replay takes the entry's bytes from decoded.
    return TZAEntryReader(*this, nullptr, dest, item).Replay(decoded);
}

std::string TZAEngine::MakeTempFileName() {
    const std::string& tempDir = Settings.TempDir;
    std::string folder = vcl::Trim(tempDir).empty() ? platform::TempPath() : tempDir;
    // The platform's temporary-file call takes a folder of at most 255 characters.
    if (folder.size() > 255)
        throw EZAException::CreateFmt(zeCannotCreateFile, {folder}, Component());
    try {
        return platform::CreateTempFile(folder, "FC");
    } catch (const std::system_error&) {
        throw EZAException::CreateFmt(
            zeCannotCreateFile, {vcl::IncludeTrailingPathDelimiter(folder) + "FC"}, Component());
    }
}

} // namespace zip
