// Installing an update of 1,000 small files (each copied aside and renamed into Resources/,
// under the installation journal) against copying the same files on disk, in the same run;
// the ratio is reported as the counter "ratio_to_plain_copy" of the installation.
#include <benchmark/benchmark.h>

#include "platform/linux/FileUtilsLinux.h"
#include "update/CUpdateManager.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kUpdateBenchFiles = 1000;

// Sets up one temporary directory as the state an installation starts from: files under
// Resources_tmp and a list naming each with its size.
struct UpdateBenchTree
{
    std::string root;
    UpdateBenchTree()
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/lyra-update-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        lyra::FileUtilsLinux::setWritableDirectory(root);
        std::ofstream log(root + "/versionlist_last.xml");
        for (int i = 0; i < kUpdateBenchFiles; ++i) {
            // File 57, for example, becomes d17/f57.txt with 207 bytes (200 + 57 % 50), and its
            // list line repeats that size; the two expressions must stay equal.
            const std::string name = "d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".txt";
            std::filesystem::create_directories(root + "/Resources_tmp/d" + std::to_string(i % 20));
            std::ofstream(root + "/Resources_tmp/" + name) << std::string(200 + i % 50, 'x');
            log << name << " " << 200 + i % 50 << " 7\n";
        }
    }
    ~UpdateBenchTree() { std::filesystem::remove_all(root); }
};

// Built on the first call and shared by both benchmarks, so they work on the same files; removed
// when the program exits normally.
UpdateBenchTree& benchTree()
{
    static UpdateBenchTree tree;
    return tree;
}

// Mean seconds of one plain copy, left here for BM_InstallUpdate. It stays 0 if BM_PlainCopy did
// not run first, so the registration order matters.
double g_plainSeconds = 0;

void BM_PlainCopy(benchmark::State& state)
{
    const std::string root = benchTree().root;
    double total = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(root + "/plain");
        const auto start = std::chrono::steady_clock::now();
        // The iterator yields a directory before its contents, so each target directory exists by
        // the time its files are copied.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/Resources_tmp")) {
            const auto relative = std::filesystem::relative(entry.path(), root + "/Resources_tmp");
            if (entry.is_directory()) {
                std::filesystem::create_directories(root + "/plain/" + relative.string());
            } else {
                std::filesystem::copy_file(entry.path(), root + "/plain/" + relative.string(),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_plainSeconds = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kUpdateBenchFiles);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

void BM_InstallUpdate(benchmark::State& state)
{
    const std::string root = benchTree().root;
    CUpdateManager* manager = CUpdateManager::GetSharedUpdateMan();
    double total = 0;
    for (auto _ : state) {
        // The preparation is kept out of both the framework's time and the separate clock that
        // feeds the ratio.
        state.PauseTiming();
        std::filesystem::remove_all(root + "/Resources");
        manager->ResetForTest();
        manager->GetVersionInfo().m_curVersion = "1.0.2.0.7";
        manager->InitLoadedFilesList();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // The copy runs only if the check succeeds; a failure of either ends the run before any
        // counter is set.
        if (!manager->CheckDownloadedFiles() || !manager->CopyDownloadedFiles()) {
            state.SkipWithError("the installation failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kUpdateBenchFiles);
    // Without a baseline, as when a filter leaves out the plain copy, the counter is omitted
    // rather than divided by zero.
    if (g_plainSeconds > 0) {
        state.counters["ratio_to_plain_copy"] = seconds / g_plainSeconds;
    }
}
BENCHMARK(BM_InstallUpdate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
