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

using namespace varnolt::test;

namespace {

// What the running window showed, recorded from inside its event loop.
struct Seen {
    bool started = false;
    bool appIconNull = true;
    QList<QSize> windowIconSizes;
} seen;

// Runs in every QApplication's constructor: once the event loop turns, note
// what the window shows and close it as the user would.
void closeOnceShown() {
    QTimer::singleShot(0, [] {
        seen.started = true;
        seen.appIconNull = QApplication::windowIcon().isNull();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<MainWindow*>(w))
                seen.windowIconSizes = w->windowIcon().availableSizes();
        QApplication::closeAllWindows();
    });
}
Q_COREAPP_STARTUP_FUNCTION(closeOnceShown)

// Sets (or, for nullptr, removes) one environment variable for a scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

struct Env {
    const char* display;
    const char* wayland;
    const char* platform;
};

struct Scoped {
    explicit Scoped(const Env& e)
        : display("DISPLAY", e.display), wayland("WAYLAND_DISPLAY", e.wayland),
          platform("QT_QPA_PLATFORM", e.platform) {}
    ScopedEnv display, wayland, platform;
};

TEST(WindowStart, DisplayFromTheEnvironment) {
    const struct {
        Env env;
        bool available;
    } rows[] = {
        {{nullptr, nullptr, nullptr}, false},
        {{"", "", ""}, false},
        {{":0", nullptr, nullptr}, true},
        {{nullptr, "wayland-0", nullptr}, true},
        {{nullptr, nullptr, "offscreen"}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string("DISPLAY=") + (r.env.display ? r.env.display : "(unset)") +
                     " WAYLAND_DISPLAY=" + (r.env.wayland ? r.env.wayland : "(unset)") +
                     " QT_QPA_PLATFORM=" + (r.env.platform ? r.env.platform : "(unset)"));
        const Scoped scoped(r.env);
        EXPECT_EQ(varnolt::displayAvailable(), r.available);
    }
}

TEST(WindowStart, RunsOnlyWithADisplayOrAChosenPlatform) {
    const struct {
        const char* name;
        Env env;
        int status;
        bool started;
    } rows[] = {
        {"no display", {nullptr, nullptr, nullptr}, 1, false},
        {"empty display names", {"", "", nullptr}, 1, false},
        {"offscreen chosen", {nullptr, nullptr, "offscreen"}, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir work;
        char previous[4096];
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(::chdir(work.path().c_str()), 0);
        const Scoped scoped(r.env);
        seen = Seen{};
        char program[] = "varnolt";
        char* argv[] = {program, nullptr};

        ::testing::internal::CaptureStderr();
        const int status = varnolt::runWindowProgram(1, argv);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(::chdir(previous), 0);

        EXPECT_EQ(status, r.status);
        EXPECT_EQ(seen.started, r.started);
        // Closing the window saves its fields: only a started window does.
        EXPECT_EQ(file_exists(work.file("config.ini")), r.started);
        if (!r.started) {
            EXPECT_EQ(err, std::string(varnolt::kNoDisplayMessage) + "\n");
            continue;
        }
        EXPECT_FALSE(seen.appIconNull);
        for (const int size : {16, 32, 48, 64, 128, 256})
            EXPECT_TRUE(seen.windowIconSizes.contains(QSize(size, size))) << size;
    }
}

} // namespace
