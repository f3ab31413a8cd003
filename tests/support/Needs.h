// What a test needs of the machine beyond the installed packages: root and the namespaces
// `unshare` makes, room on a disk. Each check gives the reason the test cannot run here, or
// nothing when it can; the test then reports itself skipped with that reason (ctest counts it
// as skipped, not failed):
//
//     if (const std::string why = testsupport::WhyNoNamespaces("--mount"); !why.empty())
//         GTEST_SKIP() << why;
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace testsupport {

// Empty when `unshare` with these options (e.g. "--mount", "--net --mount") makes its
// namespaces here: the test runs as root, on a kernel and in a container that allow them.
inline std::string WhyNoNamespaces(const std::string& unshareOptions) {
    if (::geteuid() != 0)
        return "needs root for unshare " + unshareOptions;
    std::string refusal;
    if (FILE* p = ::popen(("unshare " + unshareOptions + " true 2>&1").c_str(), "r")) {
        std::array<char, 512> buffer;
        while (std::fgets(buffer.data(), buffer.size(), p))
            refusal += buffer.data();
        if (::pclose(p) == 0)
            return {};
    }
    while (!refusal.empty() && refusal.back() == '\n')
        refusal.pop_back();
    return "unshare " + unshareOptions + " is not allowed here: " + refusal;
}

// Empty when the file system of the folder has this many bytes free for this user.
inline std::string WhyNoRoom(const std::string& folder, std::uintmax_t bytes) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error)
        return "cannot tell the free room in " + folder + ": " + error.message();
    if (space.available >= bytes)
        return {};
    auto gib = [](std::uintmax_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(n) / (1 << 30));
        return std::string(text);
    };
    return "needs " + gib(bytes) + " free in " + folder + ", which has " + gib(space.available) +
           " (TMPDIR may name a roomier one)";
}

} // namespace testsupport
