// The setup the engine's tests share: a scratch folder, scripted dialogs, the failures the
// archiver reported, and an owner with its archiver named "ZipArchiver1". They are declared
// in that order, so the folder, the dialogs and the failures outlive the archiver, whose
// handlers reach them and whose archive lies in the folder.
#pragma once

#include "ZipTestSupport.h"
#include "vcl/Classes.h"
#include "vcl/Dialogs.h"
#include "zip/ZipArchiver.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

// A failure as the failure event reported it.
struct TFailure {
    TFailure(std::string name_, zip::TZAProcessOperation operation_, std::int32_t code_,
             std::string message_ = {})
        : name(std::move(name_)), operation(operation_), code(code_), message(std::move(message_)) {
    }

    std::string name;
    zip::TZAProcessOperation operation;
    std::int32_t code; // the native error
    std::string message;

    // The name and the code: "a.txt 19".
    std::string Text() const { return name + " " + std::to_string(code); }
    bool operator==(const TFailure& other) const {
        return name == other.name && operation == other.operation && code == other.code;
    }
};

inline std::ostream& operator<<(std::ostream& os, const TFailure& f) {
    return os << f.name << " op " << static_cast<int>(f.operation) << " error " << f.code;
}

template <class TArchiver = zip::TZipArchiver, class TBase = ::testing::Test>
struct TArchiverTest : TBase {
    TempDir dir;
    vcl::TScriptedDialogs dialogs;
    std::vector<TFailure> failures;
    vcl::TComponent owner{nullptr};
    TArchiver* a = vcl::Create<TArchiver>(&owner);

    TArchiverTest() { a->SetName("ZipArchiver1"); }

    // Every failure reported is kept in failures and answered with answer.
    void CollectFailures(zip::TZAAction answer = zip::fxaIgnore) {
        a->OnProcessFileFailure =
            [this, answer](vcl::TObject*, const std::string& name,
                           zip::TZAProcessOperation operation, std::int32_t native, std::int32_t,
                           const std::string& message, zip::TZAAction& action) {
                failures.push_back({name, operation, native, message});
                action = answer;
            };
    }
    std::vector<std::int32_t> FailureCodes() const {
        std::vector<std::int32_t> codes;
        for (const TFailure& f : failures)
            codes.push_back(f.code);
        return codes;
    }
    // The failures as "name code" texts, in their order.
    std::vector<std::string> FailureTexts() const {
        std::vector<std::string> texts;
        for (const TFailure& f : failures)
            texts.push_back(f.Text());
        return texts;
    }
};

} // namespace ziptest
