// Runs a fuzz target's seed corpus and its saved crash inputs through the
// target's own source, so every test run (normal and sanitizer build) checks
// the target's invariants on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> files_in(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

size_t replay(const std::string& dir) {
    const auto files = files_in(dir);
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        // A failing invariant aborts; the last line names the input.
        std::fprintf(stderr, "input %s\n", path.c_str());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    return files.size();
}

TEST(FuzzReplay, SeedsAndSavedInputsPassTheInvariants) {
    EXPECT_GT(replay(REPLAY_SEEDS), 0u) << "no seed corpus in " << REPLAY_SEEDS;
    replay(REPLAY_INPUTS); // crash inputs kept as regression cases, if any
}

} // namespace
