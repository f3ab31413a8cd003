// Prints figures for writing whole archives: a tree compressed into a new archive at level 6
// by the engine and by the peers installed (Info-ZIP zip -r -6, bsdtar, 7-Zip -tzip with its
// threads), each tool in a fresh child process pinned to 1, 2, 4 and 8 cores in turn, timed
// from start to exit; the median of the rounds in which the tools take turns, as a ratio to
// zip's time on the same cores, with each tool's peak RSS. Beside the engine on its cores
// stands the engine on one thread (every file compressed in its turn, as before the workers);
// every archive the engine writes is compared byte for byte with its one-thread archive, the
// headers' times left out (a folder entry takes the time of the run).
// Cases and settings: bench/CoreCases.h (the mixed corpus, one large text file, eight large
// ones, many small files); the archives stand in the same scratch folder.
#include "BenchChild.h"
#include "BenchSupport.h"
#include "CoreCases.h"
#include "zip/ZAEngine.h"
#include "zip/ZipArchiver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Command = std::vector<std::string>;

std::uint32_t U32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t U16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// The archive with the time and date of every local and central header cleared: a folder
// entry gets the time of the run that adds it, which is no part of what the threads do.
std::string WithoutTimes(std::string b) {
    auto clear = [&](std::size_t at) {
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), 4, '\0');
    };
    std::size_t p = 0;
    while (p + 30 <= b.size() && U32(b, p) == 0x04034B50) {
        clear(p + 10);
        p += 30 + U16(b, p + 26) + U16(b, p + 28) + U32(b, p + 18);
    }
    while (p + 46 <= b.size() && U32(b, p) == 0x02014B50) {
        clear(p + 12);
        p += 46 + U16(b, p + 28) + U16(b, p + 30) + U16(b, p + 32);
    }
    return b;
}

// The child's side: every file of the folder into a new archive at level 6, on the cores the
// process has (threads 0) or on the threads given.
int CompressWithEngine(const std::string& folder, const std::string& archive, int threads) {
    try {
        vcl::TComponent owner(nullptr);
        auto* a = vcl::Create<zip::TZipArchiver>(&owner);
        a->SetName("ZipArchiver1");
        a->SetCompressionMode(6);
        a->Options().FlushBuffers = false;
        a->Engine().CompressThreads = threads;
        a->SetFileName(archive);
        a->BaseDir = folder;
        a->OpenArchive();
        a->AddFiles("*.*", zip::faAllEntries, "");
        a->CloseArchive();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "compression failed: %s\n", e.what());
        return 1;
    }
}

struct Tool {
    std::string name;
    Command command;
    fs::path archive;
    bool engine = false;
};

// The tools for one core count, each writing its own archive of folder under out.
std::vector<Tool> Tools(const std::string& self, const fs::path& folder, const fs::path& out,
                        int cores) {
    const std::string n = std::to_string(cores);
    const std::string in = folder.string();
    auto at = [&](const char* name) { return out / (std::string(name) + "-" + n + ".zip"); };
    std::vector<Tool> all = {
        {"engine", {self, "--compress", in, at("engine").string(), "0"}, at("engine"), true},
        {"engine 1 thread",
         {self, "--compress", in, at("engine1").string(), "1"},
         at("engine1"),
         true},
        {"zip -r -6",
         {"/bin/sh", "-c",
          "cd '" + in + "' && exec /usr/bin/zip -q -r -6 '" + at("zip").string() + "' ."},
         at("zip")},
        {"bsdtar",
         {"/usr/bin/bsdtar", "--format", "zip", "--options", "zip:compression-level=6", "-cf",
          at("bsdtar").string(), "-C", in, "."},
         at("bsdtar")},
        {"7zz -mmt",
         {"/bin/sh", "-c",
          "cd '" + in + "' && exec /usr/bin/7zz a -tzip -mmt=" + n + " -bso0 -bsp0 '" +
              at("7zz").string() + "' ."},
         at("7zz")},
    };
    std::vector<Tool> found;
    for (Tool& t : all)
        if (t.engine || bench::Executable(t.name == "bsdtar" ? "/usr/bin/bsdtar"
                                          : t.name[0] == 'z' ? "/usr/bin/zip"
                                                             : "/usr/bin/7zz"))
            found.push_back(std::move(t));
    return found;
}

void CompressionCase(const bench::CoreCases& setup, const std::string& title,
                     const fs::path& folder, std::uint64_t bytes) {
    std::printf("\n%s, %.1f MB, level 6\n", title.c_str(), static_cast<double>(bytes) / 1e6);
    std::printf("  %-5s %-16s %9s %8s %9s %10s  %s\n", "cores", "tool", "seconds", "x zip", "MB/s",
                "peak RSS", "archive");
    const fs::path out = setup.scratch / "out";
    std::string oneThread; // the engine's one-thread archive, the same on every core count
    for (int count : setup.cores) {
        const std::string pinned = bench::PinToCores(bench::CoreList(setup.firstCpu, count));
        std::vector<Tool> tools = Tools(setup.self, folder, out, count);
        std::vector<std::vector<std::string>> commands;
        for (const Tool& t : tools)
            commands.push_back(t.command);
        const std::vector<bench::ToolRounds> rounds =
            bench::RunRounds(setup, commands, out, [&](std::size_t i, int round) {
                (void)round;
                if (!tools[i].engine)
                    return true;
                const std::string made = WithoutTimes(bench::ReadAll(tools[i].archive));
                if (oneThread.empty() && tools[i].name == "engine 1 thread")
                    oneThread = made;
                return oneThread.empty() || made == oneThread;
            });
        double zip = 0;
        for (std::size_t i = 0; i < tools.size(); ++i)
            if (tools[i].name == "zip -r -6")
                zip = bench::Median(rounds[i].seconds);
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const double s = bench::Median(rounds[i].seconds);
            const char* note = !rounds[i].ok     ? "FAILED or not the one-thread bytes"
                               : tools[i].engine ? "the one-thread bytes"
                                                 : "";
            std::printf("  %-5d %-16s %9.3f %8.2f %9.1f %7.1f MB  %s\n", count,
                        tools[i].name.c_str(), s, zip > 0 ? s / zip : 0.0,
                        static_cast<double>(bytes) / 1e6 / s,
                        static_cast<double>(rounds[i].maxRssKb) / 1024, note);
        }
        std::printf("        (%s)\n", pinned.c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--compress")
        return CompressWithEngine(argv[2], argv[3], std::atoi(argv[4]));
    if (argc > 3 && std::string(argv[1]) == "--spawn")
        return bench::SpawnAndReport(argv[2], argv + 3);

    bench::CoreCases setup;
    if (!bench::SetUpCoreCases("zip-compress-bench", setup))
        return 1;
    bench::RunCoreCases(setup, "compression",
                        [&](const std::string& title, const fs::path& folder, std::uint64_t bytes) {
                            CompressionCase(setup, title, folder, bytes);
                        });
    return 0;
}
