// The answer to a failure on one file: the failure event asks retry, ignore or abort, ignore
// when nobody says otherwise; a retry runs the step again.
#pragma once

#include "vcl/Streams.h"
#include "zip/ZAExcept.h"
#include "zip/ZAHost.h"
#include "zip/ZATypes.h"

#include <string>

namespace zip {

inline TZAAction AnswerFailure(TZAHost& host, const std::string& name,
                               TZAProcessOperation operation, const EZAException& failure) {
    TZAAction action = fxaIgnore;
    host.DoProcessFileFailure(name, operation, failure.NativeError(), failure.ErrorCode(),
                              failure.Message(), action);
    return action;
}

// Runs step until it succeeds or the answer to its failure is not fxaRetry: fxaIgnore after a
// success, else the answer. A failure is an EZAException; with readErrors, also a stream's
// read error (a damaged entry fails on its own, and the sound entries after it are still
// read). name is read at each failure, so a step may update it.
template <class Step>
TZAAction RetryOnFailure(TZAHost& host, const std::string& name, TZAProcessOperation operation,
                         bool readErrors, Step step) {
    for (;;) {
        TZAAction action = fxaIgnore;
        try {
            step();
            return fxaIgnore;
        } catch (const EZAException& failure) {
            action = AnswerFailure(host, name, operation, failure);
        } catch (const vcl::EStreamError& failure) {
            if (!readErrors)
                throw;
            host.DoProcessFileFailure(name, operation, 0, 0, failure.Message(), action);
        }
        if (action != fxaRetry)
            return action;
    }
}

} // namespace zip
