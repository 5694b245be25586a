// The verify page and its report window: images of every state boot, damaged
// ones do not and name the check that fails, and what the window shows and
// saves is what varnolt-cli verify --json and inspect --json print for the
// same files.
#include "mainwindow.h"
#include "support/image_states.h"
#include "support/page_test_support.h"
#include "verify_report_window.h"

#include "common/json_reader.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace varnolt::test;
using varnolt::VerifyReportWindow;

namespace {

// How a test image is made from the fixtures.
enum class Make { Plain, Signed, Encrypted, SignedThenEncrypted, EncryptedThenSigned, Burn, Text };

// A byte to flip: the first byte past `offset` of the part it names.
enum class Part { None, Header, Code, Certificate, Signature, HeaderTag };

struct CheckRowSeen {
    QString name;
    QString result;
    QString reason;
    bool operator==(const CheckRowSeen& o) const {
        return name == o.name && result == o.result && reason == o.reason;
    }
};

QByteArray bytesOf(const varnolt::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

QByteArray bytesOf(const varnolt::SecureBytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

QByteArray imageBytes(Make make) {
    const ImageSet& s = image_set();
    switch (make) {
    case Make::Plain:
        return bytesOf(s.plain);
    case Make::Signed:
        return bytesOf(s.signed_image);
    case Make::Encrypted:
        return bytesOf(s.encrypted);
    case Make::SignedThenEncrypted:
        return bytesOf(s.signed_then_encrypted);
    case Make::EncryptedThenSigned:
        return bytesOf(s.encrypted_then_signed);
    case Make::Burn:
        return bytesOf(burn_image(s.signed_then_encrypted, 4096));
    case Make::Text:
        break;
    }
    return QByteArray("not an image, just words in a file\n").repeated(20);
}

// Where `part` starts in a signed image of the fixtures (code, certificate,
// signature follow the 256-byte header).
int partOffset(Part part) {
    const int code = 256;
    const int cert = code + int(image_set().code_length);
    switch (part) {
    case Part::Header:
        return 100; // under header_crc
    case Part::Code:
        return code + 5;
    case Part::Certificate:
        return cert + 10; // the image key's modulus, under the root key's signature
    case Part::Signature:
        return cert + 780 + 7;
    case Part::HeaderTag:
        return 240 + 3;
    case Part::None:
        break;
    }
    return -1;
}

// varnolt-cli's standard output for `args`, run in `dir`.
QByteArray cliOutput(const QString& dir, const QStringList& args) {
    QProcess cli;
    cli.setWorkingDirectory(dir);
    cli.start(QStringLiteral(VARNOLT_CLI), args);
    if (!cli.waitForFinished(60000))
        qFatal("varnolt-cli did not end");
    return cli.readAllStandardOutput();
}

} // namespace

class VerifyPageTest : public WindowTest {
    Q_OBJECT

  private slots:
    void goodImagesBoot_data();
    void goodImagesBoot();
    void damagedImagesDoNotBoot_data();
    void damagedImagesDoNotBoot();
    void savedReportsAreTheCommandLines();
    void droppedFileIsChecked();
    void encryptedImageWithoutKeyIsRefused();

  private:
    QString write(const QString& name, const QByteArray& data);
    // Fills the page, presses its button; the report window, or null when
    // none opened (a box stopped the check).
    VerifyReportWindow* runCheck(const QString& image, const QString& keyHash,
                                 const QString& aesKey, QStringList* boxesSeen = nullptr);
    // The rows of the report window, and the verify --json of the same files.
    static QVector<CheckRowSeen> rowsShown(VerifyReportWindow* report);
    QVector<CheckRowSeen> rowsOfCli(const QStringList& args, bool& passed);
};

QString VerifyPageTest::write(const QString& name, const QByteArray& data) {
    const QString path = workDir->file(name);
    if (!writeFile(path, data))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

VerifyReportWindow* VerifyPageTest::runCheck(const QString& image, const QString& keyHash,
                                             const QString& aesKey, QStringList* boxesSeen) {
    child<QLineEdit>(window.get(), "verifyimageEdit")->setText(image);
    child<QLineEdit>(window.get(), "verifykeyhashEdit")->setText(keyHash);
    child<QLineEdit>(window.get(), "verifyaeskeyEdit")->setText(aesKey);
    const QVector<SeenModal> seen = press(window.get(), "verifyBtn");
    if (boxesSeen != nullptr)
        *boxesSeen = boxes(seen);
    auto* report = window->findChild<VerifyReportWindow*>(QStringLiteral("verifyReportWindow"));
    return report != nullptr && report->isVisible() ? report : nullptr;
}

QVector<CheckRowSeen> VerifyPageTest::rowsShown(VerifyReportWindow* report) {
    auto* tree = child<QTreeWidget>(report, "checksTree");
    QVector<CheckRowSeen> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        rows.push_back({item->data(1, Qt::UserRole).toString(),
                        item->data(0, Qt::UserRole).toString(), item->text(4)});
    }
    return rows;
}

QVector<CheckRowSeen> VerifyPageTest::rowsOfCli(const QStringList& args, bool& passed) {
    const QByteArray out = cliOutput(workDir->path(), QStringList{"verify", "--json"} + args);
    varnolt::JsonValue doc;
    if (!varnolt::parse_json(out.toStdString(), doc))
        qFatal("verify --json printed no JSON: %s", out.constData());
    const varnolt::JsonValue* checks = doc.member("checks");
    const varnolt::JsonValue* ok = doc.member("passed");
    if (checks == nullptr || ok == nullptr)
        qFatal("verify --json without checks or passed");
    passed = ok->boolean;
    QVector<CheckRowSeen> rows;
    for (const varnolt::JsonValue& c : checks->items)
        rows.push_back({QString::fromStdString(c.string_member("check")),
                        QString::fromStdString(c.string_member("result")),
                        QString::fromStdString(c.string_member("reason"))});
    return rows;
}

void VerifyPageTest::goodImagesBoot_data() {
    QTest::addColumn<int>("make");
    QTest::addColumn<bool>("keyHash");
    QTest::addColumn<bool>("aesKey");
    QTest::addColumn<QString>("state");
    // Unsigned images on a board with no key hash burnt.
    QTest::newRow("plain") << int(Make::Plain) << false << false << "未签名也未加密";
    QTest::newRow("encrypted") << int(Make::Encrypted) << false << true << "已加密";
    QTest::newRow("signed") << int(Make::Signed) << true << false << "已签名";
    QTest::newRow("signed then encrypted")
        << int(Make::SignedThenEncrypted) << true << true << "先签名后加密";
    QTest::newRow("encrypted then signed")
        << int(Make::EncryptedThenSigned) << true << true << "先加密后签名";
    QTest::newRow("burn image") << int(Make::Burn) << true << true
                                << "烧录镜像, 其中的镜像: 先签名后加密";
}

void VerifyPageTest::goodImagesBoot() {
    QFETCH(int, make);
    QFETCH(bool, keyHash);
    QFETCH(bool, aesKey);
    QFETCH(QString, state);
    const ImageSet& s = image_set();
    const QString image = write("image.bin", imageBytes(Make(make)));
    const QString hash = keyHash ? write("rotkpub.hash", bytesOf(s.key_hash)) : QString();
    const QString key = aesKey ? write("aes.bin", bytesOf(s.aes_key)) : QString();

    VerifyReportWindow* report = runCheck(image, hash, key);
    QVERIFY(report);
    // The wait cursor went with the check; the report leaves the window usable.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(!report->isModal());
    QVERIFY(report->isWindow());
    QVERIFY(child<QLabel>(report, "verdictLabel")->property("willBoot").toBool());
    QCOMPARE(child<QLabel>(report, "verdictLabel")->text(), QStringLiteral("✔ 可以启动"));
    QCOMPARE(child<QLabel>(report, "imageStateLabel")->text(), "镜像状态: " + state);

    const QVector<CheckRowSeen> rows = rowsShown(report);
    QVERIFY(!rows.isEmpty());
    for (const CheckRowSeen& row : rows) {
        // Without a key hash, only what needs it is left out.
        const QString expected = keyHash || row.result != "SKIP" ? "PASS" : "SKIP";
        QVERIFY2(row.result == expected, qPrintable(row.name + ": " + row.reason));
    }
    bool passed = false;
    QStringList args{image};
    if (keyHash)
        args << "--key-hash" << hash;
    if (aesKey)
        args << "--aes-key" << key;
    QCOMPARE(rowsShown(report), rowsOfCli(args, passed));
    QVERIFY(passed);
}

void VerifyPageTest::damagedImagesDoNotBoot_data() {
    QTest::addColumn<int>("make");
    QTest::addColumn<int>("part");
    QTest::addColumn<bool>("wrongKeyHash");
    QTest::addColumn<bool>("wrongAesKey");
    QTest::addColumn<QString>("failing");

    QTest::newRow("header byte") << int(Make::Signed) << int(Part::Header) << false << false
                                 << "header_crc";
    QTest::newRow("code byte") << int(Make::Signed) << int(Part::Code) << false << false
                               << "image_signature";
    QTest::newRow("certificate byte")
        << int(Make::Signed) << int(Part::Certificate) << false << false << "cert_signature";
    QTest::newRow("signature byte")
        << int(Make::Signed) << int(Part::Signature) << false << false << "image_signature";
    QTest::newRow("header tag byte")
        << int(Make::EncryptedThenSigned) << int(Part::HeaderTag) << false << false << "header_tag";
    QTest::newRow("wrong key hash")
        << int(Make::Signed) << int(Part::None) << true << false << "key_hash";
    QTest::newRow("wrong AES key")
        << int(Make::SignedThenEncrypted) << int(Part::None) << false << true << "header_tag";
    QTest::newRow("no image at all")
        << int(Make::Text) << int(Part::None) << false << false << "header_crc";
}

void VerifyPageTest::damagedImagesDoNotBoot() {
    QFETCH(int, make);
    QFETCH(int, part);
    QFETCH(bool, wrongKeyHash);
    QFETCH(bool, wrongAesKey);
    QFETCH(QString, failing);
    const ImageSet& s = image_set();
    QByteArray bytes = imageBytes(Make(make));
    if (Part(part) != Part::None)
        bytes[partOffset(Part(part))] = char(bytes[partOffset(Part(part))] ^ 0x10);
    const QString image = write("image.bin", bytes);
    QByteArray hashBytes = bytesOf(s.key_hash);
    if (wrongKeyHash)
        hashBytes[0] = char(hashBytes[0] ^ 1);
    const QString hash = write("rotkpub.hash", hashBytes);
    const QString key = write("aes.bin", bytesOf(wrongAesKey ? s.other_aes_key : s.aes_key));
    // A text file is no image: its check asks for no keys.
    const bool text = Make(make) == Make::Text;

    VerifyReportWindow* report = runCheck(image, text ? QString() : hash, text ? QString() : key);
    QVERIFY(report);
    auto* verdict = child<QLabel>(report, "verdictLabel");
    QVERIFY(!verdict->property("willBoot").toBool());
    QCOMPARE(verdict->text(), QStringLiteral("✘ 不能启动"));
    // The one line that says why names the first check that failed.
    QVERIFY2(child<QLabel>(report, "verdictReasonLabel")->text().contains(failing),
             qPrintable(child<QLabel>(report, "verdictReasonLabel")->text()));
    const QVector<CheckRowSeen> rows = rowsShown(report);
    const auto firstFailure = std::find_if(
        rows.begin(), rows.end(), [](const CheckRowSeen& r) { return r.result == "FAIL"; });
    QVERIFY(firstFailure != rows.end());
    QCOMPARE(firstFailure->name, failing);
    if (Part(part) == Part::Header) {
        // The two checksums set against each other: the one stored at byte
        // 188 and the boot checksum of bytes 0-187, computed here with zlib.
        const auto hex8 = [](uint32_t v) {
            return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(8, '0');
        };
        const QString stored = hex8(le32(bytes, 188));
        const QString computed =
            hex8(reference_checksum(reinterpret_cast<const uint8_t*>(bytes.constData()), 188));
        QVERIFY(stored != computed);
        auto* tree = child<QTreeWidget>(report, "checksTree");
        const QTreeWidgetItem* row = tree->topLevelItem(int(firstFailure - rows.begin()));
        QCOMPARE(row->text(2), stored);
        QCOMPARE(row->text(3), computed);
        QVERIFY(child<QLabel>(report, "verdictReasonLabel")
                    ->text()
                    .contains("读到 " + stored + ", 应为 " + computed));
    }

    bool passed = true;
    const QStringList args =
        text ? QStringList{image} : QStringList{image, "--key-hash", hash, "--aes-key", key};
    QCOMPARE(rows, rowsOfCli(args, passed));
    QVERIFY(!passed);
}

void VerifyPageTest::savedReportsAreTheCommandLines() {
    const ImageSet& s = image_set();
    const QString image = write("burn image.bin", imageBytes(Make::Burn));
    const QString hash = write("rotkpub.hash", bytesOf(s.key_hash));
    const QString key = write("aes.bin", bytesOf(s.aes_key));
    VerifyReportWindow* report = runCheck(image, hash, key);
    QVERIFY(report);

    const struct {
        const char* button;
        const char* proposed;
        QStringList args;
    } saves[] = {
        // The image's base name; accepting adds the filter's ".json".
        {"saveReportBtn",
         "burn image_verify",
         {"verify", image, "--key-hash", hash, "--aes-key", key, "--json"}},
        {"saveInspectionBtn", "burn image_inspect", {"inspect", image, "--json"}},
    };
    for (const auto& save : saves) {
        const QString out = workDir->file(QString::fromLatin1(save.button) + ".json");
        const QVector<SeenModal> seen =
            press(report, save.button, {ModalAnswerer::chooseFile(out), ModalAnswerer::pressOk()});
        const QVector<SeenModal> dialogs = fileDialogs(seen);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(dialogs.first().proposed,
                 QStringList{workDir->file(QString::fromLatin1(save.proposed))});
        QCOMPARE(boxes(seen), QStringList{"提示|操作成功完成，已保存报告文件!"});
        const QByteArray printed = cliOutput(workDir->path(), save.args);
        QVERIFY(!printed.isEmpty());
        QCOMPARE(readFile(out), printed);
    }
}

void VerifyPageTest::droppedFileIsChecked() {
    const QString good = write("good.bin", imageBytes(Make::Plain));
    const QString text = write("notes.txt", imageBytes(Make::Text));
    const auto drop = [](QWidget* target, const QString& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint pos = target->rect().center();
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    };
    const auto shownFile = [this] {
        auto* report = window->findChild<VerifyReportWindow*>(QStringLiteral("verifyReportWindow"));
        return report != nullptr && report->isVisible()
                   ? child<QLabel>(report, "reportFileLabel")->text()
                   : QString();
    };

    // Every page but this one refuses a file, and so do their fields.
    for (const char* other : {"tabEncimage", "tabSignimage", "tabGenrotkpub", "filetoencEdit",
                              "filepathEdit", "loadaddrEdit"})
        QVERIFY2(!drop(child<QWidget>(window.get(), other), good), other);
    QCOMPARE(shownFile(), QString());

    QVERIFY(drop(child<QWidget>(window.get(), "tabVerify"), good));
    QTRY_COMPARE(shownFile(), "文件: " + good);
    QCOMPARE(child<QLineEdit>(window.get(), "verifyimageEdit")->text(), good);
    auto* report = window->findChild<VerifyReportWindow*>(QStringLiteral("verifyReportWindow"));
    QVERIFY(child<QLabel>(report, "verdictLabel")->property("willBoot").toBool());

    // Onto the report window: the next file, in the same window.
    QVERIFY(drop(report, text));
    QTRY_COMPARE(shownFile(), "文件: " + text);
    QCOMPARE(window->findChildren<VerifyReportWindow*>().size(), 1);
    QVERIFY(!child<QLabel>(report, "verdictLabel")->property("willBoot").toBool());
    QCOMPARE(child<QLineEdit>(window.get(), "verifyimageEdit")->text(), text);
}

void VerifyPageTest::encryptedImageWithoutKeyIsRefused() {
    // As verify refuses an encrypted image without --aes-key: nothing is
    // checked, and the box says what is missing.
    const QString image = write("image.bin", imageBytes(Make::Encrypted));
    QStringList seen;
    QVERIFY(!runCheck(image, QString(), QString(), &seen));
    QCOMPARE(seen, QStringList{"警告|已加密的镜像文件需要指定 enc 密钥文件"});
    QVERIFY(!runCheck(QString(), QString(), QString(), &seen));
    QCOMPARE(seen, QStringList{"警告|输入文件的路径不能为空!"});
    QVERIFY(!runCheck(image, workDir->file("none.hash"), QString(), &seen));
    QCOMPARE(seen, QStringList{"警告|输入的公钥哈希文件不存在!"});
}

VARNOLT_WINDOW_TEST(VerifyPageTest)
#include "verify_page_test.moc"
