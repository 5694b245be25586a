// "保存输出文件" on the pre-header page: the image against the header's check
// values, the order in which fields are read and refused, the three writes,
// and the command line building the same image from the saved settings.
#include "mainwindow.h"
#include "support/page_test_support.h"

#include "format/image_header.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace varnolt::test;

namespace {

// boxes() gives a message box as its title, a bar and its text, and the expectations in this file
// are written in that form.
const QString kWritten = QStringLiteral("提示|操作成功完成，已输出新文件!");

// Overwrites four bytes in place, lowest byte first: 0x104000 at offset 8 becomes 00 40 10 00. The
// array must already reach offset + 3.
void putLe32(QByteArray& data, int offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[offset + i] = char(value >> (8 * i));
}

} // namespace

// Presses the output button on a window whose input is a small program in the work directory, then
// compares the dialogs seen and the bytes written. Tests state only the fields that differ from
// the form's defaults, so a changed default can break rows that do not mention it.
class PreheaderOutputTest : public PageTest {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test and each data row. The base init runs first because
    // workDir and the window are used right after it.
    void init() {
        PageTest::init();
        // Sixteen bytes, which need no padding, so the resulting image is 256 + 16 = 272 bytes.
        QVERIFY(writeFile(workDir->file("prog.bin"), "0123456789abcdef"));
        setFields({{"filepathEdit", "prog.bin"}});
    }

    void defaultSettingsImage();
    void padding_data();
    void padding();
    void configuration_data();
    void configuration();
    void refusals_data();
    void refusals();
    void cancelWritesNothing();
    void inputReplacedByItsImage();
    void failedWrites_data();
    void failedWrites();
    void commandLineBuildsTheSameImage();

  private:
    // Presses the button and returns the dialogs that appeared. The file name is used only if the
    // page asks for one, so refused runs can go through here too.
    QVector<SeenModal> output(const QString& out) {
        return press(window.get(), "outputBtn", {chooseFileIfAsked(out)});
    }
};

// The form's default texts with the 16 bytes "0123456789abcdef".
void PreheaderOutputTest::defaultSettingsImage() {
    const auto seen = press(window.get(), "outputBtn", {ModalAnswerer::acceptProposed()});
    QCOMPARE(boxes(seen), QStringList{kWritten});
    // value(0) yields an empty entry when no file dialog was opened, so the test then fails on the
    // title instead of reading past the end.
    const auto dialog = fileDialogs(seen).value(0);
    QCOMPARE(dialog.title, QStringLiteral("选择输出文件"));
    QCOMPARE(dialog.proposed, QStringList{QDir(workDir->path()).filePath("image.bin")});
    QCOMPARE(dialog.nameFilters, QStringList{"二进制文件 (*.bin)"});

    // The header starts as all 0xFF and only known fields are put in. Words not listed below, such
    // as the one at offset 24, are thereby required to stay 0xFF.
    QByteArray expected(256, '\xFF');
    expected.replace(0, 4, "IMGH");
    // Byte offset and expected 32-bit word. Offset 12 is the code length, 16. Offset 16 repeats
    // the program's second word: "4567" is 34 35 36 37, which reads as 0x37363534 with the lowest
    // byte first. The eight zeros from offset 48 are the bad block fields.
    const struct {
        int offset;
        uint32_t value;
    } words[] = {
        {4, 0},           {8, 0x104000},     {12, 16},
        {16, 0x37363534}, {20, 0x33F0DCE9},  {28, 12000000},
        {32, 0x20},       {48, 0},           {52, 0},
        {56, 0},          {60, 0},           {64, 0},
        {68, 0},          {72, 0},           {76, 0},
        {92, 0x00B05A03}, {96, 0x00A0C803},  {100, 0x18},
        {104, 0},         {112, 0},          {116, 0xFFFFFFFF},
        {120, 0},         {188, 0x1584C3DF},
    };
    for (const auto& w : words)
        putLe32(expected, w.offset, w.value);
    // pll_off_delay 0 (16 bits), ehse_src 1, ehse_div 1 - 1.
    expected.replace(108, 4, QByteArray("\x00\x00\x01\x00", 4));
    expected += "0123456789abcdef";
    // Compares the whole file, so stray bytes after the code would fail as well.
    QCOMPARE(readFile(workDir->file("image.bin")), expected);
}

// The code is filled up to the next multiple of 16. codeWord1 is the header's copy of code bytes 4
// to 7.
void PreheaderOutputTest::padding_data() {
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<int>("codeLength");
    QTest::addColumn<uint32_t>("codeWord1");

    // Byte i has the value i, so a shifted or swapped byte shows up in the comparison.
    QByteArray hundred(100, '\0');
    for (int i = 0; i < hundred.size(); ++i)
        hundred[i] = char(i);
    // 100 lies between 96 and 112, so 12 bytes of padding are added. The u suffix matters: the
    // streamed value must have the column's type, uint32_t.
    QTest::newRow("100 bytes") << hundred << 112 << 0x07060504u;
    QTest::newRow("64 bytes, no padding") << hundred.left(64) << 64 << 0x07060504u;
    // Only byte 4 comes from the program, and 5 to 7 are padding: 05 FF FF FF reads as 0xFFFFFF05.
    // The word is therefore taken after padding, not before.
    QTest::newRow("5 bytes") << QByteArray("\x01\x02\x03\x04\x05", 5) << 16 << 0xFFFFFF05u;
}

void PreheaderOutputTest::padding() {
    QFETCH(QByteArray, program);
    QFETCH(int, codeLength);
    QFETCH(uint32_t, codeWord1);

    // Replaces the 16-byte program written by init().
    QVERIFY(writeFile(workDir->file("prog.bin"), program));
    QCOMPARE(boxes(output(workDir->file("out.bin"))), QStringList{kWritten});
    const QByteArray image = readFile(workDir->file("out.bin"));
    QCOMPARE(image.size(), 256 + codeLength);
    // The cast gives both sides the same type, which QCOMPARE requires.
    QCOMPARE(int(le32(image, 12)), codeLength);
    QCOMPARE(le32(image, 16), codeWord1);
    QCOMPARE(image.mid(256, program.size()), program);
    // For the 64-byte program both sides are empty, which states that nothing was appended.
    QCOMPARE(image.mid(256 + program.size()), QByteArray(codeLength - program.size(), '\xFF'));
}

// Which fields reach the header, by storage type and boxes.
void PreheaderOutputTest::configuration_data() {
    // A row sets its fields and names the slice of the image, by offset and bytes, that they
    // should produce.
    QTest::addColumn<QVector<Field>>("fields");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");

    // Filled in for two rows that differ only in storage type, so the difference in the header
    // comes from the type alone.
    const QVector<Field> emmcFields{{"emmcbusEdit", "4"},
                                    {"drvdelayEdit", "5"},
                                    {"sampledelayEdit", "3"},
                                    {"clkdivCheck", "true"},
                                    {"clkdrvdivCheck", "true"}};
    const QVector<Field> qspiFields{
        {"qspiCheck", "true"},   {"rstaEdit", "0x05"}, {"wstaEdit", "0x01"}, {"snfregEdit", "0xB0"},
        {"qebitEdit", "1"},      {"qriEdit", "0x6B"},  {"qinsEdit", "1"},    {"qspiaddrEdit", "1"},
        {"dummycycleEdit", "8"}, {"qspidataEdit", "4"}};

    // emmc_clk_freq 24000000, bus width 4, emmc_cfg 0x00506120.
    QTest::newRow("emmc") << (emmcFields + QVector<Field>{{"storageCombo", "emmc"}}) << 80
                          << QByteArray("\x00\x36\x6E\x01\x04\x00\x00\x00\x20\x61\x50\x00", 12);
    // With the same texts in the fields, the twelve bytes from offset 80 keep their 0xFF fill.
    QTest::newRow("eMMC fields unused by spi nor")
        << (emmcFields + QVector<Field>{{"storageCombo", "spi nor"}}) << 80
        << QByteArray(12, '\xFF');
    // Offsets 37 and 38 belong to rsta and wsta and stay 0xFF, although both fields hold values.
    // sn_freg lands at 39 as B0.
    QTest::newRow("qspi, spi nand: sn_freg")
        << (qspiFields + QVector<Field>{{"storageCombo", "spi nand"}}) << 36
        << QByteArray("\x01\xFF\xFF\xB0\x01\x6B\x01\x01\x08\x04", 10);
    // The reverse case: 05 and 01 at offsets 37 and 38, and 0xFF at 39. The later empty text for
    // "snfregEdit" replaces the shared one, and an empty field that was read would be refused.
    QTest::newRow("qspi, spi nor: rsta and wsta, sn_freg not read")
        << (qspiFields + QVector<Field>{{"storageCombo", "spi nor"}, {"snfregEdit", ""}}) << 36
        << QByteArray("\x01\x05\x01\xFF\x01\x6B\x01\x01\x08\x04", 10);
    // Offsets 37 to 39 all stay 0xFF, and the emptied rsta field raises no warning. The remaining
    // QSPI bytes are written for this storage type too.
    QTest::newRow("qspi, emmc: neither")
        << (qspiFields + QVector<Field>{{"storageCombo", "emmc"}, {"rstaEdit", ""}}) << 36
        << QByteArray("\x01\xFF\xFF\xFF\x01\x6B\x01\x01\x08\x04", 10);
    QTest::newRow("no qspi: its empty fields are not read")
        << QVector<Field>{{"storageCombo", "spi nor"}} << 36 << QByteArray(10, '\xFF');
    QTest::newRow("crc flag") << QVector<Field>{{"crcCheck", "true"}} << 4
                              << QByteArray("\x01\x00\x00\x00", 4);
    // Eight words, one per bad block field. Block n sits at 4 * (n - 1), so the fourth is at 12
    // and the eighth at 28.
    QByteArray badBlocks(32, '\0');
    putLe32(badBlocks, 0, 1);
    putLe32(badBlocks, 12, 0x10);
    putLe32(badBlocks, 28, 8);
    // The storage type is left at its default "None", which is what keeps the group disabled.
    QTest::newRow("bad blocks, read even when their group is disabled")
        << QVector<Field>{{"snblock1Edit", "1"}, {"snblock4Edit", "0x10"}, {"snblock8Edit", "8"}}
        << 48 << badBlocks;
    // 50000000 is 0x02FAF080, stored as 80 F0 FA 02, and the erase value follows as a word of its
    // own.
    QTest::newRow("clocks and delay")
        << QVector<Field>{{"spiclkEdit", "50000000"}, {"spieraseEdit", "0xD8"}} << 28
        << QByteArray("\x80\xF0\xFA\x02\xD8\x00\x00\x00", 8);
    // The first delay takes four bytes and the second only two. The divider is stored less one, so
    // 32 becomes 0x1F and still fits beside the source byte 02.
    QTest::newRow("pll, ehse divider 32")
        << QVector<Field>{{"pllondelayEdit", "0x100"},
                          {"plloffdelayEdit", "0xFFFF"},
                          {"ehseSrcEdit", "2"},
                          {"ehseDivEdit", "32"}}
        << 104 << QByteArray("\x00\x01\x00\x00\xFF\xFF\x02\x1F", 8);
    // The delay is the word at 116 and the speed mode the word at 120, where HS400 is stored as 3.
    QTest::newRow("speed mode HS400, sample delay 7")
        << QVector<Field>{{"emmcspeedmodeCombo", "HS400"}, {"spisampledelayEdit", "7"}} << 116
        << QByteArray("\x07\x00\x00\x00\x03\x00\x00\x00", 8);
}

void PreheaderOutputTest::configuration() {
    QFETCH(QVector<Field>, fields);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);

    setFields(fields);
    QCOMPARE(boxes(output(workDir->file("out.bin"))), QStringList{kWritten});
    const QByteArray image = readFile(workDir->file("out.bin"));
    QCOMPARE(image.mid(offset, bytes.size()), bytes);
    // Checked for each row, because the slice above would not reveal a checksum computed before
    // the last field was set.
    QVERIFY(varnolt::format::header_crc_ok(reinterpret_cast<const uint8_t*>(image.constData())));
}

void PreheaderOutputTest::refusals_data() {
    // Rows that set one bad field also fix the reading order: the first field refused ends the
    // run, so its warning is the only one expected.
    QTest::addColumn<QVector<Field>>("fields");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<Field>("after"); // a field's text afterwards

    // A pair of empty strings, meaning that no field text is checked afterwards.
    const Field none;
    QTest::newRow("load address empty") << QVector<Field>{{"loadaddrEdit", ""}}
                                        << QStringList{"警告|load_address 的输入不能为空!"} << none;
    // The clock and delay fields get their default back: two boxes in a row,
    // or only the second for a text that is not a number.
    QTest::newRow("spi clk empty") << QVector<Field>{{"spiclkEdit", ""}}
                                   << QStringList{"警告|spi clk freq 的输入不能为空!",
                                                  "警告|spi clk freq 不得为空, 将使用默认值"}
                                   << Field{"spiclkEdit", "12000000"};
    // "0x" is not empty, so the first of the two boxes is skipped, but it holds no digits and
    // still leads to the default.
    QTest::newRow("spi clk not a number") << QVector<Field>{{"spiclkEdit", "0x"}}
                                          << QStringList{"警告|spi clk freq 不得为空, 将使用默认值"}
                                          << Field{"spiclkEdit", "12000000"};
    QTest::newRow("emmc clk empty") << QVector<Field>{{"emmclkEdit", ""}}
                                    << QStringList{"警告|emmc clk freq 的输入不能为空!",
                                                   "警告|emmc clk freq 不得为空, 将使用默认值"}
                                    << Field{"emmclkEdit", "24000000"};
    QTest::newRow("spi sample delay empty")
        << QVector<Field>{{"spisampledelayEdit", ""}}
        << QStringList{"警告|spi sample delay 的输入不能为空!",
                       "警告|spi sample delay 不得为空, 将使用默认值"}
        << Field{"spisampledelayEdit", "0xFFFFFFFF"};
    // The warning counts from zero: the fourth field is bad block[3].
    QTest::newRow("fourth bad block empty")
        << QVector<Field>{{"snblock4Edit", ""}} << QStringList{"警告|bad block[3] 的输入不能为空!"}
        << none;
    // The eMMC fields are checked even when the storage type does not use them.
    QTest::newRow("bus width empty, storage None")
        << QVector<Field>{{"emmcbusEdit", ""}} << QStringList{"警告|emmc_bus_width 的输入不能为空!"}
        << none;
    QTest::newRow("drive delay 128") << QVector<Field>{{"drvdelayEdit", "128"}}
                                     << QStringList{"警告|drv_delay 的值超出范围!"} << none;
    // The other QSPI fields are empty as well. Only sn_freg is reported, so it is read before
    // qe_bit.
    QTest::newRow("sn_freg empty, qspi on spi nand")
        << QVector<Field>{{"qspiCheck", "true"}, {"storageCombo", "spi nand"}}
        << QStringList{"警告|sn_freg 的输入不能为空!"} << none;
    // With storage "None" sn_freg is not read, and qe_bit becomes the first empty field met.
    QTest::newRow("qe_bit empty, qspi") << QVector<Field>{{"qspiCheck", "true"}}
                                        << QStringList{"警告|qe_bit 的输入不能为空!"} << none;
    // One more than the 16-bit field can hold; 65535 is accepted in the configuration rows.
    QTest::newRow("pll_off_delay above 0xFFFF")
        << QVector<Field>{{"plloffdelayEdit", "65536"}}
        << QStringList{"警告|pll_off_delay 的值超出范围!"} << none;
    QTest::newRow("ehse divider empty") << QVector<Field>{{"ehseDivEdit", ""}}
                                        << QStringList{"警告|ehse_div 的输入不能为空!"} << none;
    QTest::newRow("input path empty")
        << QVector<Field>{{"filepathEdit", ""}} << QStringList{"警告|输入文件不得为空!"} << none;
    QTest::newRow("input missing") << QVector<Field>{{"filepathEdit", "none.bin"}}
                                   << QStringList{"警告|输入文件不存在!"} << none;
    // A directory passes the test for existence but cannot be read as a file, which leads to this
    // separate warning.
    QTest::newRow("input unreadable")
        << QVector<Field>{{"filepathEdit", "adir"}}
        << QStringList{"警告|读取输入文件失败, 该文件可能被占用!"} << none;
    QTest::newRow("input empty") << QVector<Field>{{"filepathEdit", "empty.bin"}}
                                 << QStringList{"警告|输入文件为空!"} << none;
}

// A refused run asks for no output name and writes nothing.
void PreheaderOutputTest::refusals() {
    QFETCH(QVector<Field>, fields);
    QFETCH(QStringList, expected);
    QFETCH(Field, after);

    QVERIFY(QDir(workDir->path()).mkdir("adir"));
    QVERIFY(writeFile(workDir->file("empty.bin"), QByteArray()));
    setFields(fields);
    // Listed after the directory and the empty file are made, so only the button press can change
    // it.
    const QStringList before = entries();
    const auto seen = output(workDir->file("out.bin"));
    // The complete list is compared, so a run that went on to a second refused field would fail.
    QCOMPARE(boxes(seen), expected);
    QVERIFY(fileDialogs(seen).isEmpty());
    QCOMPARE(entries(), before);
    // Filled only in the rows where a default is put back.
    if (!after.first.isEmpty()) {
        auto* edit = child<QLineEdit>(window.get(), qPrintable(after.first));
        QCOMPARE(edit->text(), after.second);
        // The reset warning stands over the field's own page or group.
        QCOMPARE(seen.last().parent, edit->parentWidget());
    }
}

// The default settings and the program from init() are valid, so the press gets as far as the file
// dialog that is cancelled.
void PreheaderOutputTest::cancelWritesNothing() {
    pressCancelled("outputBtn", {});
}

// The input is read completely before the output is written.
void PreheaderOutputTest::inputReplacedByItsImage() {
    // The input's own path is chosen as output. Since that file exists, a question to replace it
    // follows and needs the second answer.
    const auto seen =
        press(window.get(), "outputBtn",
              {ModalAnswerer::chooseFile(workDir->file("prog.bin")), confirmReplace()});
    QCOMPARE(boxes(seen).mid(1), QStringList{kWritten}); // after the question to replace
    const QByteArray image = readFile(workDir->file("prog.bin"));
    QCOMPARE(image.size(), 272);
    // Had the file been opened for writing before it was read, these 16 bytes would be gone.
    QCOMPARE(image.mid(256), QByteArray("0123456789abcdef"));
}

// The size limit picks which of the three writes fails on the 272-byte image. 100 bytes stop the
// header data, 200 let that pass and stop encrypt_info, and 260 end four bytes into the code.
void PreheaderOutputTest::failedWrites_data() {
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("sizeLimit"); // 0: none
    QTest::addColumn<QString>("box");

    // Its directory does not exist, so opening fails and no limit is needed.
    QTest::newRow("cannot open") << "missing/out.bin" << 0
                                 << "错误|无法打开输出文件，文件可能被占用";
    QTest::newRow("header") << "out.bin" << 100 << "错误|输出文件头数据时发生错误";
    QTest::newRow("encrypt_info") << "out.bin" << 200 << "错误|输出 encrypt_info 数据时发生错误";
    QTest::newRow("code") << "out.bin" << 260 << "错误|输出 CODE 数据时发生错误";
}

// A failed write leaves no partial image behind.
void PreheaderOutputTest::failedWrites() {
    QFETCH(QString, out);
    QFETCH(int, sizeLimit);
    QFETCH(QString, box);

    const QStringList before = entries();
    // Declared outside the block so that it outlives the size limit.
    QVector<SeenModal> seen;
    {
        // The limit is lifted at the end of this block, before the checks run. The pointer stays
        // null for the row that sets none.
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit > 0)
            limit = std::make_unique<FileSizeLimit>(sizeLimit);
        seen = output(workDir->file(out));
    }
    QCOMPARE(boxes(seen), QStringList{box});
    // Neither a partial output nor a leftover temporary file may remain.
    QCOMPARE(entries(), before);
}

// The settings saved at close, given to the command line, give the same
// image as the window.
void PreheaderOutputTest::commandLineBuildsTheSameImage() {
    // Values away from the defaults, so a setting lost on the way through the file would change
    // the image. Decimal and hexadecimal texts are mixed: 0x2DC6C00 is 48000000.
    setFields({{"storageCombo", "emmc"},
               {"qspiCheck", "true"},
               {"crcCheck", "true"},
               {"clkdivCheck", "true"},
               {"emmcspeedmodeCombo", "HS200"},
               {"loadaddrEdit", "0x20000000"},
               {"spiclkEdit", "25000000"},
               {"emmclkEdit", "0x2DC6C00"},
               {"snblock2Edit", "17"},
               {"snblock7Edit", "0x3FF"},
               {"emmcbusEdit", "8"},
               {"drvdelayEdit", "9"},
               {"sampledelayEdit", "0x7F"},
               {"qebitEdit", "1"},
               {"qriEdit", "0xEB"},
               {"qinsEdit", "1"},
               {"qspiaddrEdit", "4"},
               {"dummycycleEdit", "6"},
               {"qspidataEdit", "4"},
               {"ehseDivEdit", "4"}});
    window->close(); // writes config.ini
    QVERIFY(QFileInfo::exists(workDir->file("config.ini")));
    // Closing only hides the window. The object and its field texts remain, so the button can
    // still be pressed on the same settings that were just saved.
    QCOMPARE(boxes(output(workDir->file("window.bin"))), QStringList{kWritten});

    QProcess cli;
    // The configuration and both file names are passed as relative names and are resolved here.
    cli.setWorkingDirectory(workDir->path());
    cli.start(QStringLiteral(VARNOLT_CLI),
              {"preheader", "--config", "config.ini", "prog.bin", "cli.bin"});
    // Also false if the program could not be started or is still running after 30 seconds.
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QByteArray image = readFile(workDir->file("window.bin"));
    // Checked first, so that two files that came back empty could not pass as equal.
    QCOMPARE(image.size(), 272);
    QCOMPARE(readFile(workDir->file("cli.bin")), image);
}

VARNOLT_WINDOW_TEST(PreheaderOutputTest)
#include "preheader_output_test.moc"
