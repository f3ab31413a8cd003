// Prints figures for extracting whole archives: a tree written by `zip -r -6` extracted by the
// engine and by the peers installed (unzip, bsdtar, 7-Zip with its threads), each tool in a
// fresh child process pinned to 1, 2, 4 and 8 cores in turn, timed from start to exit; the
// median of the rounds in which the tools take turns, as a ratio to the engine's time on one
// core and to bsdtar's on the same cores, with each tool's peak RSS. Beside the engine on its
// cores stands the engine with one decoding thread (as before the workers); every tree the
// engine writes is compared byte for byte with the source tree.
// Cases and settings: bench/CoreCases.h (the mixed corpus, one large text file, eight large
// ones, many small files); the archives and the trees written stand in the same scratch folder.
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

// The child's side: every entry of the archive into the folder, on the cores the process has
// (threads 0) or on the decoding threads given.
int ExtractWithEngine(const std::string& archive, const std::string& folder, int threads) {
    try {
        vcl::TComponent owner(nullptr);
        auto* a = vcl::Create<zip::TZipArchiver>(&owner);
        a->SetName("ZipArchiver1");
        a->Options().OverwriteMode = zip::omAlways;
        a->Options().FlushBuffers = false;
        a->Engine().ExtractThreads = threads;
        a->SetFileName(archive);
        a->OpenArchive(32);
        a->BaseDir = folder;
        a->ExtractFiles("*.*", zip::faAllEntries, "");
        a->CloseArchive();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "extraction failed: %s\n", e.what());
        return 1;
    }
}

struct Tool {
    std::string name;
    Command command;
    bool engine = false;
};

// The tools for one core count, each writing the archive's files into out.
std::vector<Tool> Tools(const std::string& self, const fs::path& archive, const fs::path& out,
                        int cores) {
    const std::string in = archive.string(), to = out.string();
    std::vector<Tool> all = {
        {"engine", {self, "--extract", in, to, "0"}, true},
        {"engine 1 thread", {self, "--extract", in, to, "1"}, true},
        {"unzip", {"/usr/bin/unzip", "-q", "-o", in, "-d", to}},
        {"bsdtar", {"/usr/bin/bsdtar", "-xf", in, "-C", to}},
        {"7zz -mmt",
         {"/usr/bin/7zz", "x", "-y", "-bso0", "-bsp0", "-mmt=" + std::to_string(cores), "-o" + to,
          in}},
    };
    std::vector<Tool> found;
    for (Tool& t : all)
        if (t.engine || bench::Executable(t.command[0]))
            found.push_back(std::move(t));
    return found;
}

void ExtractionCase(const bench::CoreCases& setup, const std::string& title, const fs::path& folder,
                    std::uint64_t bytes) {
    const fs::path archive = setup.scratch / "case.zip";
    fs::remove(archive);
    if (std::system(
            ("cd '" + folder.string() + "' && /usr/bin/zip -q -r -6 '" + archive.string() + "' .")
                .c_str()) != 0) {
        std::printf("\n%s: zip -r -6 failed\n", title.c_str());
        return;
    }
    std::printf("\n%s, %.1f MB, written by zip -r -6 (%.1f MB)\n", title.c_str(),
                static_cast<double>(bytes) / 1e6,
                static_cast<double>(fs::file_size(archive)) / 1e6);
    std::printf("  %-5s %-16s %9s %9s %9s %9s %10s  %s\n", "cores", "tool", "seconds", "x 1 core",
                "x bsdtar", "MB/s", "peak RSS", "tree");
    const fs::path out = setup.scratch / "out";
    double engineOneCore = 0;
    for (int count : setup.cores) {
        const std::string pinned = bench::PinToCores(bench::CoreList(setup.firstCpu, count));
        std::vector<Tool> tools = Tools(setup.self, archive, out, count);
        std::vector<std::vector<std::string>> commands;
        for (const Tool& t : tools)
            commands.push_back(t.command);
        const std::vector<bench::ToolRounds> rounds =
            bench::RunRounds(setup, commands, out, [&](std::size_t i, int round) {
                return !tools[i].engine || round > 0 || bench::SameTree(folder, out);
            });
        double bsdtar = 0;
        for (std::size_t i = 0; i < tools.size(); ++i) {
            if (tools[i].name == "bsdtar")
                bsdtar = bench::Median(rounds[i].seconds);
            if (tools[i].name == "engine" && count == 1)
                engineOneCore = bench::Median(rounds[i].seconds);
        }
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const double s = bench::Median(rounds[i].seconds);
            const char* note = !rounds[i].ok     ? "FAILED or not the source's bytes"
                               : tools[i].engine ? "the source's bytes"
                                                 : "";
            std::printf("  %-5d %-16s %9.3f %9.2f %9.2f %9.1f %7.1f MB  %s\n", count,
                        tools[i].name.c_str(), s, engineOneCore > 0 ? s / engineOneCore : 0.0,
                        bsdtar > 0 ? s / bsdtar : 0.0, static_cast<double>(bytes) / 1e6 / s,
                        static_cast<double>(rounds[i].maxRssKb) / 1024, note);
        }
        std::printf("        (%s)\n", pinned.c_str());
        std::fflush(stdout);
    }
    fs::remove(archive);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--extract")
        return ExtractWithEngine(argv[2], argv[3], std::atoi(argv[4]));
    if (argc > 3 && std::string(argv[1]) == "--spawn")
        return bench::SpawnAndReport(argv[2], argv + 3);

    bench::CoreCases setup;
    if (!bench::SetUpCoreCases("zip-extract-bench", setup))
        return 1;
    bench::RunCoreCases(setup, "extraction",
                        [&](const std::string& title, const fs::path& folder, std::uint64_t bytes) {
                            ExtractionCase(setup, title, folder, bytes);
                        });
    return 0;
}
