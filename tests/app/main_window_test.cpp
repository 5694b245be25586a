// The window as it opens: title, tabs, size rules, keyboard order, dropped
// text, one slot run per click, and what its message boxes show.
#include "dialogs.h"
#include "mainwindow.h"
#include "support/window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace varnolt::test;

// Checks `window`, the MainWindow held by the base fixture, looking its widgets up by object name
// through child(). Two tests build the window anew, because what they check depends on how it is
// constructed. Qt Test calls a slot ending in _data first and then runs its namesake once per row.
// The names given to QFETCH must therefore match the columns declared there.
class MainWindowTest : public WindowTest {
    Q_OBJECT

  private slots:
    void everySlotFindsItsSignal();
    void opensOnFirstTabs();
    void ampersandTabHasNoMnemonic();
    void sizeRules();
    void tabKeyFollowsCreationOrder_data();
    void tabKeyFollowsCreationOrder();
    void droppedTextRefusedByNumericFields_data();
    void droppedTextRefusedByNumericFields();
    void oneClickRunsItsSlotOnce();
    void closingEndsTheWindow();
    void boxesShowNoPinAndNoControl_data();
    void boxesShowNoPinAndNoControl();
};

namespace {
// File-level state, because qInstallMessageHandler takes a plain function pointer that cannot
// carry a list of its own.
QStringList capturedMessages;
// Stores the text whatever its type. While this handler is installed, messages are not passed on
// to the one it replaced.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    capturedMessages << message;
}
} // namespace

void MainWindowTest::everySlotFindsItsSignal() {
    // A slot whose name matches no child widget's signal stays unconnected;
    // Qt says so while the form connects the slots by name.
    capturedMessages.clear();
    // The call returns the handler it replaces, which is needed to put it back.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    // The slots are connected during construction, so the handler has to be in place before this
    // line. A window held until now is destroyed only after the new one is built.
    window = std::make_unique<MainWindow>();
    // Restored before the check: a failing QCOMPARE returns from the function at once, and the
    // capture would then stay on for the tests that follow.
    qInstallMessageHandler(previous);
    // Keeps only the messages that contain this word, so other output from building the window
    // does not fail the test. On failure the comparison shows the offending message.
    QCOMPARE(capturedMessages.filter(QStringLiteral("connectSlotsByName")), QStringList());
}

void MainWindowTest::opensOnFirstTabs() {
    QCOMPARE(window->windowTitle(), QStringLiteral("Varnolt TK520 V2.1.1"));
    // Titles per tab widget in page order, as raw tabText. That is why the last one is written
    // with both ampersands.
    const struct {
        const char* tabWidget;
        QStringList titles;
    } expected[] = {
        {"tabWidgetSingleLine", {"genrandom", "genrsakey", "genimgkpriv", "genaeskey"}},
        {"tabWidgetDoubleLine", {"gencert", "genburnimage"}},
        {"tabWidgetQuadLine", {"encimage", "signimage", "genrotkpub", "校验"}},
        {"tabWidgetPreHeader", {"preheader", "SPI Config", "EMMC && PLL Config"}},
    };
    for (const auto& e : expected) {
        auto* tabs = child<QTabWidget>(window.get(), e.tabWidget);
        // Collecting the titles first lets one comparison catch a wrong count, a wrong name and a
        // wrong order.
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, e.titles);
        QCOMPARE(tabs->currentIndex(), 0);
    }
}

void MainWindowTest::ampersandTabHasNoMnemonic() {
    // A doubled ampersand shows one "&" and makes no Alt shortcut.
    auto* tabs = child<QTabWidget>(window.get(), "tabWidgetPreHeader");
    // mnemonic() gives an empty sequence when the text holds no single "&" before a character.
    // "E&xit", for example, would give Alt+X.
    QCOMPARE(QKeySequence::mnemonic(tabs->tabText(2)), QKeySequence());
    // Without this, the check above would also pass for a title that has no ampersand at all.
    QVERIFY(tabs->tabText(2).contains(QLatin1String("&&")));
}

void MainWindowTest::sizeRules() {
    // The pages need less than 768 pixels in a small font; the default font
    // of the offscreen platform is larger than a desktop's.
    window.reset();
    // Kept for the end of the test, since the application font is shared by the whole process.
    const QFont previous = QApplication::font();
    QFont small = previous;
    small.setPixelSize(9);
    // Has to come before the window is built, so that its layouts are measured with the small font
    // from the start.
    QApplication::setFont(small);
    window = std::make_unique<MainWindow>();
    QVERIFY(showActive(*window));

    QCOMPARE(window->size(), QSize(800, 768));
    // Both sides are corrected: 600 is raised to the least width 800, and 900 is cut to 768.
    window->resize(600, 900); // neither narrower nor taller
    // Polls rather than compares once, because a resize of a shown window may settle only after
    // events are processed.
    QTRY_COMPARE(window->size(), QSize(800, 768));
    window->resize(1100, 768); // wider is fine
    QTRY_COMPARE(window->size(), QSize(1100, 768));

    // The window goes first, so the larger font is not applied to a living layout. `window` is
    // null when the test ends.
    window.reset();
    QApplication::setFont(previous);
}

// Each row names a page by tab widget and index, then the widgets Tab should reach there. The
// first name is the one the test focuses itself.
void MainWindowTest::tabKeyFollowsCreationOrder_data() {
    QTest::addColumn<QString>("tabWidget");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order");

    // The save button comes before both browse buttons, so the order is not simply top to bottom
    // by kind of widget.
    QTest::newRow("gencert") << "tabWidgetDoubleLine" << 0
                             << QStringList{"rootkeyEdit", "cidCombo",         "imagekeyEdit",
                                            "certSaveBtn", "rootkeyBrowseBtn", "imagekeyBrowseBtn"};
    // The page size fields start disabled and are skipped.
    QTest::newRow("genburnimage") << "tabWidgetDoubleLine" << 1
                                  << QStringList{"burnimageBrowseBtn", "imagefileEdit",
                                                 "flasherasesizeEdit", "spinandCheck",
                                                 "burnimageSaveBtn"};
    QTest::newRow("encimage") << "tabWidgetQuadLine" << 0
                              << QStringList{
                                     "enckeyEdit",      "filetoencEdit",      "ivfileEdit",
                                     "opimgkeyEdit",    "encSaveBtn",         "enckeyBrowseBtn",
                                     "ivfileBrowseBtn", "filetoencBrowseBtn", "opimgkeyBrowseBtn"};
    // Here the save button is the second stop, ahead of three of the edits.
    QTest::newRow("signimage") << "tabWidgetQuadLine" << 1
                               << QStringList{"filetosignEdit",      "signSaveBtn",
                                              "signimgkeyEdit",      "certkeyEdit",
                                              "openckeyEdit",        "certkeyBrowseBtn",
                                              "signimgkeyBrowseBtn", "filetosignBrowseBtn",
                                              "openckeyBrowseBtn"};
    QTest::newRow("genrotkpub") << "tabWidgetQuadLine" << 2
                                << QStringList{"outputkeyhashEdit",   "rootprikeyEdit",
                                               "rotkpubGenBtn",       "outputpubkeyEdit",
                                               "rootprikeyBrowseBtn", "pubkeySelectBtn",
                                               "keyhashSelectBtn"};
    // With storage "None" the SPI fields are disabled and skipped.
    QTest::newRow("preheader") << "tabWidgetPreHeader" << 0
                               << QStringList{"filepathEdit", "selectfileBtn", "qspiCheck",
                                              "crcCheck",     "storageCombo",  "loadaddrEdit",
                                              "outputBtn"};
    // The eMMC group starts disabled; the PLL fields follow in creation order.
    QTest::newRow("pll") << "tabWidgetPreHeader" << 2
                         << QStringList{"busregEdit",  "pllondelayEdit", "cpuregEdit",
                                        "ahbregEdit",  "ehseSrcEdit",    "plloffdelayEdit",
                                        "ehseDivEdit", "efuseEdit"};
}

void MainWindowTest::tabKeyFollowsCreationOrder() {
    QFETCH(QString, tabWidget);
    QFETCH(int, page);
    QFETCH(QStringList, order);

    // Only widgets on the visible page can take the focus, so the page is chosen before the window
    // is shown.
    child<QTabWidget>(window.get(), qPrintable(tabWidget))->setCurrentIndex(page);
    QVERIFY(showActive(*window));
    auto* first = child<QWidget>(window.get(), qPrintable(order.first()));
    first->setFocus(Qt::TabFocusReason);
    // Waits, because the focus arrives only once the window is active.
    QTRY_COMPARE(QApplication::focusWidget(), first);

    QStringList visited{QApplication::focusWidget()->objectName()};
    // Starts at 1 because the first widget is already focused: the six names of "gencert" take
    // five presses. Where Tab leads after the last name is not checked.
    for (int i = 1; i < order.size(); ++i) {
        // The key goes to whichever widget has the focus now, not to the expected one. A wrong
        // stop is recorded and the walk goes on, so the final comparison shows the whole route.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order);
}

// Rows pair a field with whether it takes dropped text. The setting belongs to the single field:
// "spisampledelayEdit" refuses while "sampledelayEdit" accepts.
void MainWindowTest::droppedTextRefusedByNumericFields_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("accepts");

    for (const char* name :
         {"loadaddrEdit", "spiclkEdit", "spieraseEdit", "spisampledelayEdit", "rstaEdit",
          "wstaEdit", "snfregEdit", "qebitEdit", "qriEdit", "qinsEdit", "qspiaddrEdit",
          "dummycycleEdit", "qspidataEdit", "snblock1Edit", "snblock8Edit", "emmclkEdit",
          "drvdelayEdit", "emmcbusEdit"})
        QTest::newRow(name) << name << false;
    for (const char* name : {"filetoencEdit", "priKeyPathEdit", "filepathEdit", "sampledelayEdit",
                             "ahbregEdit", "randomCountEdit"})
        QTest::newRow(name) << name << true;
}

void MainWindowTest::droppedTextRefusedByNumericFields() {
    QFETCH(QString, edit);
    QFETCH(bool, accepts);

    // Make every group usable, so only the field's own setting decides.
    for (QWidget* w : window->findChildren<QWidget*>())
        w->setEnabled(true);
    auto* target = child<QLineEdit>(window.get(), qPrintable(edit));
    // Emptied so that an accepted drop leaves exactly "123" and not a mix with the default text.
    target->clear();

    // The events hold only a pointer to this object. It can live on the stack because sendEvent
    // returns after the event has been handled.
    QMimeData mime;
    mime.setText(QStringLiteral("123"));
    const QPoint pos = target->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QCOMPARE(enter.isAccepted(), accepts);
    // Qt delivers a drop only to a widget that accepted the drag, so a refusing field gets no drop
    // event here either.
    if (accepts) {
        QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QCOMPARE(target->text(), QStringLiteral("123"));
    }
}

void MainWindowTest::oneClickRunsItsSlotOnce() {
    // Each click opens exactly one dialog: the slot is connected once.
    ModalAnswerer answerer;
    for (const char* button : {"imgkpriBrowseBtn", "pubkeySelectBtn", "selectfileBtn"}) {
        // Drops the dialogs of the previous button, so the count below belongs to this one alone.
        answerer.clear();
        // click() runs the connected slots before it returns, and the answerer closes the dialog
        // they open. The list is complete on the next line, where a doubled connection would show
        // as 2.
        child<QPushButton>(window.get(), button)->click();
        QCOMPARE(answerer.seen().size(), 1);
    }
}

void MainWindowTest::closingEndsTheWindow() {
    // Even when the settings file cannot be written, the window closes.
    QVERIFY(QDir().mkdir(workDir->file(QStringLiteral("config.ini"))));
    // A directory now occupies the name config.ini, so opening it as a file for writing fails.
    QVERIFY(showActive(*window));
    // close() returns false when the close event is ignored, as it would be if the failed write
    // kept the window open.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
}

void MainWindowTest::boxesShowNoPinAndNoControl_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Ordinary text has to pass through unchanged.
    QTest::newRow("a fixed text") << QStringLiteral("操作成功完成，已输出加密镜像文件!")
                                  << QStringLiteral("操作成功完成，已输出加密镜像文件!");
    // p11-kit would read the PIN to the end: the words after it go too.
    QTest::newRow("a URI's PIN") << QStringLiteral(
                                        "打开 pkcs11:token=t;object=k;pin-value=13579 失败")
                                 << QStringLiteral("打开 pkcs11:token=t;object=k");
    // The quote inside the PIN does not end it. Everything from "pin-value=" to the next semicolon
    // goes, and the attribute after it and the closing quote stay.
    QTest::newRow("a URI's PIN and a quote")
        << QStringLiteral("打开 \"pkcs11:token=t;pin-value=13\"579;object=k\"")
        << QStringLiteral("打开 \"pkcs11:token=t;object=k\"");
    QTest::newRow("controls") << QStringLiteral("a\x1b[2J\u009bb\r")
                              << QStringLiteral("a\\x1b[2J\\u009bb\\x0d");
}

// Every box goes through the dialogs, which show its text made safe.
void MainWindowTest::boxesShowNoPinAndNoControl() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // Must exist before the first box opens, since it is what answers the box and lets the call
    // return.
    ModalAnswerer answerer;
    varnolt::dialogs::showSuccess(window.get(), text);
    varnolt::dialogs::showFailure(window.get(), text);
    varnolt::dialogs::showInputWarning(window.get(), text);
    // One text per box in the order shown, so a box that skipped the cleaning is found by its
    // place. The extra parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    QCOMPARE(messageTexts(answerer.seen()), (QStringList{shown, shown, shown}));
}

VARNOLT_WINDOW_TEST(MainWindowTest)
#include "main_window_test.moc"
