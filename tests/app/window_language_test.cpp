// The window's language follows the system's UI language: English texts
// outside a Chinese or C locale, the window's own texts otherwise. Run once
// per locale; VARNOLT_EXPECT_TEXTS says which texts that locale must show.
#include "mainwindow.h"
#include "support/image_states.h"
#include "support/window_test_support.h"
#include "verify_report_window.h"
#include "window_start.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace varnolt::test;

// Checks the texts a running main window shows against a Chinese and an English wording, one of
// which applies to the whole run. The choice is made once in initTestCase and kept in english,
// which the later tests read directly or through pick. Some tests read widget properties, singly
// or in a sweep over the widget tree, while others provoke a dialog and inspect what ModalAnswerer
// recorded. They work on the inherited window and workDir, and settingsWarning replaces that
// window with a new one.
class WindowLanguageTest : public WindowTest {
    Q_OBJECT

  private slots:
    // Qt Test runs this before the other slots and skips them if it fails. An unset variable reads
    // as empty, so the run then expects Chinese.
    void initTestCase() {
        english = qgetenv("VARNOLT_EXPECT_TEXTS") == "en";
        QCOMPARE(varnolt::installTranslation(), english);
    }
    void everyPage_data();
    void everyPage();
    void noChineseLeftInEnglish();
    void messageBox();
    void fileDialog();
    void settingsWarning();

  private:
    // Both literals are UTF-8 bytes, so callers wrap the result in QString::fromUtf8.
    const char* pick(const char* zh, const char* en) const { return english ? en : zh; }

    bool english = false;
};

void WindowLanguageTest::everyPage_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    // page only names the row in the test output; the lookup uses widget and property alone.
    const struct {
        const char* page;
        const char* widget;
        const char* property;
        const char* zh;
        const char* en;
    } rows[] = {
        {"genrandom", "label", "toolTip", "需要生成随机数的字节数",
         "Number of random bytes to generate"},
        {"genrsakey", "label_2", "toolTip", "密钥指数值", "Public exponent of the key"},
        {"genimgkpriv", "imgkpriBrowseBtn", "toolTip", "浏览", "Browse"},
        {"genaeskey", "label_54", "toolTip", "密钥长度", "Key length"},
        {"gencert", "label_4", "toolTip", "根密钥文件", "Root key file"},
        {"genburnimage", "label_20", "toolTip", "分页大小", "Page size"},
        {"encimage", "label_10", "toolTip", "IV长度应大于或等于24字节",
         "The IV must be at least 24 bytes long"},
        {"signimage", "label_15", "toolTip", "证书文件路径", "Path of the certificate file"},
        {"genrotkpub", "pubkeySelectBtn", "toolTip", "选择保存", "Choose where to save"},
        {"preheader", "inputGroupBox", "title", "选择镜像文件", "Image file"},
        {"preheader button", "outputBtn", "text", "保存输出文件", "Save output file"},
        {"SPI Config", "badblockGroupBox", "title", "SPI NAND 坏块信息", "SPI NAND bad blocks"},
        {"EMMC && PLL Config", "pllGroupBox", "title", "锁相环配置信息", "PLL"},
        {"EMMC tooltip", "ehseDivEdit", "toolTip", "该项输入的值必须在1-32之间",
         "The value must be between 1 and 32"},
        {"verify", "verifyBtn", "text", "检查镜像", "Check image"},
        {"verify label", "label_60", "text", "公钥哈希文件:", "Key hash file:"},
    };
    // The values must be streamed in the order of the addColumn calls above.
    for (const auto& r : rows)
        QTest::newRow(r.page) << r.widget << r.property << QString::fromUtf8(r.zh)
                              << QString::fromUtf8(r.en);
}

void WindowLanguageTest::everyPage() {
    QFETCH(QString, widget);
    QFETCH(QString, property);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    // Looking up as QWidget lets one test serve labels, buttons and group boxes. A property the
    // widget lacks reads as an empty string, which matches no row.
    QObject* object = child<QWidget>(window.get(), qPrintable(widget));
    QCOMPARE(object->property(qPrintable(property)).toString(), english ? en : zh);
}

// Every text and tooltip of every widget and tab: in English, not one Han
// character stays untranslated; otherwise the form keeps its Chinese.
void WindowLanguageTest::noChineseLeftInEnglish() {
    // Stops at the first Han character. Full-width punctuation belongs to the Common script and
    // does not count, and empty text gives false, so unset tooltips pass.
    const auto han = [](const QString& text) {
        for (const QChar c : text)
            if (c.script() == QChar::Script_Han)
                return true;
        return false;
    };
    // Gathers every hit instead of stopping at the first, as objectName:text, for example
    // "verifyBtn:检查镜像".
    QStringList chinese;
    const auto look = [&](const QObject* where, const QString& text) {
        if (han(text))
            chinese << where->objectName() + QLatin1Char(':') + text;
    };
    // The report window of a check, with its verdict, rows and fields.
    const QString image = workDir->file(QStringLiteral("image.bin"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const varnolt::Bytes& plain = image_set().plain;
    file.write(reinterpret_cast<const char*>(plain.data()), qint64(plain.size()));
    // Closing flushes the buffered bytes, so the check below reads the complete image.
    file.close();
    varnolt::image::FileCheck check;
    QCOMPARE(varnolt::image::check_image_file(QFile::encodeName(image).constData(), nullptr,
                                              nullptr, check),
             varnolt::image::FileCheckStatus::Ok);
    (new varnolt::VerifyReportWindow(window.get()))
        ->showCheck({image, QString(), QString()}, check);
    // The list is taken once, so the report window has to exist by now. findChildren descends
    // through all levels but leaves out window itself.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // Tree headers and items are not widgets, so findChildren does not return them and their
        // columns are read here.
        if (const auto* tree = qobject_cast<const QTreeWidget*>(w)) {
            for (int c = 0; c < tree->columnCount(); ++c)
                look(w, tree->headerItem()->text(c));
            // The iterator visits nested items too and ends on a null item; it takes only a
            // non-const tree, hence the cast.
            for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
                for (int c = 0; c < tree->columnCount(); ++c)
                    look(w, (*it)->text(c));
        }
        look(w, w->toolTip());
        // Reading by property name avoids a cast per widget class; a widget without the property
        // yields an empty string.
        for (const char* property : {"text", "title"})
            look(w, w->property(property).toString());
        // Tab captions belong to the QTabWidget, not to the pages inside it.
        if (const auto* tabs = qobject_cast<const QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i) {
                look(w, tabs->tabText(i));
                look(w, tabs->tabToolTip(i));
            }
    }
    // The Chinese run guards the English one: finding more than 10 texts proves that the sweep
    // really reaches them, so an empty list in English means something.
    if (english)
        QCOMPARE(chinese, QStringList());
    else
        QVERIFY(chinese.size() > 10);
}

void WindowLanguageTest::messageBox() {
    child<QLineEdit>(window.get(), "randomCountEdit")->setText(QStringLiteral("0"));
    // Must exist before the click, since a modal dialog can hold up click() until it is answered.
    ModalAnswerer answerer;
    child<QAbstractButton>(window.get(), "randomSaveBtn")->click();
    // A failed QCOMPARE leaves the function, so first() is never called on an empty list.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QString::fromUtf8(pick("警告", "Warning")));
    QCOMPARE(answerer.seen().first().text,
             QString::fromUtf8(pick("随机数长度不得为0, 将使用默认值!",
                                    "The random byte count must not be 0; the default value "
                                    "will be used!")));
}

void WindowLanguageTest::fileDialog() {
    ModalAnswerer answerer;
    // The answer is queued before the click that opens the dialog; cancelling means no output file
    // is chosen.
    answerer.queue(ModalAnswerer::cancel());
    child<QAbstractButton>(window.get(), "genivBtn")->click();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title,
             QString::fromUtf8(pick("选择输出文件", "Choose output file")));
    QCOMPARE(answerer.seen().first().nameFilters,
             QStringList{QString::fromUtf8(pick("二进制文件 (*.bin)", "Binary files (*.bin)"))});
}

void WindowLanguageTest::settingsWarning() {
    // The old window goes before the FIFO is created, so only the window built below meets it.
    window.reset();
    // mkfifo fails if the path already exists, so this also requires that no config.ini is there
    // yet. Opening a FIFO for reading normally blocks until a writer appears, so a window that
    // simply opened it would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(workDir->file("config.ini")).constData(), 0600), 0);
    ModalAnswerer answerer;
    window = std::make_unique<MainWindow>();
    window->show();
    // Polls while running the event loop, so the warning may appear after show() has returned.
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QString::fromUtf8(pick("警告", "Warning")));
    QCOMPARE(
        answerer.seen().first().text,
        QString::fromUtf8(pick("未读取设置文件 config.ini: 它是 FIFO (命名管道), 不是普通文件。\n"
                               "窗口以默认值启动; 关闭时不会改动 config.ini, "
                               "各字段将保存到 config.ini.new。",
                               "The settings file config.ini was not read: it is a FIFO "
                               "(named pipe), not a regular file.\nThe window starts with "
                               "its defaults; on close, config.ini is left as it is and the "
                               "fields are saved to config.ini.new.")));
}

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
VARNOLT_WINDOW_TEST(WindowLanguageTest)
#include "window_language_test.moc"
