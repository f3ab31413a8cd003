// Prints figures for extracting whole archives: a tree written by `zip -r -6` extracted by the
// engine and by the peers installed (unzip, bsdtar, 7-Zip with its threads), each tool in a
// fresh child process pinned to 1, 2, 4 and 8 cores in turn, timed from start to exit; the
// median of the rounds in which the tools take turns, as a ratio to the engine's time on one
// core and to bsdtar's on the same cores, with each tool's peak RSS. Beside the engine on its
// cores stands the engine with one decoding thread (as before the workers); every tree the
// engine writes is compared byte for byte with the source tree.
// Cases: the mixed corpus (ZIP_BENCH_CORPUS_MB, default 200), one large text file
// (ZIP_BENCH_MB, 256 MiB) and many small files (ZIP_BENCH_FILES, 20000). ZIP_BENCH_RUNS
// (default 3), ZIP_BENCH_CORES (default "1,2,4,8": the first n cores of ZIP_BENCH_FIRST_CPU
// on, default 0), ZIP_BENCH_ONLY (some of "mixed,big,small"). The data, the archives and the
// trees written are in a scratch folder under TMPDIR, or /dev/shm when TMPDIR is not set.
#include "ArchiveCorpus.h"
#include "BenchChild.h"
#include "BenchSupport.h"
#include "zip/ZAEngine.h"
#include "zip/ZipArchiver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Command = std::vector<std::string>;

std::size_t EnvSize(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : fallback;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of from stands in to with the same bytes, and to holds no other file.
bool SameTree(const fs::path& from, const fs::path& to) {
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        if (ReadAll(e.path()) != ReadAll(to / fs::relative(e.path(), from)))
            return false;
    }
    std::size_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(to))
        written += e.is_regular_file() ? 1 : 0;
    return files == written;
}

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

std::string CoreList(int first, int count) {
    return count == 1 ? std::to_string(first)
                      : std::to_string(first) + "-" + std::to_string(first + count - 1);
}

void ExtractionCase(const std::string& title, const std::string& self, const fs::path& scratch,
                    const fs::path& folder, std::uint64_t bytes, const std::vector<int>& cores,
                    int firstCpu, int runs) {
    const fs::path archive = scratch / "case.zip";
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
    const fs::path out = scratch / "out";
    double engineOneCore = 0;
    for (int count : cores) {
        const std::string pinned = bench::PinToCores(CoreList(firstCpu, count));
        std::vector<Tool> tools = Tools(self, archive, out, count);
        std::vector<std::vector<double>> seconds(tools.size());
        std::vector<long> rss(tools.size());
        std::vector<bool> ok(tools.size(), true);
        for (int round = 0; round < runs; ++round)
            for (std::size_t i = 0; i < tools.size(); ++i) {
                fs::remove_all(out);
                fs::create_directories(out);
                const bench::ChildRun run = bench::Spawn(self, scratch, tools[i].command);
                seconds[i].push_back(run.seconds);
                rss[i] = std::max(rss[i], run.maxRssKb);
                ok[i] = ok[i] && run.ok;
                if (tools[i].engine && round == 0 && run.ok)
                    ok[i] = SameTree(folder, out);
            }
        fs::remove_all(out);
        double bsdtar = 0;
        for (std::size_t i = 0; i < tools.size(); ++i) {
            if (tools[i].name == "bsdtar")
                bsdtar = bench::Median(seconds[i]);
            if (tools[i].name == "engine" && count == 1)
                engineOneCore = bench::Median(seconds[i]);
        }
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const double s = bench::Median(seconds[i]);
            const char* note = !ok[i]            ? "FAILED or not the source's bytes"
                               : tools[i].engine ? "the source's bytes"
                                                 : "";
            std::printf("  %-5d %-16s %9.3f %9.2f %9.2f %9.1f %7.1f MB  %s\n", count,
                        tools[i].name.c_str(), s, engineOneCore > 0 ? s / engineOneCore : 0.0,
                        bsdtar > 0 ? s / bsdtar : 0.0, static_cast<double>(bytes) / 1e6 / s,
                        static_cast<double>(rss[i]) / 1024, note);
        }
        std::printf("        (%s)\n", pinned.c_str());
        std::fflush(stdout);
    }
    fs::remove(archive);
}

std::vector<int> ParseCores(const std::string& list) {
    std::vector<int> cores;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            cores.push_back(std::max(1, std::atoi(item.c_str())));
    return cores;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--extract")
        return ExtractWithEngine(argv[2], argv[3], std::atoi(argv[4]));
    if (argc > 3 && std::string(argv[1]) == "--spawn")
        return bench::SpawnAndReport(argv[2], argv + 3);

    const std::size_t corpusMb = EnvSize("ZIP_BENCH_CORPUS_MB", 200);
    const std::size_t bigMb = EnvSize("ZIP_BENCH_MB", 256);
    const std::size_t fileCount = EnvSize("ZIP_BENCH_FILES", 20000);
    const int runs = static_cast<int>(std::max<std::size_t>(EnvSize("ZIP_BENCH_RUNS", 3), 1));
    const int firstCpu = static_cast<int>(EnvSize("ZIP_BENCH_FIRST_CPU", 0));
    const char* coreList = std::getenv("ZIP_BENCH_CORES");
    const std::vector<int> cores = ParseCores(coreList && *coreList ? coreList : "1,2,4,8");
    const char* onlyList = std::getenv("ZIP_BENCH_ONLY");
    const std::string only = onlyList ? onlyList : "";
    auto wanted = [&](const std::string& name) {
        return only.empty() || ("," + only + ",").find("," + name + ",") != std::string::npos;
    };
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    const char* tmpdir = std::getenv("TMPDIR");
    const fs::path parent = tmpdir && *tmpdir              ? fs::path(tmpdir)
                            : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                           : fs::temp_directory_path();
    std::string tmpl = (parent / "zip-extract-bench.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = tmpl;
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("extraction benchmark: median of %d rounds, in %s; load average %.2f\n", runs,
                parent.c_str(), load[0]);
    if (wanted("mixed")) {
        const bench::TreeFigures t =
            bench::MakeMixedCorpus(scratch / "mixed", std::uint64_t{corpusMb} * 1000000, 1);
        ExtractionCase("mixed corpus", self, scratch, scratch / "mixed", t.bytes, cores, firstCpu,
                       runs);
        fs::remove_all(scratch / "mixed");
    }
    if (wanted("big")) {
        const bench::TreeFigures t =
            bench::MakeBigFile(scratch / "big" / "big.txt", std::uint64_t{bigMb} << 20);
        ExtractionCase("one large text file", self, scratch, scratch / "big", t.bytes, cores,
                       firstCpu, runs);
        fs::remove_all(scratch / "big");
    }
    if (wanted("small")) {
        const bench::TreeFigures t = bench::MakeSmallFiles(scratch / "small", fileCount, 7);
        ExtractionCase(std::to_string(fileCount) + " small files", self, scratch, scratch / "small",
                       t.bytes, cores, firstCpu, runs);
    }
    fs::remove_all(scratch);
    ::getloadavg(load, 3);
    std::printf("load average at the end %.2f\n", load[0]);
    return 0;
}
