// The folder a fuzz target's runs work in, made once for the process and removed at its end:
// the archive at its top, a nest two levels below it for what a run writes (so that a name
// climbing out of the nest lands where the target still looks), and the temporary folder.
#pragma once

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

} // namespace fuzzsupport
