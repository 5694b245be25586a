// The key pages' buttons: random files, IVs, AES keys with their C arrays,
// RSA keys, the image key data array, the certificate and the root public
// key with its hash. Outputs are checked with OpenSSL's own readers.
#include "mainwindow.h"
#include "support/page_test_support.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QtTest>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>

using namespace varnolt::test;

namespace {

// Expected box texts join the box's kind and its message with a bar. This one is shared by the
// random file, IV, AES key and RSA key tests, so a changed message in the window shows up in all
// of them.
const QString kKeyWritten = QStringLiteral("提示|操作成功完成，已输出密钥文件!");

} // namespace

// Each test fills the window's fields or combos, presses one button with the answers for the modal
// dialogs queued beforehand, then compares the boxes seen and the bytes on disk. Expected bytes
// are rebuilt from the same test keys or from the file the page wrote. QtTest finds the tests as
// private slots and pairs each with its table through the _data suffix, so a test and its table
// must be renamed together.
class KeyPagesTest : public PageTest {
    Q_OBJECT

  private slots:
    // QtTest runs this before every test and every data row, so no row sees the files of another.
    // The base init has to come first because workDir is used right after it.
    void init() {
        PageTest::init();
        // Key 0 is the root key and key 1 the image key. The tests load the same indices again to
        // compute what they expect, so changing an index here breaks those comparisons.
        QVERIFY(writeFile(workDir->file("root.pem"), opensslKeyPem(0)));
        QVERIFY(writeFile(workDir->file("image.pem"), opensslKeyPem(1)));
        // A file that exists but holds no key gets past the check for a missing file, so the
        // refusal rows can reach the later failure.
        QVERIFY(writeFile(workDir->file("bad.pem"), "not a key\n"));
    }

    void randomFiles_data();
    void randomFiles();
    void aesKeyAndArray_data();
    void aesKeyAndArray();
    void aesKeyNotWritten();
    void rsaKeys_data();
    void rsaKeys();
    void rsaKeyNotWritten();
    void imageKeyData();
    void certificate();
    void rootPublicKeyAndHash();
    void failedRootKeyDoesNotConvertOlderHash();
    void refusals_data();
    void refusals();
    void cancelWritesNothing_data();
    void cancelWritesNothing();
};

void KeyPagesTest::randomFiles_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<int>("size");

    QTest::newRow("random bytes") << "randomSaveBtn"
                                  << "100"
                                  << "" << 100;
    QTest::newRow("largest count") << "randomSaveBtn"
                                   << "65536"
                                   << "" << 65536;
    // The count of 7 differs from the expected 24 bytes on purpose: if this button read the count
    // field, the size check would fail. It is also the only row that names a proposed file, so the
    // other two skip that check.
    QTest::newRow("iv, whatever the count") << "genivBtn"
                                            << "7"
                                            << "iv" << 24;
}

void KeyPagesTest::randomFiles() {
    QFETCH(QString, button);
    QFETCH(QString, count);
    QFETCH(QString, proposed);
    QFETCH(int, size);

    setFields({{"randomCountEdit", count}});
    const QString out = workDir->file("out.bin");
    // The QByteArray behind qPrintable lives until the end of the full expression, which covers
    // the whole call. Storing the pointer in a variable first would leave it dangling.
    const auto seen = press(window.get(), qPrintable(button), {ModalAnswerer::chooseFile(out)});
    // The whole list is compared, so an additional box fails the test just as a missing one does.
    QCOMPARE(boxes(seen), QStringList{kKeyWritten});
    const auto dialogs = fileDialogs(seen);
    // QCOMPARE returns from the test on a mismatch, which keeps the dialogs[0] accesses below from
    // running on an empty list.
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs[0].title, QStringLiteral("选择输出文件"));
    QCOMPARE(dialogs[0].nameFilters, QStringList{QStringLiteral("二进制文件 (*.bin)")});
    if (!proposed.isEmpty())
        QCOMPARE(dialogs[0].proposed, QStringList{QDir(workDir->path()).filePath(proposed)});
    // QCOMPARE wants both sides of one type, hence the cast. A file that was never written has
    // size 0 and fails here too.
    QCOMPARE(QFileInfo(out).size(), qint64(size));
}

void KeyPagesTest::aesKeyAndArray_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("arrayName");

    QTest::newRow("16 bytes") << 0 << "key.bin" << 16 << "key";
    // The array takes the complete base name: only the last extension goes.
    QTest::newRow("32 bytes, dotted name") << 1 << "a.b.bin" << 32 << "a.b";
}

void KeyPagesTest::aesKeyAndArray() {
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QString, arrayName);

    // The combo index alone decides the key length: entry 0 gives 16 bytes and entry 1 gives 32.
    child<QComboBox>(window.get(), "aeskeyCombo")->setCurrentIndex(index);
    const auto seen =
        press(window.get(), "aeskeySaveBtn", {ModalAnswerer::chooseFile(workDir->file(name))});
    QCOMPARE(boxes(seen),
             (QStringList{kKeyWritten, QStringLiteral("提示|已输出密钥数据的C数组文件!")}));
    // value(0) returns a default entry when no dialog was seen, so that case ends as a failed
    // comparison and not as an access out of range.
    QCOMPARE(fileDialogs(seen).value(0).proposed,
             QStringList{QDir(workDir->path()).filePath("aeskey")});
    const QByteArray key = readFile(workDir->file(name));
    QCOMPARE(key.size(), size);
    // The key is random, so the expected array is built from the key file just read. This proves
    // that the array holds the very key that was saved. For "a.b.bin" the array file is "a.b.c".
    QCOMPARE(readFile(workDir->file(arrayName + ".c")), u32ArrayText(arrayName.toUtf8(), key));
}

// A key that cannot be written: both boxes report the failure, the older key
// of that name stays as it was and no C array comes out of it.
void KeyPagesTest::aesKeyNotWritten() {
    // The older key is 32 bytes long, the same as the new key for entry 1. A replaced file would
    // therefore have the right size, and only the content can tell the two apart.
    const QByteArray older(32, '\x5A');
    QVERIFY(writeFile(workDir->file("key.bin"), older));
    child<QComboBox>(window.get(), "aeskeyCombo")->setCurrentIndex(1);
    QVector<SeenModal> seen;
    {
        // The limit lasts until the closing brace, so it covers the press but not the checks after
        // it. That is why seen is declared outside the block.
        const FileSizeLimit fullDisk(8);
        // The answers are given in the order the dialogs appear: first the file name, then the
        // consent to replace the existing file.
        seen = press(window.get(), "aeskeySaveBtn",
                     {ModalAnswerer::chooseFile(workDir->file("key.bin")), confirmReplace()});
    }
    // The first box asked whether to replace the file.
    QCOMPARE(boxes(seen).mid(1),
             (QStringList{QStringLiteral("错误|输出随机数密钥时发生错误"),
                          QStringLiteral("错误|输出密钥数据C数组文件时发生错误")}));
    QCOMPARE(readFile(workDir->file("key.bin")), older);
    QVERIFY(!QFileInfo::exists(workDir->file("key.c")));
}

void KeyPagesTest::rsaKeys_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("exponent");

    QTest::newRow("e = 3") << 0 << 3;
    QTest::newRow("e = 65537") << 1 << 65537;
}

void KeyPagesTest::rsaKeys() {
    QFETCH(int, index);
    QFETCH(int, exponent);

    child<QComboBox>(window.get(), "rsakeyCombo")->setCurrentIndex(index);
    const QString out = workDir->file("new.pem");
    const auto seen = press(window.get(), "rsakeySaveBtn", {ModalAnswerer::chooseFile(out)});
    QCOMPARE(boxes(seen), QStringList{kKeyWritten});
    QCOMPARE(fileDialogs(seen).value(0).nameFilters,
             QStringList{QStringLiteral("密钥文件 (*.pem)")});

    const varnolt::ossl::PkeyPtr key = readPrivateKey(readFile(out));
    QVERIFY(key);
    QCOMPARE(EVP_PKEY_get_bits(key.get()), 2048);
    // The exponent is fetched as 4 bytes, least significant first, and put together again as a
    // number: 65537 is 01 00 01 00, and 3 is 03 00 00 00.
    QCOMPARE(le32(keyNumberLe(key.get(), OSSL_PKEY_PARAM_RSA_E, 4), 0), uint32_t(exponent));
    varnolt::ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // Compared with 1 and not tested for truth, because OpenSSL can report failure with a negative
    // value, which would count as true.
    QCOMPARE(EVP_PKEY_check(ctx.get()), 1);
}

void KeyPagesTest::rsaKeyNotWritten() {
    // Nothing creates the "missing" directory, so the chosen file cannot be opened for writing.
    const auto seen = press(window.get(), "rsakeySaveBtn",
                            {ModalAnswerer::chooseFile(workDir->file("missing/new.pem"))});
    QCOMPARE(boxes(seen), QStringList{QStringLiteral("错误|输出 RSA 密钥时发生错误")});
}

void KeyPagesTest::imageKeyData() {
    setFields({{"priKeyPathEdit", "image.pem"}});
    const QString out = workDir->file("image.dkey");
    const auto seen = press(window.get(), "imgkprivSaveBtn", {ModalAnswerer::chooseFile(out)});
    QCOMPARE(boxes(seen), QStringList{QStringLiteral("提示|操作成功完成，已输出密钥数据文件!")});
    const auto dialog = fileDialogs(seen).value(0);
    QCOMPARE(dialog.proposed, QStringList{QDir(workDir->path()).filePath("imgkpriv")});
    QCOMPARE(dialog.nameFilters, QStringList{QStringLiteral("密钥数据文件 (*.dkey)")});

    // d, least significant byte first, 16 entries a line.
    const varnolt::ossl::PkeyPtr key = readPrivateKey(opensslKeyPem(1));
    const QByteArray d = keyNumberLe(key.get(), OSSL_PKEY_PARAM_RSA_D, 256);
    QByteArray expected = "static uint8_t imgk_d1[] = {\n";
    for (int i = 0; i < 256; ++i) {
        // The cast to uint8_t matters where char is signed: a byte such as 0xAB would otherwise be
        // negative and print as ffffffab. Small values are padded, so 10 becomes "0x0a, ", and the
        // comma and space stay even at the end of a line.
        expected += "0x" + QByteArray::number(uint8_t(d[i]), 16).rightJustified(2, '0') + ", ";
        // Breaks after entries 15, 31 and so on up to 255, which gives 16 full lines and puts the
        // closing brace on a line of its own.
        if (i % 16 == 15)
            expected += "\n";
    }
    expected += "};\n";
    QCOMPARE(readFile(out), expected);
}

void KeyPagesTest::certificate() {
    setFields({{"rootkeyEdit", "root.pem"}, {"imagekeyEdit", "image.pem"}});
    child<QComboBox>(window.get(), "cidCombo")->setCurrentIndex(3);
    const QString out = workDir->file("cert.bin");
    const auto seen = press(window.get(), "certSaveBtn", {ModalAnswerer::chooseFile(out)});
    QCOMPARE(boxes(seen), QStringList{QStringLiteral("提示|操作成功完成，已输出证书文件!")});
    QCOMPARE(fileDialogs(seen).value(0).nameFilters,
             QStringList{QStringLiteral("二进制文件 (*.bin)")});

    const varnolt::ossl::PkeyPtr root = readPrivateKey(opensslKeyPem(0));
    const varnolt::ossl::PkeyPtr image = readPrivateKey(opensslKeyPem(1));
    const QByteArray cert = readFile(out);
    // 4 header bytes, then modulus and exponent of the image key (256 + 4) and of the root key
    // (256 + 4) make 524. The signature fills the remaining 256, which gives 780.
    QCOMPARE(cert.size(), 780);
    // cid 3: the low three bits of the mask.
    QCOMPARE(cert.left(4), QByteArray("\x02\x07\x43\x4D", 4));
    QCOMPARE(cert.mid(4, 256), keyNumberLe(image.get(), OSSL_PKEY_PARAM_RSA_N, 256));
    QCOMPARE(cert.mid(260, 4), keyNumberLe(image.get(), OSSL_PKEY_PARAM_RSA_E, 4));
    QCOMPARE(cert.mid(264, 256), keyNumberLe(root.get(), OSSL_PKEY_PARAM_RSA_N, 256));
    QCOMPARE(cert.mid(520, 4), keyNumberLe(root.get(), OSSL_PKEY_PARAM_RSA_E, 4));
    // The signature covers all 524 bytes before it, header and both public keys included, and is
    // checked with the root key.
    QVERIFY(verifyReversedSignature(root.get(), cert.left(524), cert.mid(524)));
}

void KeyPagesTest::rootPublicKeyAndHash() {
    const QString pub = workDir->file("rk.pem");
    const QString hash = workDir->file("rk.hash");
    setFields(
        {{"rootprikeyEdit", "root.pem"}, {"outputpubkeyEdit", pub}, {"outputkeyhashEdit", hash}});
    // No answers are queued, since this button takes its output names from the fields.
    const auto seen = press(window.get(), "rotkpubGenBtn");
    QCOMPARE(boxes(seen),
             (QStringList{QStringLiteral("提示|操作成功完成，已输出公钥以及公钥哈希文件!"),
                          QStringLiteral("提示|已输出公钥哈希数据的C数组文件!")}));
    QVERIFY(fileDialogs(seen).isEmpty()); // both names come from the fields

    const varnolt::ossl::PkeyPtr root = readPrivateKey(opensslKeyPem(0));
    const varnolt::ossl::PkeyPtr written = readPublicKey(readFile(pub));
    QVERIFY(written);
    // EVP_PKEY_eq returns 1 only for a match; 0 and negative values mean different or not
    // comparable.
    QCOMPARE(EVP_PKEY_eq(written.get(), root.get()), 1);
    // The hash is taken over the raw numbers, 256 bytes of modulus followed by 4 of exponent,
    // least significant byte first, and not over the PEM text.
    const QByteArray digest = sha256(keyNumberLe(root.get(), OSSL_PKEY_PARAM_RSA_N, 256) +
                                     keyNumberLe(root.get(), OSSL_PKEY_PARAM_RSA_E, 4));
    QCOMPARE(readFile(hash), digest);
    // Unlike the AES page, which drops the extension, the dot turns into an underscore here:
    // "rk.hash" gives "rk_hash.c" with the array rk_hash.
    QCOMPARE(readFile(workDir->file("rk_hash.c")), u32ArrayText("rk_hash", digest));
}

// The public key cannot be written, so no hash is made: the older hash file
// of that name must not come out as this key's C array.
void KeyPagesTest::failedRootKeyDoesNotConvertOlderHash() {
    // 32 bytes is the length of a SHA-256 digest, so the older file looks like a usable hash and
    // its size gives no hint that it is stale.
    const QByteArray older(32, '\xAB');
    QVERIFY(writeFile(workDir->file("rk.hash"), older));
    setFields({{"rootprikeyEdit", "root.pem"},
               {"outputpubkeyEdit", workDir->file("missing/rk.pem")},
               {"outputkeyhashEdit", workDir->file("rk.hash")}});
    const auto seen = press(window.get(), "rotkpubGenBtn");
    QCOMPARE(boxes(seen),
             (QStringList{QStringLiteral("错误|输出公钥或公钥哈希文件时发生错误"),
                          QStringLiteral("错误|输出公钥哈希数据C数组文件时发生错误")}));
    QCOMPARE(readFile(workDir->file("rk.hash")), older);
    QVERIFY(!QFileInfo::exists(workDir->file("rk_hash.c")));
}

void KeyPagesTest::refusals_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVector<Field>>("fields");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<Field>("after"); // a field's text afterwards

    const QString emptyPath = QStringLiteral("警告|输入文件的路径不能为空!");
    const QString missingKey = QStringLiteral("警告|输入的密钥文件不存在!");
    const QString noCArray = QStringLiteral("错误|输出公钥哈希数据C数组文件时发生错误");
    const QVector<Field> rotkpubOut = {{"outputpubkeyEdit", "rk.pem"},
                                       {"outputkeyhashEdit", "rk.hash"}};
    // Passed by the rows that expect no particular field text after the press.
    const Field none;

    QTest::newRow("count empty") << "randomSaveBtn" << QVector<Field>{{"randomCountEdit", ""}}
                                 << QStringList{"警告|Bytes Count 的输入不能为空!"} << none;
    // The zero is reported and the field is then reset to 16, but this press still writes no file.
    QTest::newRow("count 0") << "randomSaveBtn" << QVector<Field>{{"randomCountEdit", "0"}}
                             << QStringList{"警告|随机数长度不得为0, 将使用默认值!"}
                             << Field{"randomCountEdit", "16"};
    // The text is not empty, so the box for an empty count does not apply. The empty list says
    // that the press shows no box whatsoever.
    QTest::newRow("count not a number")
        << "randomSaveBtn" << QVector<Field>{{"randomCountEdit", "0x"}} << QStringList() << none;
    QTest::newRow("dkey: key path empty")
        << "imgkprivSaveBtn" << QVector<Field>{} << QStringList{emptyPath} << none;
    QTest::newRow("dkey: key missing")
        << "imgkprivSaveBtn" << QVector<Field>{{"priKeyPathEdit", "nokey.pem"}}
        << QStringList{missingKey} << none;
    QTest::newRow("dkey: not a key")
        << "imgkprivSaveBtn" << QVector<Field>{{"priKeyPathEdit", "bad.pem"}}
        << QStringList{"错误|输出密钥数据时发生错误"} << none;
    QTest::newRow("cert: root path empty")
        << "certSaveBtn" << QVector<Field>{{"imagekeyEdit", "image.pem"}} << QStringList{emptyPath}
        << none;
    QTest::newRow("cert: image path empty")
        << "certSaveBtn" << QVector<Field>{{"rootkeyEdit", "root.pem"}} << QStringList{emptyPath}
        << none;
    // Both files are missing, yet only the root key is reported: it is checked first and the press
    // ends there. The next row uses an existing root key to get to the image key's check.
    QTest::newRow("cert: root missing")
        << "certSaveBtn"
        << QVector<Field>{{"rootkeyEdit", "nokey.pem"}, {"imagekeyEdit", "nokey.pem"}}
        << QStringList{"警告|输入的 root pri key 文件不存在!"} << none;
    QTest::newRow("cert: image missing")
        << "certSaveBtn"
        << QVector<Field>{{"rootkeyEdit", "root.pem"}, {"imagekeyEdit", "nokey.pem"}}
        << QStringList{"警告|输入的 image pri key 文件不存在!"} << none;
    QTest::newRow("cert: root not a key")
        << "certSaveBtn"
        << QVector<Field>{{"rootkeyEdit", "bad.pem"}, {"imagekeyEdit", "image.pem"}}
        << QStringList{"错误|输出证书文件时发生错误"} << none;
    QTest::newRow("rotkpub: root path empty")
        << "rotkpubGenBtn" << rotkpubOut << QStringList{emptyPath} << none;
    QTest::newRow("rotkpub: root missing")
        << "rotkpubGenBtn" << (QVector<Field>{{"rootprikeyEdit", "nokey.pem"}} + rotkpubOut)
        << QStringList{missingKey} << none;
    QTest::newRow("rotkpub: public key path empty")
        << "rotkpubGenBtn"
        << QVector<Field>{{"rootprikeyEdit", "root.pem"}, {"outputkeyhashEdit", "rk.hash"}}
        << QStringList{"警告|输出文件的路径不能为空!"} << none;
    QTest::newRow("rotkpub: hash path empty")
        << "rotkpubGenBtn"
        << QVector<Field>{{"rootprikeyEdit", "root.pem"}, {"outputpubkeyEdit", "rk.pem"}}
        << QStringList{"警告|输出文件的路径不能为空!"} << none;
    // Two boxes are expected, unlike the certificate row with a bad key: the failure to write the
    // outputs is followed by the one for the C array.
    QTest::newRow("rotkpub: root not a key")
        << "rotkpubGenBtn" << (QVector<Field>{{"rootprikeyEdit", "bad.pem"}} + rotkpubOut)
        << QStringList{"错误|输出公钥或公钥哈希文件时发生错误", noCArray} << none;
}

// Unusable input: the boxes the user sees, and no file appears.
void KeyPagesTest::refusals() {
    QFETCH(QVector<Field>, fields);
    QFETCH(QString, button);
    QFETCH(QStringList, expected);
    QFETCH(Field, after);
    pressRefused(button, fields, expected, after);
}

void KeyPagesTest::cancelWritesNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVector<Field>>("fields");

    // Each row supplies valid input where its button needs it, because a refused input would end
    // the press before the file dialog that is to be cancelled. rotkpubGenBtn has no row since it
    // opens no file dialog.
    QTest::newRow("random") << "randomSaveBtn" << QVector<Field>{{"randomCountEdit", "16"}};
    QTest::newRow("iv") << "genivBtn" << QVector<Field>{};
    QTest::newRow("aes key") << "aeskeySaveBtn" << QVector<Field>{};
    QTest::newRow("rsa key") << "rsakeySaveBtn" << QVector<Field>{};
    QTest::newRow("dkey") << "imgkprivSaveBtn" << QVector<Field>{{"priKeyPathEdit", "image.pem"}};
    QTest::newRow("cert") << "certSaveBtn"
                          << QVector<Field>{{"rootkeyEdit", "root.pem"},
                                            {"imagekeyEdit", "image.pem"}};
}

void KeyPagesTest::cancelWritesNothing() {
    QFETCH(QString, button);
    QFETCH(QVector<Field>, fields);
    pressCancelled(button, fields);
}

// The Q_OBJECT class is defined in this source file and not in a header, so its moc output must be
// included below, under a name that matches the file's own.
VARNOLT_WINDOW_TEST(KeyPagesTest)
#include "key_pages_test.moc"
