// The window program's start as main runs it: refused in one line without a
// display, started (with its icon) on a platform the user chose.
#include "mainwindow.h"
#include "window_start.h"

#include "support/test_support.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace varnolt::test;

namespace {

// What the running window showed, recorded from inside its event loop.
struct Seen {
    bool started = false;
    // Starts as true so that a run whose event loop did not turn cannot pass the icon check by
    // accident.
    bool appIconNull = true;
    QList<QSize> windowIconSizes;
} seen;

// Runs in every QApplication's constructor: once the event loop turns, note
// what the window shows and close it as the user would.
void closeOnceShown() {
    // The zero timeout defers the work until the event loop runs. Inside the QApplication
    // constructor no widget can exist yet, so looking for the window there would find nothing.
    QTimer::singleShot(0, [] {
        seen.started = true;
        seen.appIconNull = QApplication::windowIcon().isNull();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<MainWindow*>(w))
                seen.windowIconSizes = w->windowIcon().availableSizes();
        // By Qt's default the event loop ends when the last window has closed, which is what lets
        // runWindowProgram return to the test.
        QApplication::closeAllWindows();
    });
}
// The registration takes place during static initialisation, so the hook is already there when a
// test body calls runWindowProgram.
Q_COREAPP_STARTUP_FUNCTION(closeOnceShown)

struct Env {
    // A null pointer stands for an unset variable and "" for one that is set but empty. The rows
    // use both, and an empty display name must count as no display.
    const char* display;
    const char* wayland;
    const char* platform;
};

struct Scoped {
    explicit Scoped(const Env& e)
        : display("DISPLAY", e.display), wayland("WAYLAND_DISPLAY", e.wayland),
          platform("QT_QPA_PLATFORM", e.platform) {}
    // As members the three guards live as long as the Scoped object, which is one pass of a row
    // loop.
    ScopedEnv display, wayland, platform;
};

// argv as main gets it, from a list of words.
struct Args {
    explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
        // The pointers are taken after the words have been moved into words_, because they point
        // into those strings. Changing words_ later, or copying an Args, would leave argv_
        // pointing at the wrong storage.
        for (auto& w : words_)
            argv_.push_back(w.data());
        argv_.push_back(nullptr);
    }
    // Leaves out the closing null pointer: "varnolt -platform offscreen" gives four entries in
    // argv_ and an argc of 3.
    int argc() const { return int(argv_.size()) - 1; }
    char** argv() { return argv_.data(); }

  private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
};

TEST(WindowStart, DisplayFromTheEnvironmentOrThePlatformOption) {
    const struct {
        Env env;
        std::vector<std::string> args;
        bool available;
    } rows[] = {
        {{nullptr, nullptr, nullptr}, {"varnolt"}, false},
        {{"", "", ""}, {"varnolt"}, false},
        {{":0", nullptr, nullptr}, {"varnolt"}, true},
        {{nullptr, "wayland-0", nullptr}, {"varnolt"}, true},
        {{nullptr, nullptr, "offscreen"}, {"varnolt"}, true},
        {{nullptr, nullptr, nullptr}, {"varnolt", "-platform", "offscreen"}, true},
        {{nullptr, nullptr, nullptr}, {"varnolt", "--platform", "offscreen"}, true},
        // The option without its name chooses nothing.
        {{nullptr, nullptr, nullptr}, {"varnolt", "-platform"}, false},
        {{nullptr, nullptr, nullptr}, {"varnolt", "offscreen"}, false},
    };
    for (const auto& r : rows) {
        // A std::string must not be built from a null pointer, so unset variables are replaced by
        // a text first.
        std::string trace = std::string("DISPLAY=") + (r.env.display ? r.env.display : "(unset)") +
                            " WAYLAND_DISPLAY=" + (r.env.wayland ? r.env.wayland : "(unset)") +
                            " QT_QPA_PLATFORM=" + (r.env.platform ? r.env.platform : "(unset)");
        for (const auto& a : r.args)
            trace += " " + a;
        SCOPED_TRACE(trace);
        const Scoped scoped(r.env);
        Args args(r.args);
        EXPECT_EQ(varnolt::displayAvailable(args.argc(), args.argv()), r.available);
    }
}

TEST(WindowStart, RunsOnlyWithADisplayOrAChosenPlatform) {
    const struct {
        const char* name;
        Env env;
        std::vector<std::string> args;
        int status;
        bool started;
    } rows[] = {
        {"no display", {nullptr, nullptr, nullptr}, {"varnolt"}, 1, false},
        {"empty display names", {"", "", nullptr}, {"varnolt"}, 1, false},
        {"offscreen chosen", {nullptr, nullptr, "offscreen"}, {"varnolt"}, 0, true},
        {"-platform offscreen",
         {nullptr, nullptr, nullptr},
         {"varnolt", "-platform", "offscreen"},
         0,
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir work;
        char previous[4096];
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        // The row runs inside its own empty directory, so a config.ini found there afterwards can
        // only come from this row.
        ASSERT_EQ(::chdir(work.path().c_str()), 0);
        const Scoped scoped(r.env);
        // The record is global and would otherwise still hold what the previous row's window
        // showed.
        seen = Seen{};
        Args args(r.args);

        ::testing::internal::CaptureStderr();
        const int status = varnolt::runWindowProgram(args.argc(), args.argv());
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Comes before the checks because refused rows leave the pass early with continue, and the
        // next row must not start in a directory that belongs to this one.
        ASSERT_EQ(::chdir(previous), 0);

        EXPECT_EQ(status, r.status);
        EXPECT_EQ(seen.started, r.started);
        // Closing the window saves its fields: only a started window does.
        EXPECT_EQ(file_exists(work.file("config.ini")), r.started);
        if (!r.started) {
            // Compares the whole text, so a second line, or a message from Qt itself, would fail
            // the row.
            EXPECT_EQ(err, std::string(varnolt::kNoDisplayMessage) + "\n");
            continue;
        }
        EXPECT_FALSE(seen.appIconNull);
        for (const int size : {16, 32, 48, 64, 128, 256})
            EXPECT_TRUE(seen.windowIconSizes.contains(QSize(size, size))) << size;
    }
}

} // namespace
