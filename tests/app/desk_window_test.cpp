// The window on a laptop desk: it fits a 1366x768 screen under a title bar at
// the desktop's default fonts, numbers read as the toolkit reads them, a
// pasted line break costs no settings, save dialogs add the filter's
// extension, and the wait cursor never outlives an operation.
#include "busy_cursor.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "support/image_states.h"
#include "support/window_test_support.h"
#include "validation.h"
#include "verify_report_window.h"
#include "window_start.h"

#include <QAbstractButton>
#include <QScreen>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace varnolt::test;

namespace {
// A 768-pixel screen less a window manager's title bar and panel.
constexpr int kDeskHeight = 730;
} // namespace

// Each test builds its own MainWindow, or a bare parent widget where one dialog or reader is
// enough, because several depend on what is in place before construction: the application font in
// two of them, a saved config.ini in another. The work directory from WorkDirTest receives the
// settings and the files the dialogs choose. Slots with a _data twin run once per row.
class DeskWindowTest : public WorkDirTest {
    Q_OBJECT

  private slots:
    void fitsLaptopScreen_data();
    void fitsLaptopScreen();
    void signedNumbersRead_data();
    void signedNumbersRead();
    void plusSignInFields_data();
    void plusSignInFields();
    void plusSignedByteCount();
    void startHeightFitsScreen();
    void lineBreakCostsNoSettings();
    void saveDialogAddsExtension_data();
    void saveDialogAddsExtension();
    void waitCursorOnlyDuringOperation();
};

void DeskWindowTest::fitsLaptopScreen_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::newRow("DejaVu Sans 9") << "DejaVu Sans" << 9;
    QTest::newRow("DejaVu Sans 10") << "DejaVu Sans" << 10;
}

// Measures from the outside in: first the size hints of the unshown window, then the shown window
// at 800 by 730 with each listed page made current, last the report window opened as its child.
void DeskWindowTest::fitsLaptopScreen() {
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    // The application font is process-wide, so the old one is kept here and put back once the
    // window is gone.
    const QFont previous = QApplication::font();
    QApplication::setFont(QFont(family, pointSize));
    // Built after setFont, so that the layouts compute their hints with the row's font. It sits on
    // the heap so that it can be destroyed before the font is restored.
    auto window = std::make_unique<MainWindow>();

    QVERIFY2(window->minimumSizeHint().height() <= kDeskHeight,
             qPrintable(QString::number(window->minimumSizeHint().height())));
    QVERIFY2(window->sizeHint().height() <= kDeskHeight,
             qPrintable(QString::number(window->sizeHint().height())));
    QVERIFY(window->minimumHeight() <= window->maximumHeight());
    QVERIFY(window->minimumWidth() <= window->maximumWidth());

    // What a window manager gives the window on that screen.
    window->resize(800, kDeskHeight);
    // The height is polled because the window system may apply the resize late. A layout that
    // needs more than 730 pixels would hold the window taller, and the comparison would time out.
    QVERIFY(showActive(*window));
    QTRY_COMPARE(window->height(), kDeskHeight);
    // The lowest widgets of each page, reached by making the page current.
    const struct {
        // Object names of the tab widget and of the widget to look for; page is the index of the
        // tab that holds it.
        const char* tabs;
        int page;
        const char* bottom;
    } pages[] = {
        {"tabWidgetPreHeader", 0, "spisampledelayEdit"},
        {"tabWidgetPreHeader", 0, "outputBtn"},
        {"tabWidgetPreHeader", 1, "snblock8Edit"},
        {"tabWidgetPreHeader", 1, "qspidataEdit"},
        {"tabWidgetPreHeader", 2, "ehseDivEdit"},
        {"tabWidgetPreHeader", 2, "efuseEdit"},
        {"tabWidgetQuadLine", 0, "opimgkeyBrowseBtn"},
        {"tabWidgetQuadLine", 1, "openckeyBrowseBtn"},
        {"tabWidgetQuadLine", 2, "keyhashSelectBtn"},
        {"tabWidgetQuadLine", 3, "verifyaeskeyBrowseBtn"},
        {"tabWidgetQuadLine", 3, "verifyBtn"},
        {"tabWidgetDoubleLine", 1, "burnimageSaveBtn"},
    };
    for (const auto& p : pages) {
        // A widget on a page that is not current reports itself invisible, so the page is switched
        // before the check.
        child<QTabWidget>(window.get(), p.tabs)->setCurrentIndex(p.page);
        // Lets the pending layout of the new page run; otherwise the geometry read below could be
        // that of a page not yet laid out.
        QApplication::processEvents();
        auto* widget = child<QWidget>(window.get(), p.bottom);
        // A widget's own position is relative to its parent, several levels below the window.
        // mapTo brings it into window coordinates, where contains() requires the whole rectangle
        // to lie inside.
        const QRect inWindow(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        QVERIFY2(widget->isVisible() && window->rect().contains(inWindow),
                 qPrintable(QStringLiteral("%1 at %2..%3 of %4")
                                .arg(p.bottom)
                                .arg(inWindow.top())
                                .arg(inWindow.bottom())
                                .arg(window->height())));
        // Not squeezed below its own height by a layout that ran out of room.
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), p.bottom);
    }

    // The report window of a burn image, the longest report: its lists
    // scroll, so it opens within the screen and needs no more than it.
    // The main window's child, gone with it.
    varnolt::VerifyReportWindow& report = *new varnolt::VerifyReportWindow(window.get());
    const QString image = workDir->file(QStringLiteral("burn.bin"));
    {
        // The inner block closes the file at its end, which flushes the bytes before the check
        // below opens the image by its path.
        const varnolt::Bytes burn = burn_image(image_set().signed_then_encrypted, 4096);
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(burn.data()), qint64(burn.size()));
    }
    const QString aesKey = workDir->file(QStringLiteral("aes.bin"));
    {
        QFile file(aesKey);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image_set().aes_key.data()),
                   qint64(image_set().aes_key.size()));
    }
    varnolt::image::FileCheck check;
    // The image is encrypted, so its AES key goes along. Ok is required before the report is
    // measured, so that the sizes are those of a completed check.
    QCOMPARE(varnolt::image::check_image_file(QFile::encodeName(image).constData(), nullptr,
                                              QFile::encodeName(aesKey).constData(), check),
             varnolt::image::FileCheckStatus::Ok);
    // Filled before measuring, since the report's hints depend on what it shows.
    report.showCheck({image, QString(), QString()}, check);
    QVERIFY2(report.minimumSizeHint().height() <= kDeskHeight,
             qPrintable(QString::number(report.minimumSizeHint().height())));
    QVERIFY(report.height() <= kDeskHeight);
    QVERIFY(report.width() <= 1366);
    report.show();
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    // Asked again after exposure, because showing a window can still change its size.
    QVERIFY(report.height() <= kDeskHeight);
    for (const char* bottom : {"saveReportBtn", "saveInspectionBtn", "closeReportBtn"}) {
        auto* widget = child<QWidget>(&report, bottom);
        const QRect inWindow(widget->mapTo(&report, QPoint(0, 0)), widget->size());
        QVERIFY2(widget->isVisible() && report.rect().contains(inWindow), bottom);
    }
    report.close();
    // Takes the report window with it. Only then does the font go back, so no living widget is
    // laid out anew for the old font.
    window.reset();
    QApplication::setFont(previous);
}

void DeskWindowTest::signedNumbersRead_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<uint>("value");
    QTest::newRow("plus decimal") << "+5" << true << 5u;
    QTest::newRow("plus zero") << "+0" << true << 0u;
    // The sign follows the prefix here, and the digits still count as hexadecimal: 1 * 16 + 15 =
    // 31.
    QTest::newRow("hex plus") << "0x+1F" << true << 31u;
    // Refused rows carry 0 as their value, which is what the reader leaves behind when it fails.
    QTest::newRow("plus alone") << "+" << false << 0u;
    QTest::newRow("two plus") << "++5" << false << 0u;
    QTest::newRow("minus") << "-5" << false << 0u;
}

// The toolkit's conversion takes one leading "+"; the field's reader agrees.
void DeskWindowTest::signedNumbersRead() {
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(uint, value);
    QWidget page;
    auto* edit = new QLineEdit(text, &page);
    // 77 is no row's expected value, so the comparison below proves that the reader wrote its
    // result in both cases: the number when it is read, 0 when it is refused.
    uint32_t got = 77;
    ModalAnswerer answerer;
    QCOMPARE(varnolt::checkFieldValue(edit, &got, QStringLiteral("n"), 0xFFFFFFFF), read);
    QCOMPARE(got, read ? uint32_t(value) : 0u);
    // A refusal here is reported through the return value alone, without a box.
    QCOMPARE(answerer.seen().size(), 0);
}

void DeskWindowTest::plusSignInFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    // Fields whose validators let a sign through.
    QTest::newRow("ehse_div") << "ehseDivEdit"
                              << "+5"
                              << "+5";
    QTest::newRow("ehse_div 9") << "ehseDivEdit"
                                << "+9"
                                << "+9";
}

// The editing-finished check keeps a signed value inside the range.
void DeskWindowTest::plusSignInFields() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    MainWindow window;
    auto* edit = child<QLineEdit>(&window, qPrintable(field));
    // validate() takes its text and cursor position by non-const reference, so it gets a copy and
    // the row's text stays as it was.
    int pos = 0;
    QString typed = text;
    // setText does not ask the validator, so this shows separately that a user could finish typing
    // the value.
    QCOMPARE(edit->validator()->validate(typed, pos), QValidator::Acceptable);
    edit->setText(text);
    ModalAnswerer answerer;
    // Setting the text in code does not emit editingFinished, so the signal is raised by hand to
    // run the check behind it.
    QMetaObject::invokeMethod(edit, "editingFinished");
    QCOMPARE(messageTexts(answerer.seen()), QStringList());
    QCOMPARE(edit->text(), kept);
}

// "+5" random bytes are five, not a silent refusal.
void DeskWindowTest::plusSignedByteCount() {
    MainWindow window;
    child<QLineEdit>(&window, "randomCountEdit")->setText(QStringLiteral("+5"));
    ModalAnswerer answerer;
    // Queued before the click, because click() does not return until the modal dialog has been
    // closed.
    answerer.queue(ModalAnswerer::chooseFile(workDir->file(QStringLiteral("r.bin"))));
    child<QAbstractButton>(&window, "randomSaveBtn")->click();
    // QFileInfo gives 0 for a file that does not exist, so a refused count fails here just as a
    // wrong one does.
    QCOMPARE(QFileInfo(workDir->file(QStringLiteral("r.bin"))).size(), qint64(5));
}

// The offscreen screen is 600 pixels tall: the window starts lower than the
// form's 768, inside the screen with room for a title bar, yet never below
// what its pages need.
void DeskWindowTest::startHeightFitsScreen() {
    const QFont previous = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    auto window = std::make_unique<MainWindow>();
    // The form's own height is the starting point; without it the later "lower than 768" would say
    // nothing about fitWindowToScreen.
    QCOMPARE(window->height(), 768);
    varnolt::fitWindowToScreen(*window);
    const int screenHeight = window->screen()->availableGeometry().height();
    // The test means something only on a screen lower than the form.
    QVERIFY(screenHeight < 768);
    const int needed = window->minimumSizeHint().height();
    const int height = window->height();
    // Whatever the checks need is in locals by now. The window goes and the font returns before
    // the last checks, because a failing one leaves the function at once.
    window.reset();
    QApplication::setFont(previous);
    QVERIFY(height < 768);
    QVERIFY(height >= needed);
    // On a 600-pixel screen the window may be at most 580 high. A greater height passes only when
    // it is exactly what the pages need.
    QVERIFY(height <= screenHeight - 20 || height == needed);
}

void DeskWindowTest::lineBreakCostsNoSettings() {
    {
        MainWindow window;
        // One break in the middle and one at the end. Written out as they are, they would break
        // the line the setting takes in config.ini. Both are dropped, so the path comes back as
        // "keys/image.pem".
        child<QLineEdit>(&window, "priKeyPathEdit")->setText(QStringLiteral("keys/\nimage.pem\r"));
        // A second, ordinary setting, to show that the broken path does not take others down with
        // it.
        child<QLineEdit>(&window, "loadaddrEdit")->setText(QStringLiteral("0x1000"));
        window.close();
    }
    QVERIFY(QFile::exists(workDir->file(QStringLiteral("config.ini"))));
    // The first window saved on close and has left its scope, so this one starts from the finished
    // file.
    MainWindow reopened;
    QCOMPARE(child<QLineEdit>(&reopened, "priKeyPathEdit")->text(),
             QStringLiteral("keys/image.pem"));
    QCOMPARE(child<QLineEdit>(&reopened, "loadaddrEdit")->text(), QStringLiteral("0x1000"));
}

void DeskWindowTest::saveDialogAddsExtension_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("bare name") << "二进制文件 (*.bin)"
                               << "burnimage"
                               << "burnimage.bin";
    QTest::newRow("key") << "密钥文件 (*.pem)"
                         << "rotkpub"
                         << "rotkpub.pem";
    QTest::newRow("hash") << "哈希数据文件 (*.hash)"
                          << "rotkpub"
                          << "rotkpub.hash";
    // A name that already has an extension is left alone, even if the filter names a different
    // one.
    QTest::newRow("own extension kept") << "二进制文件 (*.bin)"
                                        << "image.img"
                                        << "image.img";
    // "*" alone offers no extension to add.
    QTest::newRow("filter without extension") << "All (*)"
                                              << "image"
                                              << "image";
    // The dot belongs to the folder. A search through the whole path would take ".2/burnimage" for
    // an extension and leave the name bare.
    QTest::newRow("folder with a dot") << "二进制文件 (*.bin)"
                                       << "fw-1.2/burnimage"
                                       << "fw-1.2/burnimage.bin";
}

void DeskWindowTest::saveDialogAddsExtension() {
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    // Made for each row, though only the last one types a path into it.
    QVERIFY(QDir().mkpath(workDir->file(QStringLiteral("fw-1.2"))));
    QWidget parent;
    ModalAnswerer answerer;
    answerer.queue(ModalAnswerer::chooseFile(workDir->file(typed)));
    const QString path = varnolt::dialogs::chooseOutputFile(&parent, QString(), filter);
    QCOMPARE(path, workDir->file(chosen));
    // One dialog and nothing after it: the added extension raises no further question here.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().acceptMode, QFileDialog::AcceptSave);
}

// A box shown while an operation's wait cursor is up gets the normal
// pointer; the wait cursor comes back after the box and goes with its scope.
void DeskWindowTest::waitCursorOnlyDuringOperation() {
    QWidget parent;
    // A cursor left over from earlier would make the checks below meaningless.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Starts as a shape that neither outcome produces, so a value that was never set cannot pass
    // for the arrow.
    Qt::CursorShape duringBox = Qt::BusyCursor;
    bool boxSeen = false;
    {
        const varnolt::BusyCursor busy;
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        ModalAnswerer answerer;
        answerer.queue([&](QWidget* box) {
            boxSeen = true;
            const QCursor* cursor = QApplication::overrideCursor();
            // No override cursor at all also gives the user the normal pointer, so null counts as
            // the arrow.
            duringBox = cursor ? cursor->shape() : Qt::ArrowCursor;
            // pressOk() returns an answer, which is called here with the box. Without it the box
            // would stay open and showFailure would not return.
            ModalAnswerer::pressOk()(box);
        });
        varnolt::dialogs::showFailure(&parent, QStringLiteral("x"));
        QVERIFY(boxSeen);
        QCOMPARE(duringBox, Qt::ArrowCursor);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

VARNOLT_WINDOW_TEST(DeskWindowTest)
#include "desk_window_test.moc"
