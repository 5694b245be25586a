// Numeric fields: what typing leaves in them, and how a handler reads them.
#include "mainwindow.h"
#include "validation.h"
#include "support/window_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QValidator>
#include <QtTest>

#include <memory>

using namespace varnolt::test;

// Checks numeric input fields of the window at three levels: key by key through the line edit,
// whole texts handed straight to a field's validator, and the conversion that checkFieldValue
// makes of a field's text. The levels disagree on purpose in places: a bare "0x" passes the first
// two and fails the third, so a handler cannot rely on the validator alone. Each test body runs
// once per row of its data function, works on named fields of the inherited window, and the last
// one also watches for the warning box.
class ValidationTest : public WindowTest {
    Q_OBJECT

  private slots:
    // Qt Test pairs each slot with the one of the same name plus "_data" and runs that first to
    // fill the table, so both names have to change together.
    void typing_data();
    void typing();
    void validatorStates_data();
    void validatorStates();
    void checkFieldValueCases_data();
    void checkFieldValueCases();
};

// One row is a field, the keys sent, the text that must remain and whether that text counts as
// acceptable. A refused key leaves no trace and the later keys still arrive, which is why the
// remaining text can be shorter than the keys.
void ValidationTest::typing_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");

    QTest::newRow("count at top") << "randomCountEdit"
                                  << "65536"
                                  << "65536" << true;
    // One above the top still stays in the field in full; only the acceptable flag turns false, so
    // the user sees the number that is too large.
    QTest::newRow("count above top") << "randomCountEdit"
                                     << "65537"
                                     << "65537" << false;
    QTest::newRow("count no sign") << "randomCountEdit"
                                   << "-12"
                                   << "12" << true;
    // This field takes no prefix: the "x" is dropped and the digits around it close up to "010".
    QTest::newRow("count no hex") << "randomCountEdit"
                                  << "0x10"
                                  << "010" << true;

    QTest::newRow("hex") << "flasherasesizeEdit"
                         << "0x1000"
                         << "0x1000" << true;
    QTest::newRow("hex upper prefix") << "flasherasesizeEdit"
                                      << "0X1aF"
                                      << "0X1aF" << true;
    // A prefix without digits has to pass, or nobody could type past it on the way to "0x1000"; it
    // counts as acceptable even when left like that.
    QTest::newRow("bare prefix") << "flasherasesizeEdit"
                                 << "0x"
                                 << "0x" << true;
    // Hex letters count only after "0x": "1" stays, "a" is refused, and "2" then follows the "1",
    // giving "12".
    QTest::newRow("letter without prefix") << "flasherasesizeEdit"
                                           << "1a2"
                                           << "12" << true;
    QTest::newRow("x first") << "flasherasesizeEdit"
                             << "x1"
                             << "1" << true;
    QTest::newRow("bad hex digit") << "flasherasesizeEdit"
                                   << "0xg1"
                                   << "0x1" << true;
    QTest::newRow("second x") << "flasherasesizeEdit"
                              << "0x1x2"
                              << "0x12" << true;
    QTest::newRow("blank and sign") << "flasherasesizeEdit"
                                    << " -7"
                                    << "7" << true;
    // Eleven keys for ten places: the prefix and eight digits fit, the ninth F is lost. The
    // longest hex text is therefore 0xFFFFFFFF, the top of 32 bits.
    QTest::newRow("ten characters") << "flasherasesizeEdit"
                                    << "0xFFFFFFFFF"
                                    << "0xFFFFFFFF" << true;
    // Six places here, so "0x" leaves room for four digits and the fifth F is dropped.
    QTest::newRow("pll off six") << "plloffdelayEdit"
                                 << "0xFFFFF"
                                 << "0xFFFF" << true;
    QTest::newRow("load address") << "loadaddrEdit"
                                  << "0x2000g"
                                  << "0x2000" << true;
    QTest::newRow("efuse") << "efuseEdit"
                           << "12345678901"
                           << "1234567890" << true;

    // Found in the group boxes at run time: four and ten characters.
    QTest::newRow("qspi four") << "qebitEdit"
                               << "0x1FF"
                               << "0x1F" << true;
    QTest::newRow("qspi number") << "qspidataEdit"
                                 << "4z"
                                 << "4" << true;
    QTest::newRow("bad block ten") << "snblock8Edit"
                                   << "0x123456789"
                                   << "0x12345678" << true;

    QTest::newRow("bus 8") << "emmcbusEdit"
                           << "8"
                           << "8" << true;
    // The refused key leaves the field empty, and an empty field is not acceptable, hence false
    // although nothing wrong is shown.
    QTest::newRow("bus 2 refused") << "emmcbusEdit"
                                   << "2"
                                   << "" << false;
    // Only 1, 4 and 8 pass, so "1" is taken and "16" is refused as a whole when the 6 arrives; the
    // "1" before it remains and is acceptable.
    QTest::newRow("bus 16 stops at 1") << "emmcbusEdit"
                                       << "16"
                                       << "1" << true;
    QTest::newRow("bus 0 refused") << "emmcbusEdit"
                                   << "04"
                                   << "4" << true;

    QTest::newRow("delay 127") << "drvdelayEdit"
                               << "127"
                               << "127" << true;
    // 127 is the top for the delays. 128 can be typed but is not acceptable, while a fourth digit,
    // as in the next row, is not taken at all.
    QTest::newRow("delay 128 not complete") << "sampledelayEdit"
                                            << "128"
                                            << "128" << false;
    QTest::newRow("delay four digits") << "drvdelayEdit"
                                       << "1280"
                                       << "128" << false;
    QTest::newRow("ehse src one char") << "ehseSrcEdit"
                                       << "21"
                                       << "2" << true;
    QTest::newRow("ehse div two chars") << "ehseDivEdit"
                                        << "320"
                                        << "32" << true;
    QTest::newRow("ehse div 33 not complete") << "ehseDivEdit"
                                              << "33"
                                              << "33" << false;
}

// Sends the keys to the named field of a window whose groups are switched on, then compares both
// what is left and the field's own judgement of it.
void ValidationTest::typing() {
    QFETCH(QString, edit);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(bool, acceptable);

    // Every storage group usable, so each field takes keys.
    child<QCheckBox>(window.get(), "qspiCheck")->setChecked(true);
    child<QComboBox>(window.get(), "storageCombo")->setCurrentIndex(3);
    child<QGroupBox>(window.get(), "emmcGroupBox")->setEnabled(true);

    auto* field = child<QLineEdit>(window.get(), qPrintable(edit));
    // A disabled field, or one inside a disabled group box, would take no keys and the comparison
    // below would fail for a misleading reason.
    QVERIFY(field->isEnabled());
    field->clear();
    // Keys go in one at a time, so the validator judges every text on the way; setText would skip
    // it and prove nothing here.
    QTest::keyClicks(field, keys);
    QCOMPARE(field->text(), text);
    QCOMPARE(field->hasAcceptableInput(), acceptable);
}

// The state travels as an int, because the column type must be exactly the type that QFETCH names
// in the test body.
void ValidationTest::validatorStates_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");

    const int invalid = QValidator::Invalid;
    const int intermediate = QValidator::Intermediate;
    const int acceptable = QValidator::Acceptable;
    // Number mode never answers Intermediate for a non-empty text.
    QTest::newRow("number empty") << "spieraseEdit"
                                  << "" << intermediate;
    QTest::newRow("number 123") << "spieraseEdit"
                                << "123" << acceptable;
    QTest::newRow("number 0x1aF") << "spieraseEdit"
                                  << "0x1aF" << acceptable;
    QTest::newRow("number 0X10") << "spieraseEdit"
                                 << "0X10" << acceptable;
    QTest::newRow("number 0x") << "spieraseEdit"
                               << "0x" << acceptable;
    QTest::newRow("number 1a") << "spieraseEdit"
                               << "1a" << invalid;
    QTest::newRow("number x1") << "spieraseEdit"
                               << "x1" << invalid;
    QTest::newRow("number 0xg") << "spieraseEdit"
                                << "0xg" << invalid;
    QTest::newRow("number -1") << "spieraseEdit"
                               << "-1" << invalid;
    QTest::newRow("number blank 1") << "spieraseEdit"
                                    << " 1" << invalid;
    QTest::newRow("number 0x1x") << "spieraseEdit"
                                 << "0x1x" << invalid;
    QTest::newRow("number 0xX1") << "spieraseEdit"
                                 << "0xX1" << invalid;
    // Decimal digits of other scripts pass and the superscript two does not, the same line that
    // QChar::isDigit draws.
    QTest::newRow("number Arabic-Indic digits")
        << "spieraseEdit" << QStringLiteral("\u0661\u0662") << acceptable;
    QTest::newRow("number superscript two")
        << "spieraseEdit" << QStringLiteral("\u00B2") << invalid;

    QTest::newRow("bus empty") << "emmcbusEdit"
                               << "" << intermediate;
    for (const char* good : {"1", "4", "8"})
        QTest::newRow(qPrintable(QStringLiteral("bus %1").arg(good)))
            << "emmcbusEdit" << good << acceptable;
    // Here "16" is judged as one text and is Invalid, not Intermediate; that answer is what stops
    // the 6 in the typing test.
    for (const char* bad : {"0", "2", "16", "x", "-1"})
        QTest::newRow(qPrintable(QStringLiteral("bus %1").arg(bad)))
            << "emmcbusEdit" << bad << invalid;
}

// Calls validate() directly, without the line edit, so a length limit of the field plays no part.
// Text and cursor position are passed by reference and could be changed, so both are compared with
// the input afterwards.
void ValidationTest::validatorStates() {
    QFETCH(QString, edit);
    QFETCH(QString, input);
    QFETCH(int, state);

    const QValidator* validator = child<QLineEdit>(window.get(), qPrintable(edit))->validator();
    QVERIFY(validator);
    QString text = input;
    int pos = text.size();
    QCOMPARE(int(validator->validate(text, pos)), state);
    QCOMPARE(text, input); // never rewritten
    QCOMPARE(pos, input.size());
}

// The value column shows what a failure does to the caller's variable: an empty or out-of-range
// text leaves the 77 in place, while a malformed one sets it to 0 and gives no warning. The result
// alone does not tell these cases apart.
void ValidationTest::checkFieldValueCases_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("max");
    QTest::addColumn<bool>("result");
    QTest::addColumn<uint>("value"); // starts at 77
    QTest::addColumn<QString>("warning");

    const QString empty = QStringLiteral("spi clk freq 的输入不能为空!");
    const QString range = QStringLiteral("spi clk freq 的值超出范围!");
    QTest::newRow("empty") << "" << 0xFFFFFFFFu << false << 77u << empty;
    QTest::newRow("mixed case hex at max") << "0XfF" << 255u << true << 255u << QString();
    QTest::newRow("hex above max") << "0x100" << 255u << false << 77u << range;
    QTest::newRow("decimal above max") << "256" << 255u << false << 77u << range;
    QTest::newRow("32-bit top") << "4294967295" << 0xFFFFFFFFu << true << 0xFFFFFFFFu << QString();
    // 4294967296 is 2 to the power of 32 and would wrap to 0 in a uint32_t. It has to be reported
    // as out of range even though the limit is the largest 32-bit value; the hex row after it is
    // the same number.
    QTest::newRow("beyond 32 bits") << "4294967296" << 0xFFFFFFFFu << false << 77u << range;
    QTest::newRow("hex beyond 32 bits") << "0x100000000" << 0xFFFFFFFFu << false << 77u << range;
    // The validator lets this text through, so it can reach a handler from the keyboard; the read
    // then fails without any box.
    QTest::newRow("bare prefix silent") << "0x" << 0xFFFFFFFFu << false << 0u << QString();
    QTest::newRow("stray character silent") << "12a" << 0xFFFFFFFFu << false << 0u << QString();
    QTest::newRow("hex") << "0x1000" << 0xFFFFFFFFu << true << 4096u << QString();
    QTest::newRow("zero") << "0" << 0xFFFFFFFFu << true << 0u << QString();
}

void ValidationTest::checkFieldValueCases() {
    QFETCH(QString, text);
    QFETCH(uint, max);
    QFETCH(bool, result);
    QFETCH(uint, value);
    QFETCH(QString, warning);

    // A field inside a group box of the window, without a length limit: the
    // warning opens over the group box, not over the window.
    auto* edit = child<QLineEdit>(window.get(), "drvdelayEdit");
    edit->setText(text); // bypasses the validator, as loaded settings do
    // Has to exist before the call: the warning is modal, and the answerer records the boxes that
    // open while checkFieldValue runs.
    ModalAnswerer answerer;
    // Must be the same 77 as in the data rows, where it stands for "not written".
    uint32_t read = 77;
    QCOMPARE(varnolt::checkFieldValue(edit, &read, QStringLiteral("spi clk freq"), max), result);
    QCOMPARE(read, value);

    // Success and the silent failures share this path; for both, a box of any kind is an error.
    if (warning.isEmpty()) {
        QCOMPARE(answerer.seen().size(), 0);
        return;
    }
    // QCOMPARE leaves the function when it fails, so first() below is reached only with exactly
    // one box recorded.
    QCOMPARE(answerer.seen().size(), 1);
    const SeenModal& box = answerer.seen().first();
    QCOMPARE(box.title, QStringLiteral("警告"));
    QCOMPARE(box.text, warning);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent, child<QWidget>(window.get(), "emmcGroupBox"));
}

// The .moc include after this has to stay: the class has Q_OBJECT in a source file, and Qt Test
// finds the slots through the code moc generates.
VARNOLT_WINDOW_TEST(ValidationTest)
#include "validation_test.moc"
