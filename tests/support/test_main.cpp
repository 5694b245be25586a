// The main of each area's test program. The program holds the tests of
// many source files; ctest runs them a group at a time, as
//   <area>_tests --sources=<folder>/<file>.cpp[,<folder>/<file>.cpp...]
// which runs only the tests defined in those files. Without --sources, or
// with a --gtest_filter of one's own, it is a plain GoogleTest program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNOLT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VARNOLT_ASAN 1
#endif
#ifdef VARNOLT_ASAN
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#endif

namespace {

// A sanitizer's report goes to the program's own standard error, also while
// a test catches descriptor 2 (the command line run in-process), where a
// report of a dying program would be lost with what was caught.
void keep_sanitizer_reports_on_stderr() {
#ifdef VARNOLT_ASAN
    const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 100);
    if (fd >= 0)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
#endif
}

const char kSourcesOption[] = "--sources=";

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

bool ends_with_path(const std::string& file, const std::string& tail) {
    return file.size() > tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0 &&
           file[file.size() - tail.size() - 1] == '/';
}

// A filter naming every test defined in one of `sources`; empty when none is.
std::string filter_for_sources(const std::vector<std::string>& sources) {
    std::string filter;
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& test = *suite.GetTestInfo(t);
            for (const std::string& source : sources) {
                if (!ends_with_path(test.file(), source))
                    continue;
                if (!filter.empty())
                    filter += ':';
                filter += std::string(test.test_suite_name()) + '.' + test.name();
                break;
            }
        }
    }
    return filter;
}

} // namespace

int main(int argc, char** argv) {
    keep_sanitizer_reports_on_stderr();
    testing::InitGoogleTest(&argc, argv);

    std::string sources_text;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kSourcesOption, sizeof kSourcesOption - 1) == 0) {
            sources_text = argv[i] + sizeof kSourcesOption - 1;
            sources = split_commas(sources_text);
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    // A filter given on the command line wins; a death test's child process
    // is started with one and must run only its own test.
    if (!sources.empty() && testing::GTEST_FLAG(filter) == "*") {
        const std::string filter = filter_for_sources(sources);
        if (filter.empty()) {
            std::fprintf(stderr, "no tests defined in %s\n", sources_text.c_str());
            return 2;
        }
        testing::GTEST_FLAG(filter) = filter;
    }
    return RUN_ALL_TESTS();
}
