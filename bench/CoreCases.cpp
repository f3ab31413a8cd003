/*
 * Shared helpers for the benchmarks that pin tools to growing core counts. SetUpCoreCases must run
 * first: it reads the settings from the environment and makes the scratch folder under TMPDIR,
 * /dev/shm or the system temp folder, which RunRounds and RunCoreCases then use. RunCoreCases
 * makes each wanted case's data, hands it to the caller's callback, and deletes it before making
 * the next. The callback times its tools with RunRounds, which empties the output folder before
 * every child run and checks the result through a callback. The scratch folder is removed at the
 * end.
 */
#include "CoreCases.h"

#include "ArchiveCorpus.h"
#include "BenchChild.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

// Splits on commas and skips empty items; each value is raised to at least 1, so "1,,0,x" gives
// {1, 1, 1}, since atoi yields 0 for "x".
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

// Unset or empty gives the fallback; otherwise strtoull reads leading digits only, so "12MB" gives
// 12 and "abc" gives 0.
std::size_t EnvSize(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : fallback;
}

// The whole file as raw bytes; a file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares each regular file of source with the file at the same relative path in copy, then
// counts copy's regular files, so an extra file in copy also makes the trees differ.
bool SameTree(const fs::path& source, const fs::path& copy) {
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(source)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        if (ReadAll(e.path()) != ReadAll(copy / fs::relative(e.path(), source)))
            return false;
    }
    std::size_t copied = 0;
    for (const auto& e : fs::recursive_directory_iterator(copy))
        copied += e.is_regular_file() ? 1 : 0;
    return files == copied;
}

// For example first 6 and count 2 give "6-7"; count 1 gives just "6".
std::string CoreList(int first, int count) {
    return count == 1 ? std::to_string(first)
                      : std::to_string(first) + "-" + std::to_string(first + count - 1);
}

// Defaults are 3 rounds and cores 1,2,4,8 starting at CPU 0; runs is forced to at least 1. mkdtemp
// replaces the XXXXXX in place, and on failure scratch stays unset.
bool SetUpCoreCases(const std::string& prefix, CoreCases& setup) {
    setup.runs = static_cast<int>(std::max<std::size_t>(EnvSize("ZIP_BENCH_RUNS", 3), 1));
    setup.firstCpu = static_cast<int>(EnvSize("ZIP_BENCH_FIRST_CPU", 0));
    const char* coreList = std::getenv("ZIP_BENCH_CORES");
    setup.cores = ParseCores(coreList && *coreList ? coreList : "1,2,4,8");
    setup.self = fs::read_symlink("/proc/self/exe").string();
    const char* tmpdir = std::getenv("TMPDIR");
    setup.parent = tmpdir && *tmpdir              ? fs::path(tmpdir)
                   : fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                  : fs::temp_directory_path();
    std::string tmpl = (setup.parent / (prefix + ".XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return false;
    }
    setup.scratch = tmpl;
    return true;
}

std::vector<ToolRounds> RunRounds(const CoreCases& setup,
                                  const std::vector<std::vector<std::string>>& commands,
                                  const fs::path& out,
                                  const std::function<bool(std::size_t, int)>& check) {
    std::vector<ToolRounds> rounds(commands.size());
    for (int round = 0; round < setup.runs; ++round)
        for (std::size_t i = 0; i < commands.size(); ++i) {
            fs::remove_all(out);
            fs::create_directories(out);
            const ChildRun run = Spawn(setup.self, setup.scratch, commands[i]);
            rounds[i].seconds.push_back(run.seconds);
            rounds[i].maxRssKb = std::max(rounds[i].maxRssKb, run.maxRssKb);
            // Because && short-circuits, check is called only while the tool has not yet failed.
            // It runs right after this tool's child, while its output still sits in out.
            rounds[i].ok = rounds[i].ok && run.ok && check(i, round);
        }
    fs::remove_all(out);
    return rounds;
}

void RunCoreCases(
    const CoreCases& setup, const std::string& what,
    const std::function<void(const std::string&, const fs::path&, std::uint64_t)>& runCase) {
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("%s benchmark: median of %d rounds, in %s; load average %.2f\n", what.c_str(),
                setup.runs, setup.parent.c_str(), load[0]);
    const char* onlyList = std::getenv("ZIP_BENCH_ONLY");
    const std::string only = onlyList ? onlyList : "";
    auto wanted = [&](const std::string& name) {
        // Wrapping both sides in commas matches whole names only, so "big" does not select
        // "bigger". For example ZIP_BENCH_ONLY="mixed,small" gives ",mixed,small,", which contains
        // ",small,".
        return only.empty() || ("," + only + ",").find("," + name + ",") != std::string::npos;
    };
    const fs::path& scratch = setup.scratch;
    if (wanted("mixed")) {
        const std::uint64_t mb = EnvSize("ZIP_BENCH_CORPUS_MB", 200);
        const TreeFigures t = MakeMixedCorpus(scratch / "mixed", mb * 1000000, 1);
        runCase("mixed corpus", scratch / "mixed", t.bytes);
        fs::remove_all(scratch / "mixed");
    }
    if (wanted("big")) {
        const std::uint64_t mb = EnvSize("ZIP_BENCH_MB", 256);
        // This size is in MiB (mb << 20), while the mixed corpus counts decimal megabytes (mb *
        // 1000000).
        const TreeFigures t = MakeBigFile(scratch / "big" / "big.txt", mb << 20);
        runCase("one large text file", scratch / "big", t.bytes);
        fs::remove_all(scratch / "big");
    }
    if (wanted("large")) {
        // Several large entries: each is decoded as one stream, so only entries side by side
        // keep more cores busy.
        const std::uint64_t mb = EnvSize("ZIP_BENCH_LARGE_MB", 32);
        TreeFigures t;
        for (int k = 0; k < 8; ++k) {
            const TreeFigures one =
                MakeBigFile(scratch / "large" / ("large" + std::to_string(k) + ".txt"), mb << 20);
            t.files += one.files;
            t.bytes += one.bytes;
        }
        runCase("eight large text files", scratch / "large", t.bytes);
        fs::remove_all(scratch / "large");
    }
    if (wanted("small")) {
        const std::size_t count = EnvSize("ZIP_BENCH_FILES", 20000);
        const TreeFigures t = MakeSmallFiles(scratch / "small", count, 7);
        runCase(std::to_string(count) + " small files", scratch / "small", t.bytes);
    }
    // Also deletes the small files, which their case leaves in place.
    fs::remove_all(scratch);
    ::getloadavg(load, 3);
    std::printf("load average at the end %.2f\n", load[0]);
}

} // namespace bench
