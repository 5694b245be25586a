// The main of the window test program: runs the Qt Test classes named on its
// command line, each as QTEST_MAIN would run it alone,
//   window_tests ClassName... [Qt Test options and test functions]
// and with no class named lists them.
#include "support/window_test_support.h"

#include <QApplication>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace varnolt::test {

namespace {

std::map<std::string, WindowTestFactory>& windowTests() {
    static std::map<std::string, WindowTestFactory> tests;
    return tests;
}

} // namespace

bool registerWindowTest(const char* className, WindowTestFactory make) {
    windowTests().emplace(className, std::move(make));
    return true;
}

} // namespace varnolt::test

int main(int argc, char** argv) {
    using varnolt::test::windowTests;

    // As QTEST_MAIN: the application takes its own options first.
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    // The classes first, then what Qt Test takes.
    std::vector<std::string> classes;
    std::vector<char*> qtestArgs = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (qtestArgs.size() == 1 && windowTests().count(argv[i]))
            classes.push_back(argv[i]);
        else
            qtestArgs.push_back(argv[i]);
    }
    if (classes.empty()) {
        std::fprintf(stderr, "usage: %s ClassName... [Qt Test options]\nclasses:\n", argv[0]);
        for (const auto& entry : windowTests())
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }

    int failed = 0;
    for (const std::string& name : classes) {
        const std::unique_ptr<QObject> test = windowTests().at(name)();
        failed += QTest::qExec(test.get(), int(qtestArgs.size()), qtestArgs.data());
    }
    return failed;
}
