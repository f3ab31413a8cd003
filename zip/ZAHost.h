// What the engine asks of the component that runs it: the component that names its errors,
// and the events, answered by the component's dispatchers (the handler when one is assigned,
// else the default answer). Volume numbers arrive 0-based.
#pragma once

#include "vcl/Classes.h"
#include "zip/ZATypes.h"

#include <cstdint>
#include <string>

namespace zip {

class TZAHost {
public:
    virtual const vcl::TComponent* Component() const = 0;
    // The compression method code of new entries brought up to date with the settings.
    virtual void UpdateCompressionMethod() = 0;
    virtual void DoAfterOpen() = 0;
    // Whether an extract-file handler may name the file an entry is written to.
    virtual bool NamesExtractedFiles() const = 0;

    virtual void DoOverallProgress(double Progress, TZAProcessOperation Operation,
                                   TZAProgressPhase ProgressPhase, bool& Cancel) = 0;
    virtual void DoFileProgress(const std::string& FileName, double Progress,
                                TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                bool& Cancel) = 0;
    virtual void DoCopyTempFileProgress(double Progress, TZAProgressPhase ProgressPhase,
                                        bool& Cancel) = 0;
    virtual void DoConfirmOverwrite(const std::string& SourceFileName, std::string& DestFileName,
                                    bool& Confirm) = 0;
    virtual void DoConfirmProcessFile(const std::string& FileName, TZAProcessOperation Operation,
                                      bool& Confirm) = 0;
    virtual void DoPassword(const std::string& FileName, std::string& NewPassword,
                            bool& SkipFile) = 0;
    virtual void DoProcessFileFailure(const std::string& FileName, TZAProcessOperation Operation,
                                      std::int32_t NativeError, std::int32_t ErrorCode,
                                      const std::string& ErrorMessage, TZAAction& Action) = 0;
    virtual void DoRequestBlankVolume(std::int32_t VolumeNumber, std::string& VolumeFileName,
                                      bool& Cancel) = 0;
    virtual void DoRequestFirstVolume(std::string& VolumeFileName, bool& Cancel) = 0;
    virtual void DoRequestLastVolume(std::string& VolumeFileName, bool& Cancel) = 0;
    virtual void DoRequestMiddleVolume(std::int32_t VolumeNumber, std::string& VolumeFileName,
                                       bool& Cancel) = 0;
    virtual void DoDiskFull(std::int32_t VolumeNumber, const std::string& VolumeFileName,
                            bool& Cancel) = 0;
    virtual void DoStoreFile(std::string& FileName, std::uint32_t& FileAttr, std::string& Comment,
                             const std::string& OriginalFileName) = 0;
    virtual void DoExtractFile(std::string& FileName, std::uint32_t& FileAttr,
                               const std::string& Comment) = 0;

protected:
    ~TZAHost() = default;
};

} // namespace zip
