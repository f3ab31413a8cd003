// What both fuzz targets share. The folder a fuzz target's runs work in, made once for the process
// and removed at its end: the archive at its top, a nest two levels below it for what a run writes
// (so that a name climbing out of the nest lands where the target still looks), and the temporary
// folder.
#pragma once

#include "zip/ZipArchiver.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzsupport {

namespace fs = std::filesystem;

class TScratch {
public:
    explicit TScratch(const std::string& prefix) {
        std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        archive = root / "in.zip";
        nest = root / "a" / "b";
        temp = root / "tmp";
    }
    ~TScratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    // Empties the nest and the temporary folder (the archive stays) and makes them anew.
    void Reset() const {
        std::error_code ec;
        fs::remove_all(root / "a", ec);
        fs::remove_all(temp, ec);
        fs::create_directories(nest, ec);
        fs::create_directories(temp, ec);
    }

    fs::path root;
    fs::path archive;
    fs::path nest;
    fs::path temp;
};

// Every overwrite is confirmed; no volume is ever at hand, nor room on a full disk.
inline void AnswerTheDeviceRequests(zip::TZipArchiver& a) {
    a.OnConfirmOverwrite = [](vcl::TObject*, const std::string&, std::string&, bool& confirm) {
        confirm = true;
    };
    a.OnRequestBlankVolume = [](vcl::TObject*, std::int32_t, std::string&, bool& cancel) {
        cancel = true;
    };
    a.OnRequestFirstVolume = [](vcl::TObject*, std::string&, bool& cancel) { cancel = true; };
    a.OnRequestLastVolume = [](vcl::TObject*, std::string&, bool& cancel) { cancel = true; };
    a.OnRequestMiddleVolume = [](vcl::TObject*, std::int32_t, std::string&, bool& cancel) {
        cancel = true;
    };
    a.OnDiskFull = [](vcl::TObject*, std::int32_t, const std::string&, bool& cancel) {
        cancel = true;
    };
}

} // namespace fuzzsupport
