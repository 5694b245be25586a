#include "window_start.h"

#include "mainwindow.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The resource is compiled into a static library: nothing else refers to it,
// so the linker would drop it without this call.
static void initIconResource() {
    Q_INIT_RESOURCE(varnolt_icons);
}

static void initTranslationResource() {
    Q_INIT_RESOURCE(varnolt_translations);
}

namespace varnolt {

const char* const kNoDisplayMessage =
    "varnolt: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
    "for headless use, run varnolt-cli";

namespace {
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}
} // namespace

bool displayAvailable(int argc, char* argv[]) {
    // A chosen platform (offscreen, vnc, eglfs) needs no display of its own.
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"))
        return true;
    // The toolkit takes "-platform NAME" and "--platform NAME".
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

void installApplicationIcon() {
    initIconResource();
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/varnolt-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

bool installTranslation() {
    const QStringList languages = QLocale::system().uiLanguages();
    const QLocale first(languages.value(0, QStringLiteral("C")));
    if (first.language() == QLocale::C || first.language() == QLocale::Chinese)
        return false;
    initTranslationResource();
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/translations/varnolt_en.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void fitWindowToScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        return;
    // The frame is unknown until the window manager has drawn it: allow a
    // title bar and a border of the style's size.
    const int frame = window.style()->pixelMetric(QStyle::PM_TitleBarHeight) +
                      2 * window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
    const int room = screen->availableGeometry().height() - frame;
    if (window.height() > room)
        window.resize(window.width(), std::max(room, window.minimumSizeHint().height()));
}

int runWindowProgram(int argc, char* argv[]) {
    if (!displayAvailable(argc, argv)) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 1;
    }
    // Icons may bring pixmaps for the screen's pixel ratio; the window itself
    // is not scaled.
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    installApplicationIcon();
    installTranslation();
    MainWindow window;
    fitWindowToScreen(window);
    window.show();
    return app.exec();
}

} // namespace varnolt
