// What the benchmarks over core counts share (bench_zip_compress, bench_zip_extract): their
// settings from the environment, a scratch folder, and the four trees each case is run on.
// ZIP_BENCH_CORPUS_MB (the mixed corpus, default 200), ZIP_BENCH_MB (one large text file,
// 256 MiB), ZIP_BENCH_LARGE_MB (each of eight large text files, 32 MiB), ZIP_BENCH_FILES
// (small files, 20000), ZIP_BENCH_RUNS (default 3), ZIP_BENCH_CORES (default "1,2,4,8": the
// first n cores from ZIP_BENCH_FIRST_CPU on, default 0), ZIP_BENCH_ONLY (some of
// "mixed,big,large,small"). The scratch folder is made under TMPDIR, or
// /dev/shm when TMPDIR is not set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

std::size_t EnvSize(const char* name, std::size_t fallback);
std::string ReadAll(const std::filesystem::path& path);
// Every file of source stands in copy with the same bytes, and copy holds no other file.
bool SameTree(const std::filesystem::path& source, const std::filesystem::path& copy);
// "0" for one core from first, "0-3" for four.
std::string CoreList(int first, int count);

struct CoreCases {
    int runs = 3;
    int firstCpu = 0;
    std::vector<int> cores;
    std::string self; // this program, which the tools' children are started through
    std::filesystem::path parent;
    std::filesystem::path scratch;
};

// The settings, with a new scratch folder named after prefix; false when none can be made.
bool SetUpCoreCases(const std::string& prefix, CoreCases& setup);

// What the rounds gave each tool: its times, its largest peak RSS (KB), and whether every
// run of it ended well and passed the check.
struct ToolRounds {
    std::vector<double> seconds;
    long maxRssKb = 0;
    bool ok = true;
};

// setup.runs rounds in which each command runs in turn as a fresh child, out emptied before
// each; check (tool, round) looks at what a run that ended well left.
std::vector<ToolRounds> RunRounds(const CoreCases& setup,
                                  const std::vector<std::vector<std::string>>& commands,
                                  const std::filesystem::path& out,
                                  const std::function<bool(std::size_t, int)>& check);

// Prints the heading (what, with the load average), makes each tree that ZIP_BENCH_ONLY wants
// in the scratch folder, runs the case on it (title, folder, bytes) and removes it; then the
// scratch folder, and the load average at the end.
void RunCoreCases(
    const CoreCases& setup, const std::string& what,
    const std::function<void(const std::string& title, const std::filesystem::path& folder,
                             std::uint64_t bytes)>& runCase);

} // namespace bench
