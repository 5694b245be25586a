// Builds the real main window as the program starts it (icon, and the English
// texts outside a Chinese or C locale) and saves one picture per page: each
// tab widget switched to each of its tabs, plus the pre-header pages with
// every storage group enabled, and the report window of the verify page for
// a burn image that boots and for one that does not, and the box of a check
// that waits. Each picture is the window as the screen shows
// it, the window manager's frame and title bar included. Pictures go to the
// directory named on the command line.
#include "background_task.h"
#include "mainwindow.h"
#include "ui_text.h"
#include "validation.h"
#include "verify_report_window.h"
#include "window_start.h"

#include "common/cancel_signal.h"
#include "common/file_io.h"
#include "image/verify_report.h"
#include "media/burn_image.h"
#include "media/preheader.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

bool save(QWidget* window, const QString& dir, const QString& name) {
    QTest::qWait(150); // the window manager's frame repaints too
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    // The screen's pixels: what lies outside the screen is not in the picture.
    const QRect frame = window->frameGeometry().intersected(window->screen()->geometry());
    const QPixmap shot =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!shot.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    varnolt::installApplicationIcon();
    varnolt::installTranslation();
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);

    MainWindow window;
    varnolt::fitWindowToScreen(window);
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

    // The report window beside the main window: a burn image of a plain
    // image, then the same with a changed header byte.
    QTemporaryDir scratch;
    varnolt::Bytes program(3000);
    for (size_t i = 0; i < program.size(); ++i)
        program[i] = uint8_t(i * 37 + 11);
    varnolt::Bytes plain;
    const std::string imagePath = scratch.filePath(QStringLiteral("image.bin")).toStdString();
    const std::string burnPath = scratch.filePath(QStringLiteral("burnimage.bin")).toStdString();
    ok &= varnolt::media::build_preheader_image(varnolt::format::BootConfig(), program.data(),
                                                program.size(),
                                                plain) == varnolt::media::PreheaderStatus::Ok &&
          varnolt::write_file(imagePath, plain.data(), plain.size()) == varnolt::WriteStatus::Ok &&
          varnolt::media::genburnimage(imagePath.c_str(), 4096, burnPath.c_str(), 0xFFFFFFFF,
                                       0xFFFFFFFF) == 0;
    auto* report = new varnolt::VerifyReportWindow(&window);
    const auto showReport = [&](const std::string& path, const QString& name) {
        varnolt::image::FileCheck check;
        if (varnolt::image::check_image_file(path.c_str(), nullptr, nullptr, check) !=
            varnolt::image::FileCheckStatus::Ok)
            return false;
        report->showCheck({QString::fromStdString(path), QString(), QString()}, check);
        report->show();
        report->activateWindow();
        return QTest::qWaitForWindowExposed(report) && save(report, dir, name);
    };
    ok &= showReport(burnPath, QStringLiteral("report-boots"));
    plain[100] ^= 0x10;
    ok &= varnolt::write_file(imagePath, plain.data(), plain.size()) == varnolt::WriteStatus::Ok;
    ok &= showReport(imagePath, QStringLiteral("report-does-not-boot"));
    report->close();

    // The box of a check that waits (on a FIFO whose writer never writes),
    // then its Cancel button.
    QTimer::singleShot(800, [&] {
        if (auto* box = window.findChild<QDialog*>(QStringLiteral("backgroundTaskDialog"))) {
            ok &= save(box, dir, QStringLiteral("check-waiting"));
            if (auto* cancel = box->findChild<QPushButton*>(QStringLiteral("cancelTaskBtn")))
                cancel->click();
        } else {
            ok = false;
        }
    });
    varnolt::runInBackground(
        &window, varnolt::uiText("正在检查镜像: %1").arg(QStringLiteral("/tmp/image.fifo")),
        [](const varnolt::CancelSignal& cancel) {
            while (cancel.pause(1000)) {
            }
        });

    // Widened window: which fields take the spare width.
    window.resize(1100, window.height());
    preHeader->setCurrentIndex(0);
    ok &= save(&window, dir, QStringLiteral("wide"));
    return ok ? 0 : 1;
}
