#pragma once

// Why something failed, as the back-end knows it: what failed and the values
// involved. `words` is an English sentence with holes %1 to %9, the same
// string literal wherever that failure is met, so a front-end can look it up
// and say it in its own language; `values` fill the holes (paths, sizes, the
// system's own words). The command line prints text(); the window looks the
// words up and fills in the same values.
//
// A reason travels inside the outcome of the operation that met it; the
// first reason met is the cause, and keep() never lets a later one (a
// consequence) replace it.
#include <string>
#include <utility>
#include <vector>

namespace varnolt {

struct Reason {
    const char* words = nullptr; // a string literal, or null for no reason
    std::vector<std::string> values;

    Reason() = default;
    Reason(const char* sentence, std::vector<std::string> filling = {})
        : words(sentence), values(std::move(filling)) {}

    [[nodiscard]] bool empty() const { return words == nullptr; }
    // The English sentence with its holes filled, each value once as it is
    // (a value that holds "%2" stays so); empty for no reason.
    [[nodiscard]] std::string text() const;
    // Takes `other` only while this holds no reason: the first is the cause.
    void keep(const Reason& other) {
        if (empty())
            *this = other;
    }
};

// The words of the operating system's reason for `errno_value`, as the
// reasons below fill their last hole: strerror's, or kLinkLoopWords for a
// path whose symbolic links loop.
[[nodiscard]] std::string system_words(const std::string& path, int errno_value);

// `sentence` with %1 the path (a token URI loses its PIN) and %2 the
// system's words: os_reason("cannot open %1: %2", path, errno).
[[nodiscard]] Reason os_reason(const char* sentence, const std::string& path, int errno_value);

} // namespace varnolt
