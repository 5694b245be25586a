// Runs each fuzz target's seed corpus and its saved crash inputs through the
// target's own source, so every test run (normal and sanitizer build) checks
// the target's invariants on them. The targets' entry points are renamed
// fuzz_<name> for this program and listed in fuzz_targets.inc; the test of
// one target is Targets/FuzzReplay.SeedsAndSavedInputsPassTheInvariants/<name>.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define FUZZ_TARGET(name) extern "C" int fuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char* name;
    int (*test_one_input)(const uint8_t* data, size_t size);
};

const FuzzTarget kFuzzTargets[] = {
#define FUZZ_TARGET(name) {#name, fuzz_##name},
#include "fuzz_targets.inc"
#undef FUZZ_TARGET
};

std::vector<std::filesystem::path> files_in(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

size_t replay(const FuzzTarget& target, const std::string& dir) {
    const auto files = files_in(dir);
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        // A failing invariant aborts; the last line names the input.
        std::fprintf(stderr, "input %s\n", path.c_str());
        target.test_one_input(data.data(), data.size());
    }
    return files.size();
}

class FuzzReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, SeedsAndSavedInputsPassTheInvariants) {
    const FuzzTarget& target = GetParam();
    const std::string seeds = std::string(REPLAY_SEEDS) + "/" + target.name;
    const std::string inputs = std::string(REPLAY_INPUTS) + "/" + target.name;
    EXPECT_GT(replay(target, seeds), 0u) << "no seed corpus in " << seeds;
    replay(target, inputs); // crash inputs kept as regression cases, if any
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(kFuzzTargets),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
