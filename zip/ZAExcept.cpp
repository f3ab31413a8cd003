/*
 * Builds the engine's exception message from the table text for a code, optional format arguments,
 * the archiver's Name and an optional cause, then adds the native number. Compose rebuilds the
 * whole message each time a part changes, so WithCause and WithSystemError can be chained after
 * construction.
 */
#include "zip/ZAExcept.h"

#include "zip/ZAConst.h"

#include <algorithm>

namespace zip {

EZAException::EZAException(TZAError code, const vcl::TComponent* archiver)
    : EZAException(code, archiver, nullptr) {
}

EZAException::EZAException(TZAError code, const vcl::TComponent* archiver,
                           const std::vector<vcl::FormatArg>* args)
    : vcl::Exception(std::string()), errorCode_(ZAMessageIndex(code)), nativeError_(code) {
    text_ = ZAMessageText(errorCode_);
    if (args)
        text_ = vcl::Format(text_, *args);
    if (archiver)
        owner_ = archiver->Name();
    // Composed here already, so an exception raised without a cause still carries its full
    // message.
    Compose();
}

void EZAException::Compose() {
    std::string text = text_;
    if (!cause_.empty())
        text += ": " + cause_;
    if (!owner_.empty())
        text = owner_ + ": " + text;
    // Five digits with leading zeros; a longer code is written in full.
    std::string number = vcl::Format("%5d", {std::int64_t{nativeError_}});
    // "%5d" pads with spaces: code 13 gives "   13", which becomes "00013".
    std::replace(number.begin(), number.end(), ' ', '0');
    SetMessage(text + " - Native error: " + number);
}

EZAException& EZAException::WithCause(std::string cause) {
    cause_ = std::move(cause);
    Compose();
    return *this;
}

EZAException& EZAException::WithSystemError(int errnum) {
    systemError_ = errnum;
    // The errno is kept before WithCause rebuilds the message with its text.
    return WithCause(vcl::SysErrorMessage(errnum));
}

EZAException EZAException::CreateFmt(TZAError code, const std::vector<vcl::FormatArg>& args,
                                     const vcl::TComponent* archiver) {
    return EZAException(code, archiver, &args);
}

} // namespace zip
