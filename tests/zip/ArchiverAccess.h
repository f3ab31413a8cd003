// What the tests of the engine's parts reach beyond the component's public calls: the engine
// behind an archiver (its directory, archive stream and services, as the parts themselves use
// them), and an archiver whose protected dispatchers are callable and which can stand in for
// the opening steps.
#pragma once

#include "zip/ZADirManager.h"
#include "zip/ZAEngine.h"
#include "zip/ZAExcept.h"
#include "zip/ZipArchiver.h"

#include <memory>

namespace ziptest {

// The native code of the EZAException that f raises; -1 when it raises none.
template <class F> std::int32_t NativeErrorOf(F f) {
    try {
        f();
    } catch (const zip::EZAException& e) {
        return e.NativeError();
    }
    return -1;
}

inline zip::TZAEngine& Engine(zip::TZABaseArchiver& archiver) {
    return archiver.Engine();
}
// The open archive's directory, end records and prefix.
inline zip::TZADirManager& Dir(zip::TZABaseArchiver& archiver) {
    return *archiver.Engine().Dir;
}

class TTestArchiver : public zip::TZipArchiver {
public:
    using TZipArchiver::TZipArchiver;

    using TZABaseArchiver::DoConfirmOverwrite;
    using TZABaseArchiver::DoConfirmProcessFile;
    using TZABaseArchiver::DoCopyTempFileProgress;
    using TZABaseArchiver::DoDiskFull;
    using TZABaseArchiver::DoExtractFile;
    using TZABaseArchiver::DoFileProgress;
    using TZABaseArchiver::DoOverallProgress;
    using TZABaseArchiver::DoPassword;
    using TZABaseArchiver::DoProcessFileFailure;
    using TZABaseArchiver::DoRequestBlankVolume;
    using TZABaseArchiver::DoRequestFirstVolume;
    using TZABaseArchiver::DoRequestLastVolume;
    using TZABaseArchiver::DoRequestMiddleVolume;
    using TZABaseArchiver::DoStoreFile;
    using TZABaseArchiver::DoUnpublishedEvent;
    using TZABaseArchiver::EnterArchiverLock;
    using TZABaseArchiver::LeaveArchiverLock;

    bool UpdatePending() { return Engine().UpdatePending(); }
    std::uint16_t CompressionMethodCode() { return Engine().Settings.CompressionMethod; }
    std::uint16_t OpenMode() { return Engine().OpenMode; }
    void SetOpenMode(std::uint16_t mode) { Engine().OpenMode = mode; }
    void SetPrefixSize(std::int64_t size) {
        Engine().Dir = std::make_unique<zip::TZADirManager>();
        Engine().Dir->PrefixSize = size;
    }
    void SetUnpublishedHandler(zip::TZAUnpublishedEvent handler) {
        FOnUnpublishedEvent = std::move(handler);
    }
    // Stands in for the opening steps: an open archive on the given stream.
    void PretendOpen(std::unique_ptr<vcl::TStream> stream) {
        Engine().ReplaceArchiveStream(std::move(stream));
        Engine().Dir = std::make_unique<zip::TZADirManager>();
        Engine().Active = true;
    }
};

} // namespace ziptest
