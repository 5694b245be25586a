// config.ini: every field saved at close under its object name, loaded at
// start with the combo and check box rules, enabled states following.
#include "mainwindow.h"
#include "page_test_support.h"
#include "settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSet>
#include <QtTest>

#include <memory>

using namespace varnolt::test;

namespace {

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
    "plloffdelay ehseDiv efuse");
const QSet<QString> kComboKeys = keySet("rsakey aeskey cid storage emmcspeedmode");
const QSet<QString> kCheckKeys = keySet("spinand qspi crc clkdiv clkdrvdiv");

// What a widget shows: a line edit's text, a combo box's entry, a check
// box's "true"/"false".
QString shown(QWidget* window, const QString& name) {
    QObject* widget = window->findChild<QObject*>(name);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    if (auto* check = qobject_cast<QCheckBox*>(widget))
        return check->isChecked() ? "true" : "false";
    return "no widget " + name;
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { workDir = std::make_unique<ScopedWorkDir>(); }
    void cleanup() { workDir.reset(); }

    void savedAtCloseRestoredAtStart();
    void loadRules_data();
    void loadRules();
    void unwritableFileDoesNotStopTheClose();
    void pinsAreNeverSaved_data();
    void pinsAreNeverSaved();

  private:
    std::unique_ptr<ScopedWorkDir> workDir;
};

void SettingsTest::savedAtCloseRestoredAtStart() {
    {
        MainWindow window;
        child<QComboBox>(&window, "storageCombo")->setCurrentText("spi nand");
        child<QCheckBox>(&window, "qspiCheck")->setChecked(true);
        child<QLineEdit>(&window, "filepathEdit")->setText(QStringLiteral("程序 1.bin"));
        child<QLineEdit>(&window, "spiclkEdit")->clear();
        QVERIFY(window.close());
    }
    const QByteArray file = readFile(workDir->file("config.ini"));
    QVERIFY(file.startsWith("\xEF\xBB\xBF[Settings]\r\n"));
    QVERIFY(file.endsWith("\r\n"));
    const QList<QByteArray> lines = file.mid(3).split('\n');
    QStringList keys;
    for (const QByteArray& line : lines.mid(1, lines.size() - 2)) {
        QVERIFY2(line.endsWith('\r') && line.contains(" = "), line.constData());
        keys << QString::fromUtf8(line.left(line.indexOf(" = ")));
    }
    QCOMPARE(keys.size(), 63);
    // Line edits first, then combo boxes, then check boxes.
    QCOMPARE(QSet<QString>(keys.begin(), keys.begin() + 53), kEditKeys);
    QCOMPARE(QSet<QString>(keys.begin() + 53, keys.begin() + 58), kComboKeys);
    QCOMPARE(QSet<QString>(keys.begin() + 58, keys.end()), kCheckKeys);
    for (const char* line :
         {"storage = spi nand\r", "qspi = true\r", "crc = false\r", "spiclk = \r", "aeskey = 16\r"})
        QVERIFY2(lines.contains(line), line);
    QVERIFY(lines.contains(QStringLiteral("filepath = 程序 1.bin\r").toUtf8()));

    MainWindow restarted;
    QCOMPARE(shown(&restarted, "storageCombo"), QStringLiteral("spi nand"));
    QCOMPARE(shown(&restarted, "qspiCheck"), QStringLiteral("true"));
    QCOMPARE(shown(&restarted, "filepathEdit"), QStringLiteral("程序 1.bin"));
    QCOMPARE(shown(&restarted, "spiclkEdit"), QString());
    // The slots ran: the groups follow the loaded values.
    QVERIFY(child<QWidget>(&restarted, "spiGroupBox")->isEnabled());
    QVERIFY(child<QWidget>(&restarted, "badblockGroupBox")->isEnabled());
}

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
    QTest::newRow("1 unchecks") << QByteArray("crc = 1") << "crcCheck"
                                << "true"
                                << "false";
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
    QTest::newRow("empty value empties") << QByteArray("spiclk =") << "spiclkEdit"
                                         << "12000000"
                                         << "";
    QTest::newRow("absent key keeps") << QByteArray("qspi = true") << "spiclkEdit"
                                      << "12000000"
                                      << "12000000";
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

    MainWindow window;
    if (auto* check = window.findChild<QCheckBox*>(widget))
        check->setChecked(before == "true");
    else if (auto* combo = window.findChild<QComboBox*>(widget))
        combo->setCurrentText(before);
    else
        child<QLineEdit>(&window, qPrintable(widget))->setText(before);
    QCOMPARE(shown(&window, widget), before);

    QVERIFY(writeFile(workDir->file("config.ini"), "\xEF\xBB\xBF[Settings]\r\n" + line + "\r\n"));
    varnolt::loadSettings(&window, QStringLiteral("config.ini"));
    QCOMPARE(shown(&window, widget), expected);
}

void SettingsTest::unwritableFileDoesNotStopTheClose() {
    QVERIFY(QDir(workDir->path()).mkdir("config.ini"));
    MainWindow window;
    QVERIFY(showActive(window));
    ModalAnswerer answerer;
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QVERIFY(answerer.seen().isEmpty());
}

void SettingsTest::pinsAreNeverSaved_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");

    QTest::newRow("pin-value in the path") << "rootkeyEdit"
                                           << "pkcs11:token=prod;object=root;pin-value=13579"
                                           << "pkcs11:token=prod;object=root";
    QTest::newRow("pin-value in the query, module-path kept")
        << "imagekeyEdit"
        << "pkcs11:token=prod;object=image?module-path=/usr/lib/softhsm/libsofthsm2.so"
           "&pin-value=13579"
        << "pkcs11:token=prod;object=image?module-path=/usr/lib/softhsm/libsofthsm2.so";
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
    const QByteArray line = (field.left(field.size() - 4) + " = " + saved + "\r\n").toUtf8();
    QVERIFY2(file.contains(line), file.constData());
    QVERIFY2(!file.contains("13579"), file.constData());
    QCOMPARE(edit->text(), typed);
}

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
