// config.ini: every field saved at close under its object name, loaded at
// start with the combo and check box rules, enabled states following.
#include "mainwindow.h"
#include "support/page_test_support.h"
#include "settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSet>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace varnolt::test;

namespace {

// Names are parted by exactly one space: split keeps empty parts, so a doubled space would add an
// empty key. The wrapped literals below therefore end each line but the last with a space, or two
// names would join into one.
QSet<QString> keySet(const char* names) {
    const QStringList list = QString::fromLatin1(names).split(QLatin1Char(' '));
    return QSet<QString>(list.begin(), list.end());
}

// The keys of the form, by widget kind.
const QSet<QString> kEditKeys = keySet(
    "randomCount priKeyPath rootkey imagekey pagesize imagefile flasherasesize pagespblock enckey "
    "filetoenc ivfile opimgkey filetosign signimgkey certkey openckey outputkeyhash rootprikey "
    "outputpubkey filepath loadaddr spiclk spierase spisampledelay rsta wsta snfreg qebit qri qins "
    "qspiaddr dummycycle qspidata snblock1 snblock2 snblock3 snblock4 snblock5 snblock6 snblock7 "
    "snblock8 emmclk drvdelay emmcbus sampledelay busreg pllondelay cpureg ahbreg ehseSrc "
    "plloffdelay ehseDiv efuse verifyimage verifykeyhash verifyaeskey");
// With the 56 line edit keys, these five and the five check box keys make the 66 lines
// savedAtCloseRestoredAtStart expects. A new field needs its key in the right set and the numbers
// there moved.
const QSet<QString> kComboKeys = keySet("rsakey aeskey cid storage emmcspeedmode");
const QSet<QString> kCheckKeys = keySet("spinand qspi crc clkdiv clkdrvdiv");

// What a widget shows: a line edit's text, a combo box's entry, a check
// box's "true"/"false".
QString shown(QWidget* window, const QString& name) {
    // Looked up as a plain QObject, so one search serves all three kinds. qobject_cast gives null
    // for null, so an unknown name falls through to the last line.
    QObject* widget = window->findChild<QObject*>(name);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* check = qobject_cast<QCheckBox*>(widget))
        return check->isChecked() ? "true" : "false";
    // A text instead of a failure, so the caller's QCOMPARE prints the name that was not found.
    return "no widget " + name;
}

} // namespace

// The tests meet the window through config.ini in the work directory: one window's close writes
// it, a later window's constructor or a direct loadSettings call reads it. Q_OBJECT stands in a
// .cpp file, so moc's output has to be included after the class, at the end.
class SettingsTest : public WorkDirTest {
    Q_OBJECT

  private slots:
    void savedAtCloseRestoredAtStart();
    void loadRules_data();
    void loadRules();
    void unwritableFileDoesNotStopTheClose_data();
    void unwritableFileDoesNotStopTheClose();
    void refusedFileIsReportedAndKept_data();
    void refusedFileIsReportedAndKept();
    void pinsAreNeverSaved_data();
    void pinsAreNeverSaved();
};

void SettingsTest::savedAtCloseRestoredAtStart() {
    {
        // Scoped so that the first window is gone before the second is built: what the second
        // shows can come only from the file.
        MainWindow window;
        child<QComboBox>(&window, "storageCombo")->setCurrentText("spi nand");
        child<QCheckBox>(&window, "qspiCheck")->setChecked(true);
        child<QLineEdit>(&window, "filepathEdit")->setText(QStringLiteral("程序 1.bin"));
        child<QLineEdit>(&window, "spiclkEdit")->clear();
        child<QLineEdit>(&window, "verifyimageEdit")->setText(QStringLiteral("烧录 镜像.bin"));
        child<QLineEdit>(&window, "verifykeyhashEdit")->setText(QStringLiteral("rotkpub.hash"));
        child<QLineEdit>(&window, "verifyaeskeyEdit")->setText(QStringLiteral("aes key.bin"));
        QVERIFY(window.close());
    }
    const QByteArray file = readFile(workDir->file("config.ini"));
    QVERIFY(file.startsWith("\xEF\xBB\xBF[Settings]\r\n"));
    QVERIFY(file.endsWith("\r\n"));
    // Past the three bytes of the byte order mark. Splitting at the line feed leaves each line its
    // carriage return, and an empty last element after the final line end.
    const QList<QByteArray> lines = file.mid(3).split('\n');
    QStringList keys;
    // Skips the [Settings] header and that empty last element: 1 + 66 + 1 = 68 elements, of which
    // mid(1, 66) are the fields.
    for (const QByteArray& line : lines.mid(1, lines.size() - 2)) {
        QVERIFY2(line.endsWith('\r') && line.contains(" = "), line.constData());
        // Cut at the first " = ", so a value may hold the same characters. An emptied field still
        // passes the check above, as its line is "spiclk = " and the carriage return.
        keys << QString::fromUtf8(line.left(line.indexOf(" = ")));
    }
    // The form's 63 keys and the verify page's 3.
    QCOMPARE(keys.size(), 66);
    // Line edits first, then combo boxes, then check boxes.
    QCOMPARE(QSet<QString>(keys.begin(), keys.begin() + 56), kEditKeys);
    // Indexes 56 to 60, then 61 to 65 for the check boxes. The size check has to come first, or
    // these iterators could run past the end. Sets leave the order within one kind free, but a key
    // written twice fails: it leaves its set one short.
    QCOMPARE(QSet<QString>(keys.begin() + 56, keys.begin() + 61), kComboKeys);
    QCOMPARE(QSet<QString>(keys.begin() + 61, keys.end()), kCheckKeys);
    // A mix of values set above (storage, qspi), a field cleared above (spiclk, which keeps its
    // line) and fields never touched, saved with their defaults (crc, aeskey).
    for (const char* line :
         {"storage = spi nand\r", "qspi = true\r", "crc = false\r", "spiclk = \r", "aeskey = 16\r"})
        QVERIFY2(lines.contains(line), line);
    QVERIFY(lines.contains(QStringLiteral("filepath = 程序 1.bin\r").toUtf8()));

    // Never shown: the values have to be in place once the constructor returns.
    MainWindow restarted;
    QCOMPARE(shown(&restarted, "storageCombo"), QStringLiteral("spi nand"));
    QCOMPARE(shown(&restarted, "qspiCheck"), QStringLiteral("true"));
    QCOMPARE(shown(&restarted, "filepathEdit"), QStringLiteral("程序 1.bin"));
    QCOMPARE(shown(&restarted, "spiclkEdit"), QString());
    QCOMPARE(shown(&restarted, "verifyimageEdit"), QStringLiteral("烧录 镜像.bin"));
    QCOMPARE(shown(&restarted, "verifykeyhashEdit"), QStringLiteral("rotkpub.hash"));
    QCOMPARE(shown(&restarted, "verifyaeskeyEdit"), QStringLiteral("aes key.bin"));
    // The slots ran: the groups follow the loaded values.
    QVERIFY(child<QWidget>(&restarted, "spiGroupBox")->isEnabled());
    // Loading has to set off the same reactions as a user's choice; a load that only filled in the
    // widgets would leave the groups in their default state.
    QVERIFY(child<QWidget>(&restarted, "badblockGroupBox")->isEnabled());
}

// Where a row expects a change, "before" differs from "expected"; where it expects the old value
// kept, the line in the file holds another one. So no row passes by the load doing nothing when it
// should act, or acting when it should not.
void SettingsTest::loadRules_data() {
    QTest::addColumn<QByteArray>("line"); // under [Settings]
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("before"); // set before loading
    QTest::addColumn<QString>("expected");

    QTest::newRow("TRUE checks") << QByteArray("qspi = TRUE") << "qspiCheck"
                                 << "false"
                                 << "true";
    QTest::newRow("True checks") << QByteArray("crc = True") << "crcCheck"
                                 << "false"
                                 << "true";
    QTest::newRow("yes unchecks") << QByteArray("qspi = yes") << "qspiCheck"
                                  << "true"
                                  << "false";
    // Only the word true, in whatever case the rows above try, checks a box. The box starts
    // checked, so a value that was merely ignored would fail here.
    QTest::newRow("1 unchecks") << QByteArray("crc = 1") << "crcCheck"
                                << "true"
                                << "false";
    // Entries match by exact case, unlike keys: the next row's capital STORAGE is still found.
    QTest::newRow("entry in another case: kept")
        << QByteArray("storage = SPI NAND") << "storageCombo"
        << "None"
        << "None";
    QTest::newRow("key in capitals") << QByteArray("STORAGE = spi nand") << "storageCombo"
                                     << "None"
                                     << "spi nand";
    QTest::newRow("unknown entry: kept")
        << QByteArray("emmcspeedmode = HS800") << "emmcspeedmodeCombo"
        << "HS"
        << "HS";
    // No space after the equals sign, unlike the lines the window writes itself: both forms mean
    // an empty value, which is not the same as an absent key.
    QTest::newRow("empty value empties") << QByteArray("spiclk =") << "spiclkEdit"
                                         << "12000000"
                                         << "";
    QTest::newRow("absent key keeps") << QByteArray("qspi = true") << "spiclkEdit"
                                      << "12000000"
                                      << "12000000";
    // A validator restrains typing, not QLineEdit::setText, so a bad value from the file is put
    // before the user instead of being dropped.
    QTest::newRow("refused by the validator, shown") << QByteArray("spiclk = abc") << "spiclkEdit"
                                                     << "12000000"
                                                     << "abc";
    QTest::newRow("UTF-8 text") << QStringLiteral("filepath = 镜像.bin").toUtf8() << "filepathEdit"
                                << "" << QStringLiteral("镜像.bin");
}

void SettingsTest::loadRules() {
    QFETCH(QByteArray, line);
    QFETCH(QString, widget);
    QFETCH(QString, before);
    QFETCH(QString, expected);

    // Built before the file is written, so the line under test is applied by the loadSettings call
    // below and not by the constructor.
    MainWindow window;
    if (auto* check = window.findChild<QCheckBox*>(widget))
        check->setChecked(before == "true");
    else if (auto* combo = window.findChild<QComboBox*>(widget))
        combo->setCurrentText(before);
    else
        child<QLineEdit>(&window, qPrintable(widget))->setText(before);
    // Proves that the starting value took. A combo box that is not editable ignores setCurrentText
    // for an entry it lacks, and a misspelt "before" would otherwise go unnoticed.
    QCOMPARE(shown(&window, widget), before);

    QVERIFY(writeFile(workDir->file("config.ini"), "\xEF\xBB\xBF[Settings]\r\n" + line + "\r\n"));
    varnolt::loadSettings(&window, QStringLiteral("config.ini"));
    QCOMPARE(shown(&window, widget), expected);
}

void SettingsTest::unwritableFileDoesNotStopTheClose_data() {
    QTest::addColumn<bool>("fifo");
    QTest::newRow("folder") << false;
    // Writing into it would wait for a reader for ever.
    QTest::newRow("FIFO") << true;
}

void SettingsTest::unwritableFileDoesNotStopTheClose() {
    QFETCH(bool, fifo);
    // Built before anything stands at config.ini. With the folder or FIFO already there, the
    // window would refuse it at start and warn, which is refusedFileIsReportedAndKept's case.
    MainWindow window;
    QVERIFY(showActive(window));
    // Put where the file missing at start is to be saved.
    const QString config = workDir->file("config.ini");
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
    else
        QVERIFY(QDir(workDir->path()).mkdir("config.ini"));
    // Has to exist before close: a message box runs its own event loop, and with nobody to answer
    // it the test would hang instead of failing on the check below.
    ModalAnswerer answerer;
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QVERIFY(answerer.seen().isEmpty());
    // The folder is still a folder, so the failed save did not replace it; in the FIFO row no
    // folder has taken its place.
    QCOMPARE(QFileInfo(config).isDir(), !fifo);
}

namespace {

// For ASCII input only: each character becomes its own byte and a zero byte, after the
// little-endian byte order mark. "[S" gives FF FE 5B 00 53 00.
QByteArray utf16le(const QByteArray& ascii) {
    QByteArray s("\xFF\xFE");
    for (char c : ascii)
        s.append(c).append('\0');
    return s;
}

// What is at `path`, byte for byte: a file's bytes, or the kind of thing.
QByteArray onDisk(const QString& path) {
    // lstat looks at the thing without opening it or following a link. Reading a FIFO to find out
    // what it is could block for want of a writer.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    if (S_ISFIFO(st.st_mode))
        return "FIFO";
    // The count includes hidden entries, so a file saved into the folder, even a temporary one,
    // changes "folder of 0" to "folder of 1".
    if (S_ISDIR(st.st_mode))
        return "folder of " + QByteArray::number(QDir(path)
                                                     .entryList(QDir::NoDotAndDotDot |
                                                                QDir::AllEntries | QDir::Hidden)
                                                     .size());
    return readFile(path);
}

} // namespace

void SettingsTest::refusedFileIsReportedAndKept_data() {
    QTest::addColumn<QString>("kind"); // "file", "FIFO" or "folder"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("besideTaken"); // config.ini.new is already there

    // A valid start with a storage entry of its own. A loader that applied lines until it met the
    // bad part would show "spi nand", where the test expects the default "None".
    const QByteArray saved = "\xEF\xBB\xBF[Settings]\r\nstorage = spi nand\r\n";
    // E9 opens a three-byte UTF-8 sequence, and the full stop after it cannot continue one.
    QTest::newRow("byte that is not UTF-8") << "file" << saved + "filepath = a\xE9.bin\r\n"
                                            << "不是 UTF-8" << false;
    QTest::newRow("UTF-16") << "file" << utf16le("[Settings]\r\nstorage = spi nand\r\n")
                            << "不是 UTF-8" << false;
    // The filler alone is exactly 1048576 bytes, the limit; the 35 bytes of the valid start bring
    // the file to 1048611.
    QTest::newRow("over the size limit")
        << "file" << saved + QByteArray(1024 * 1024, ';') << "文件大于 1048576 字节" << false;
    QTest::newRow("FIFO") << "FIFO" << QByteArray() << "FIFO" << false;
    QTest::newRow("folder") << "folder" << QByteArray() << "文件夹" << false;
    QTest::newRow("config.ini.new already there") << "file" << saved + "\xFF\r\n"
                                                  << "不是 UTF-8" << true;
}

// A config.ini the window does not read is named in a warning at start with
// the reason, the window starts with its defaults, and closing leaves the
// file as it was: the fields go to config.ini.new, never over a file there.
void SettingsTest::refusedFileIsReportedAndKept() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    QFETCH(bool, besideTaken);

    const QString config = workDir->file("config.ini");
    const QString beside = workDir->file("config.ini.new");
    if (kind == "FIFO")
        QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir(workDir->path()).mkdir("config.ini"));
    else
        QVERIFY(writeFile(config, bytes));
    if (besideTaken)
        QVERIFY(writeFile(beside, "mine"));
    // Taken before any window exists, so the comparison at the end covers both the start and the
    // close.
    const QByteArray before = onDisk(config);

    // Outlives the window, so the count after the inner scope also proves that closing brought up
    // no second box.
    ModalAnswerer answerer;
    {
        MainWindow window;
        QCOMPARE(shown(&window, "storageCombo"), QStringLiteral("None"));
        window.show();
        // Waits, because the warning need not be up by the time show returns.
        QTRY_COMPARE(answerer.seen().size(), 1);
        const SeenModal& box = answerer.seen().first();
        QCOMPARE(box.title, QStringLiteral("警告"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY2(box.text.startsWith(QStringLiteral("未读取设置文件 config.ini: ")),
                 qPrintable(box.text));
        QVERIFY2(box.text.contains(why), qPrintable(box.text));
        // The warning has to tell the user beforehand what closing will do: save beside the
        // refused file, or not there because that name is taken.
        QVERIFY2(box.text.contains(besideTaken ? QStringLiteral("config.ini.new 已存在")
                                               : QStringLiteral("各字段将保存到 config.ini.new")),
                 qPrintable(box.text));

        // Neither the default "None" nor the refused file's "spi nand", so finding it in
        // config.ini.new shows that the fields were saved and the old file was not copied.
        child<QComboBox>(&window, "storageCombo")->setCurrentText("spi nor");
        QVERIFY(window.close());
    }
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(onDisk(config), before);
    if (besideTaken) {
        QCOMPARE(onDisk(beside), QByteArray("mine"));
    } else {
        const QByteArray saved = onDisk(beside);
        QVERIFY2(saved.startsWith("\xEF\xBB\xBF[Settings]\r\n"), saved.left(64).constData());
        // The line ends on both sides make this match the whole line and not a part of a longer
        // one.
        QVERIFY(saved.contains("\r\nstorage = spi nor\r\n"));
    }
}

void SettingsTest::pinsAreNeverSaved_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");

    // The attribute goes together with the semicolon before it, so no stray separator is left in
    // the saved URI.
    QTest::newRow("pin-value in the path") << "rootkeyEdit"
                                           << "pkcs11:token=prod;object=root;pin-value=13579"
                                           << "pkcs11:token=prod;object=root";
    // Only the PIN's part of the query goes, with its ampersand; the question mark stays for
    // module-path.
    QTest::newRow("pin-value in the query, module-path kept")
        << "imagekeyEdit"
        << "pkcs11:token=prod;object=image?module-path=/usr/lib/softhsm/libsofthsm2.so"
           "&pin-value=13579"
        << "pkcs11:token=prod;object=image?module-path=/usr/lib/softhsm/libsofthsm2.so";
    // Attribute names match in any case. The PIN was all the query held, so the question mark goes
    // too, while the scheme keeps the capitals it was typed with.
    QTest::newRow("pin-source in capitals") << "signimgkeyEdit"
                                            << "PKCS11:object=img?PIN-SOURCE=/run/13579"
                                            << "PKCS11:object=img";
    QTest::newRow("a PIN in the AES key field") << "enckeyEdit"
                                                << "pkcs11:object=aes;pin-value=13579"
                                                << "pkcs11:object=aes";
    QTest::newRow("no PIN: as typed") << "opimgkeyEdit"
                                      << "pkcs11:token=prod;object=image?module-path=/m.so"
                                      << "pkcs11:token=prod;object=image?module-path=/m.so";
}

// The window saves a key field's URI without its PIN, and keeps what was
// typed in the field while it runs.
void SettingsTest::pinsAreNeverSaved() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    MainWindow window;
    auto* edit = child<QLineEdit>(&window, qPrintable(field));
    edit->setText(typed);
    QVERIFY(window.close());
    const QByteArray file = readFile(workDir->file("config.ini"));
    // The key is the object name less its last four letters, "Edit": "rootkeyEdit" is saved as
    // "rootkey".
    const QByteArray line = (field.left(field.size() - 4) + " = " + saved + "\r\n").toUtf8();
    QVERIFY2(file.contains(line), file.constData());
    // Searches the whole file, so the digits are caught under any other key as well. This needs a
    // digit run that no field holds by default.
    QVERIFY2(!file.contains("13579"), file.constData());
    // The window is closed but not destroyed, so the field can still be read: the PIN is taken out
    // of the saved copy, not out of the widget.
    QCOMPARE(edit->text(), typed);
}

VARNOLT_WINDOW_TEST(SettingsTest)
#include "settings_test.moc"
