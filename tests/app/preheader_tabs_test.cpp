// The pre-header pages: fields made usable by the storage type, the QSPI box
// and the SPI NAND box, and the fix-ups of clock, delay and divider fields.
#include "mainwindow.h"
#include "support/window_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QtTest>

#include <iterator>
#include <memory>

using namespace varnolt::test;

namespace {

// The widgets the storage type governs, in the order of the flags below.
const char* const kStorageWidgets[] = {"badblockGroupBox", "emmcGroupBox",      "rstaEdit",
                                       "wstaEdit",         "snfregEdit",        "spiclkEdit",
                                       "spieraseEdit",     "spisampledelayEdit"};

} // namespace

// Drives the combo box, the check boxes and the edits as a user would and reads back what is
// enabled, shown or warned about. The expectations for the storage type are strings of flags in
// the order of kStorageWidgets, so a change to that list has to be carried into the rows as well.
class PreHeaderTabsTest : public WindowTest {
    Q_OBJECT

  private slots:
    void startsWithStorageNone();
    void storageAndQspiEnableFields();
    void partlyCheckedBoxesChangeNothing();
    void spiNandBoxEnablesPageFields();
    void fixUps_data();
    void fixUps();
    void emptyFieldRunsNoFixUp();

  private:
    QString usable(); // '1' per usable widget of kStorageWidgets, '0' otherwise
};

// isEnabled() is false while a parent is disabled, so a field counts as usable only if its group
// box is enabled too. The result has one character per widget, eight in all.
QString PreHeaderTabsTest::usable() {
    QString flags;
    for (const char* name : kStorageWidgets)
        flags +=
            child<QWidget>(window.get(), name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

void PreHeaderTabsTest::startsWithStorageNone() {
    auto* storage = child<QComboBox>(window.get(), "storageCombo");
    QCOMPARE(storage->currentText(), QStringLiteral("None"));
    QCOMPARE(usable(), QStringLiteral("00000000"));
    // These three do not depend on the storage type but on the QSPI box and the SPI NAND box, so
    // they are checked apart from the flags.
    QVERIFY(!child<QWidget>(window.get(), "spiGroupBox")->isEnabled());
    QVERIFY(!child<QWidget>(window.get(), "pagesizeEdit")->isEnabled());
    QVERIFY(!child<QWidget>(window.get(), "pagespblockEdit")->isEnabled());
}

void PreHeaderTabsTest::storageAndQspiEnableFields() {
    const struct {
        const char* storage;
        bool qspi;
        const char* flags;
    } rows[] = {
        // badblock, emmc, rsta, wsta, snfreg, spiclk, spierase, spisampledelay.
        // rsta, wsta and sn_freg sit in the QSPI group box: usable only with QSPI.
        {"spi nor", true, "00110111"},  {"None", true, "00000000"},
        {"spi nand", true, "10001101"}, {"emmc", true, "01000000"},
        {"spi nor", false, "00000111"}, {"spi nand", false, "10000101"},
    };
    auto* combo = child<QComboBox>(window.get(), "storageCombo");
    auto* qspiCheck = child<QCheckBox>(window.get(), "qspiCheck");
    // Forward and back, so every widget is switched on and off again.
    const int count = int(std::size(rows));
    // Twelve steps for six rows: 0 to 5 go forward, then 11 - step runs back, so step 6 takes row
    // 5 again and step 11 ends on row 0.
    for (int step = 0; step < 2 * count; ++step) {
        const auto& row = rows[step < count ? step : 2 * count - 1 - step];
        // Box and storage type are both set at each step, so a row holds whatever state the
        // previous one left.
        qspiCheck->setChecked(row.qspi);
        combo->setCurrentText(QString::fromLatin1(row.storage));
        // setCurrentText ignores a text that a non-editable combo box does not have. Without this
        // check a misspelt name would test the previous storage type again.
        QCOMPARE(combo->currentText(), QString::fromLatin1(row.storage));
        QCOMPARE(usable(), QString::fromLatin1(row.flags));
        // Follows the box alone: with "None" and QSPI on, all eight flags are 0 and this field is
        // still usable.
        QCOMPARE(child<QWidget>(window.get(), "qebitEdit")->isEnabled(), row.qspi);
    }
}

void PreHeaderTabsTest::partlyCheckedBoxesChangeNothing() {
    const struct {
        const char* box;
        const char* governed;
    } boxes[] = {{"qspiCheck", "spiGroupBox"}, {"spinandCheck", "pagesizeEdit"}};
    for (const auto& b : boxes) {
        auto* box = child<QCheckBox>(window.get(), b.box);
        auto* governed = child<QWidget>(window.get(), b.governed);
        // Both starting states are needed. From checked, the partial state must not disable the
        // widget, and from unchecked it must not enable it.
        for (Qt::CheckState from : {Qt::Checked, Qt::Unchecked}) {
            box->setCheckState(from);
            const bool before = governed->isEnabled();
            // Confirms that the full states do switch the widget; otherwise "unchanged" below
            // would prove nothing.
            QCOMPARE(before, from == Qt::Checked);
            box->setCheckState(Qt::PartiallyChecked);
            QCOMPARE(governed->isEnabled(), before);
        }
    }
}

// Uses real mouse clicks instead of setChecked, so the box must be shown on its page and be within
// reach of the pointer.
void PreHeaderTabsTest::spiNandBoxEnablesPageFields() {
    auto* box = child<QCheckBox>(window.get(), "spinandCheck");
    QVERIFY(showActive(*window));
    // The box sits on the second page of this tab widget, and a click needs it visible.
    child<QTabWidget>(window.get(), "tabWidgetDoubleLine")->setCurrentIndex(1);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    // Shows that the click hit the box before its effect on the fields is judged.
    QVERIFY(box->isChecked());
    QVERIFY(child<QWidget>(window.get(), "pagesizeEdit")->isEnabled());
    QVERIFY(child<QWidget>(window.get(), "pagespblockEdit")->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    QVERIFY(!child<QWidget>(window.get(), "pagesizeEdit")->isEnabled());
    QVERIFY(!child<QWidget>(window.get(), "pagespblockEdit")->isEnabled());
}

// Columns are the field, the text typed, the warnings in order and the text left in the field. An
// empty list of warnings means the text is kept exactly as typed.
void PreHeaderTabsTest::fixUps_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("text");

    const QString spiClk = QStringLiteral("spi clk freq 输入有误, 将使用默认值");
    const QString emmcClk = QStringLiteral("emmc clk freq 输入有误, 将使用默认值");
    const QString delay = QStringLiteral("spi sample delay 输入有误, 将使用默认值");
    const QString divider = QStringLiteral("ehse div 输入有误, 该值必须设定在1-32之间");

    QTest::newRow("spi clk 0") << "spiclkEdit"
                               << "0" << QStringList{spiClk} << "12000000";
    QTest::newRow("spi clk bare prefix") << "spiclkEdit"
                                         << "0x" << QStringList{spiClk} << "12000000";
    // Hexadecimal is accepted and not rewritten: the field keeps "0x10", not 16.
    QTest::newRow("spi clk 0x10") << "spiclkEdit"
                                  << "0x10" << QStringList() << "0x10";
    // 9999999999 is above 4294967295, the largest 32-bit value. The range warning comes first,
    // then the one about the default.
    QTest::newRow("spi clk beyond 32 bits")
        << "spiclkEdit"
        << "9999999999" << QStringList{QStringLiteral("spi clk freq 的值超出范围!"), spiClk}
        << "12000000";
    QTest::newRow("emmc clk 0") << "emmclkEdit"
                                << "0" << QStringList{emmcClk} << "24000000";
    QTest::newRow("emmc clk 52 MHz") << "emmclkEdit"
                                     << "52000000" << QStringList() << "52000000";
    // Accepted delays run from 1 to 7, so 8 and the 0 below are the nearest values refused.
    QTest::newRow("sample delay 8") << "spisampledelayEdit"
                                    << "8" << QStringList{delay} << "0xFFFFFFFF";
    QTest::newRow("sample delay 0") << "spisampledelayEdit"
                                    << "0" << QStringList{delay} << "0xFFFFFFFF";
    // The default itself lies outside 1 to 7. Typing it brings the warning too, although the text
    // ends up the same.
    QTest::newRow("sample delay default") << "spisampledelayEdit"
                                          << "0xFFFFFFFF" << QStringList{delay} << "0xFFFFFFFF";
    QTest::newRow("sample delay 1") << "spisampledelayEdit"
                                    << "1" << QStringList() << "1";
    QTest::newRow("sample delay 7") << "spisampledelayEdit"
                                    << "0x7" << QStringList() << "0x7";
    // Unlike the clock and delay fields, the divider has no default to return to: the field is
    // emptied.
    QTest::newRow("ehse div 0") << "ehseDivEdit"
                                << "0" << QStringList{divider} << "";
    // 32 and the 1 below are the two ends of the accepted range.
    QTest::newRow("ehse div 32") << "ehseDivEdit"
                                 << "32" << QStringList() << "32";
    QTest::newRow("ehse div 1") << "ehseDivEdit"
                                << "1" << QStringList() << "1";
}

void PreHeaderTabsTest::fixUps() {
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QStringList, warnings);
    QFETCH(QString, text);

    auto* field = child<QLineEdit>(window.get(), qPrintable(edit));
    auto* storage = child<QComboBox>(window.get(), "storageCombo");
    // The field must be enabled to take the focus. The eMMC clock needs "emmc" and the SPI fields
    // need "spi nor"; the divider is usable under either.
    storage->setCurrentText(edit == QLatin1String("emmclkEdit") ? QStringLiteral("emmc")
                                                                : QStringLiteral("spi nor"));
    auto* tabs = child<QTabWidget>(window.get(), "tabWidgetPreHeader");
    // The two SPI fields are on the first page, the eMMC clock and the divider on the third.
    tabs->setCurrentIndex(
        edit == QLatin1String("spiclkEdit") || edit == QLatin1String("spisampledelayEdit") ? 0 : 2);
    QVERIFY(showActive(*window));
    field->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), field);

    // Has to be in place before Return is pressed, because the warning box opens inside that key
    // press.
    ModalAnswerer answerer;
    // Selecting the old text makes the first key replace it.
    field->selectAll();
    QTest::keyClicks(field, typed);
    // A key refused by the field's validator would leave a shorter text, and the test would then
    // judge another input than the row names.
    QCOMPARE(field->text(), typed);
    QTest::keyClick(field, Qt::Key_Return);
    // The warning box took the focus from the field: that must not bring a
    // second warning about the same text.
    QApplication::processEvents();

    // Compares the whole list, so a warning repeated after the focus change would appear as an
    // extra entry.
    QCOMPARE(messageTexts(answerer.seen()), warnings);
    for (const SeenModal& box : answerer.seen()) {
        QCOMPARE(box.title, QStringLiteral("警告"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        // The box belongs to the page or group that holds the field, not to the main window.
        QCOMPARE(box.parent, field->parentWidget());
    }
    QCOMPARE(field->text(), text);
}

void PreHeaderTabsTest::emptyFieldRunsNoFixUp() {
    // An empty field is not a complete number: finishing it is not reported
    // and the field stays empty for the pre-header to complain about.
    auto* field = child<QLineEdit>(window.get(), "emmclkEdit");
    // Enables the eMMC group, without which the field could not take the focus.
    child<QComboBox>(window.get(), "storageCombo")->setCurrentText(QStringLiteral("emmc"));
    child<QTabWidget>(window.get(), "tabWidgetPreHeader")->setCurrentIndex(2);
    QVERIFY(showActive(*window));
    field->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), field);

    ModalAnswerer answerer;
    field->clear();
    // Return and Tab are the two ways to finish editing, and neither may start the fix-up. Tab
    // comes second because it takes the focus away.
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Tab);
    // Confirms that the field was really left, so the case of losing the focus has been covered.
    QVERIFY(QApplication::focusWidget() != field);
    QApplication::processEvents();
    QCOMPARE(answerer.seen().size(), 0);
    // Typing 0 here would have brought back 24000000; an empty text brings no default.
    QCOMPARE(field->text(), QString());
}

VARNOLT_WINDOW_TEST(PreHeaderTabsTest)
#include "preheader_tabs_test.moc"
