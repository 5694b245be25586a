// Builds the real main window and saves one picture per page: each tab widget
// switched to each of its tabs, plus the pre-header pages with every storage
// group enabled. Pictures go to the directory named on the command line.
#include "mainwindow.h"
#include "validation.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

bool save(QWidget* window, const QString& dir, const QString& name) {
    QApplication::processEvents();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);

    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    bool ok = true;
    const char* const tabWidgets[] = {"tabWidgetSingleLine", "tabWidgetDoubleLine",
                                      "tabWidgetQuadLine", "tabWidgetPreHeader"};
    for (const char* name : tabWidgets) {
        auto* tabs = window.findChild<QTabWidget*>(QLatin1String(name));
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            ok &= save(&window, dir, QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(i));
        }
        tabs->setCurrentIndex(0);
    }

    // Every pre-header group usable: spi nand with QSPI, then emmc.
    auto* preHeader = window.findChild<QTabWidget*>(QStringLiteral("tabWidgetPreHeader"));
    auto* storage = window.findChild<QComboBox*>(QStringLiteral("storageCombo"));
    window.findChild<QCheckBox*>(QStringLiteral("qspiCheck"))->setChecked(true);
    window.findChild<QCheckBox*>(QStringLiteral("spinandCheck"))->setChecked(true);
    storage->setCurrentIndex(3);
    for (int i = 0; i < 2; ++i) {
        preHeader->setCurrentIndex(i);
        ok &= save(&window, dir, QStringLiteral("enabled-spinand-%1").arg(i));
    }
    storage->setCurrentIndex(1);
    preHeader->setCurrentIndex(2);
    ok &= save(&window, dir, QStringLiteral("enabled-emmc-2"));

    // A warning box over its group box: the Chinese text and the single button.
    auto* emmcClock = window.findChild<QLineEdit*>(QStringLiteral("emmclkEdit"));
    emmcClock->clear();
    QTimer::singleShot(300, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ok &= save(box, dir, QStringLiteral("warning-box"));
            box->close();
        }
    });
    uint32_t value = 0;
    varnolt::checkFieldValue(emmcClock, &value, QStringLiteral("emmc clk freq"), 0xFFFFFFFF);

    // Widened window: which fields take the spare width.
    window.resize(1100, 768);
    preHeader->setCurrentIndex(0);
    ok &= save(&window, dir, QStringLiteral("wide"));
    return ok ? 0 : 1;
}
