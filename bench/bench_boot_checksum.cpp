// Throughput of the 32-bit boot checksum on a 64 MiB buffer, fast path
// against the bit-serial reference. Run: build/bench/bench_boot_checksum
#include "format/boot_checksum.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace varnolt;

namespace {

// Returns the shortest of the rounds, since other work on the machine can only add time. The start
// value of 1e9 seconds is above any real round.
template <typename F> double best_seconds(int rounds, F&& f) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        if (dt.count() < best)
            best = dt.count();
    }
    return best;
}

} // namespace

int main() {
    const size_t size = 64u << 20;
    std::vector<uint8_t> data(size);
    // The fixed seed gives the same bytes on every run, so the printed checksum can be compared
    // between runs.
    std::mt19937 rng(1);
    for (auto& b : data)
        b = uint8_t(rng());

    // Volatile, so the compiler cannot drop the timed calls as unused.
    volatile uint32_t sink = 0;
    const double fast =
        best_seconds(5, [&] { sink = boot_checksum32(data.data(), uint32_t(size), 0xFFFFFFFF); });
    const uint32_t fast_value = sink;
    const size_t ref_size = 8u << 20; // the reference is slow: time 8 MiB of it
    const double ref = best_seconds(1, [&] {
        sink = boot_checksum_bitwise(data.data(), uint32_t(ref_size), 0xFFFFFFFF, kChecksumWidth32);
    });

    // Decimal gigabytes: 67,108,864 bytes in 0.02 s give 3.36 GB/s.
    const double fast_gbs = double(size) / fast / 1e9;
    const double ref_gbs = double(ref_size) / ref / 1e9;
    std::printf("boot_checksum32, 64 MiB: %.3f s, %.2f GB/s (value 0x%08X)\n", fast, fast_gbs,
                fast_value);
    std::printf("bit-serial reference:     %.3f GB/s\n", ref_gbs);
    // A missed target is only printed; the exit code stays 0.
    std::printf("target 2 GB/s: %s\n", fast_gbs >= 2.0 ? "met" : "NOT met");
    return 0;
}
