// The image pages' buttons: burn image, encryption and signing. Encrypted
// images are opened with OpenSSL's AES-GCM, signatures checked with its RSA
// verification; burn headers against their check values.
#include "mainwindow.h"
#include "support/page_test_support.h"

#include "format/image_header.h"
#include "media/preheader.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QtTest>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>

using namespace varnolt::test;
namespace img = varnolt::format;

namespace {

// bounded(256) yields 0 to 255, so every byte value can occur. The contents differ from run to
// run, and expectations must be taken from the files or from the cached image, not written down as
// constants.
QByteArray randomBytes(int size) {
    QByteArray bytes(size, '\0');
    for (char& b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// A plain image of a 1000-byte program, as the pre-header makes it.
QByteArray plainImage() {
    // Built once and then kept for the life of the process. The tests compare output files with a
    // later call's result, which works only because that call returns the same random program that
    // init() wrote to disk.
    static QByteArray image;
    if (image.isEmpty()) {
        const QByteArray program = randomBytes(1000);
        varnolt::Bytes built;
        // A default BootConfig is enough here, since the pages under test take the finished image
        // as it is.
        if (varnolt::media::build_preheader_image(
                varnolt::format::BootConfig(),
                reinterpret_cast<const uint8_t*>(program.constData()), size_t(program.size()),
                built) != varnolt::media::PreheaderStatus::Ok)
            qFatal("no plain image");
        // This constructor copies the bytes, so the result outlives the local buffer.
        image = QByteArray(reinterpret_cast<const char*>(built.data()), int(built.size()));
    }
    return image;
}

// Random certificate bytes whose image key fields (n at 4, e at 260, both
// little-endian) hold the key of `pem`, as signing requires.
QByteArray certFor(const QByteArray& pem) {
    // 780 is 0x30C, the one certificate size that signing accepts. The bytes outside the two key
    // fields stay random.
    QByteArray cert = randomBytes(780);
    const varnolt::ossl::PkeyPtr key = readPrivateKey(pem);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    // Both pointers start as null so that OpenSSL allocates the numbers, and the caller then has
    // to free them.
    if (!key || EVP_PKEY_get_bn_param(key.get(), "n", &n) != 1 ||
        EVP_PKEY_get_bn_param(key.get(), "e", &e) != 1)
        qFatal("no test key numbers");
    // Takes over both numbers, so they are freed on return.
    const varnolt::ossl::BignumPtr owned_n(n), owned_e(e);
    auto* bytes = reinterpret_cast<unsigned char*>(cert.data());
    // Pads with zeros at the high end up to the given width. The modulus fills bytes 4 to 259 and
    // the exponent bytes 260 to 263; an exponent of 65537 would be stored as 01 00 01 00.
    BN_bn2lebinpad(n, bytes + 4, 256);
    BN_bn2lebinpad(e, bytes + 260, 4);
    return cert;
}

// The image with other flags and a header checksum that matches them.
QByteArray withFlags(QByteArray image, uint32_t flags) {
    // The image came by value and data() detaches it, so the caller's copy keeps its flags.
    auto* header = reinterpret_cast<uint8_t*>(image.data());
    img::set_le32_at(header, img::kFlagsOffset, flags);
    // Has to follow the change of flags. With the old checksum the file would have a damaged
    // header as well, and a row meant for its flags could end in the checksum box.
    img::restamp_header_crc(header);
    return image;
}

// AES-GCM with OpenSSL: decrypts `cipher` (empty for a tag over `aad`
// alone) and checks the tag; false on a mismatch.
bool gcmOpen(const QByteArray& key, const QByteArray& iv, const QByteArray& aad,
             const QByteArray& cipher, const QByteArray& tag, QByteArray& plain) {
    // Works in the order OpenSSL asks for: cipher, IV length, key and IV, additional data,
    // ciphertext, tag, and at the end the comparison. The context is released on every return.
    varnolt::ossl::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // 32 bytes select AES-256 and any other length AES-128, so callers must pass a key of 16 or 32
    // bytes.
    const EVP_CIPHER* cipherKind = key.size() == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* i = reinterpret_cast<const unsigned char*>(iv.constData());
    int len = 0;
    plain = QByteArray(cipher.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // Initialised in two steps, because the IV length has to be set before the IV itself is
    // loaded.
    if (EVP_DecryptInit_ex(ctx.get(), cipherKind, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, iv.size(), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, k, i) != 1)
        return false;
    // A null output buffer marks these bytes as additional data: they are authenticated but not
    // decrypted.
    if (!aad.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(aad.constData()), aad.size()) != 1)
        return false;
    // Skipped for a tag over the header alone, where there is nothing to decrypt.
    if (!cipher.isEmpty() &&
        EVP_DecryptUpdate(ctx.get(), out, &len,
                          reinterpret_cast<const unsigned char*>(cipher.constData()),
                          cipher.size()) != 1)
        return false;
    // The control call takes a non-const pointer, so it gets a writable copy.
    QByteArray tagCopy(tag);
    // The tag must be in place before the final call, which does the comparison. By then the plain
    // bytes have already been written out, so they count only when this returns true.
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagCopy.size(), tagCopy.data()) ==
               1 &&
           EVP_DecryptFinal_ex(ctx.get(), out + len, &len) == 1;
}

// Encryption and signing show this same box for their code -1 and for an output that names one of
// their other inputs.
const QString kFileError = QStringLiteral("错误|处理过程中发生文件操作错误或内存分配失败");

} // namespace

// Every test starts from the files init() writes, fills the page's fields, presses its button with
// queued dialog answers, and then compares the boxes and the files left behind. Results are
// checked independently of the code that made them: layout byte by byte, encryption and signature
// through OpenSSL.
class ImagePagesTest : public PageTest {
    Q_OBJECT

  private slots:
    // Qt Test calls this before each test and each data row, so no row sees the output of another.
    void init();

    void burnImage_data();
    void burnImage();
    void encryptedImageOpensWithOpenSsl();
    void signedImageVerifiesWithOpenSsl();
    void refusals_data();
    void refusals();
    void cancelWritesNothing_data();
    void cancelWritesNothing();
    void outputNamingAnotherInputIsRefused_data();
    void outputNamingAnotherInputIsRefused();
};

// Inputs, by name in the working directory.
void ImagePagesTest::init() {
    // Comes first, since the files below need the working directory it sets up.
    PageTest::init();
    const QByteArray plain = plainImage();
    QByteArray badCrc = plain;
    // Flips one bit of the load address and leaves the stored checksum alone, so the two no longer
    // agree.
    badCrc.data()[img::kLoadAddressOffset] ^= 1;
    // 1036 bytes are a 780-byte certificate and a 256-byte signature. The length and the flags are
    // those of a signed image, but the appended bytes are random and no signature check would
    // accept them.
    QByteArray signedImage = withFlags(plain, img::kFlagsSigned) + randomBytes(1036);
    // The bad sizes lie close to the good ones: an IV of 23 bytes where 24 are needed, a
    // certificate of 779 instead of 780, a 24-byte key between the valid 16 and 32, and an image
    // one byte longer than its header says.
    const struct {
        const char* name;
        QByteArray data;
    } files[] = {
        {"app.rev.bin", plain},
        {"signed.bin", signedImage},
        {"encrypted.bin", withFlags(plain, img::kFlagsEncrypted)},
        {"badcrc.bin", badCrc},
        {"long.bin", plain + QByteArray(1, '\0')},
        {"img100.bin", randomBytes(100)},
        {"aes16.bin", randomBytes(16)},
        {"aes24.bin", randomBytes(24)},
        {"aes32.bin", randomBytes(32)},
        {"iv.bin", randomBytes(24)},
        {"iv23.bin", randomBytes(23)},
        {"cert.bin", certFor(opensslKeyPem(1))},
        {"cert779.bin", randomBytes(779)},
        {"image.pem", opensslKeyPem(1)},
        {"bad.pem", "not a key\n"},
    };
    for (const auto& f : files)
        QVERIFY(writeFile(workDir->file(f.name), f.data));
    QVERIFY(QDir(workDir->path()).mkdir("adir")); // exists, cannot be read as a file
}

void ImagePagesTest::burnImage_data() {
    QTest::addColumn<QVector<Field>>("fields");
    QTest::addColumn<uint32_t>("gran");
    QTest::addColumn<uint32_t>("pageSize");
    QTest::addColumn<uint32_t>("pagesPerBlock");
    QTest::addColumn<uint32_t>("burnCrc"); // 0: no check value

    // What the header holds in both page fields when the SPI NAND box is not ticked.
    const uint32_t none = 0xFFFFFFFF;
    // The check value is a constant although the image is random, which shows that it covers
    // nothing of the image.
    QTest::newRow("4096") << QVector<Field>{{"flasherasesizeEdit", "4096"}} << 4096u << none << none
                          << 0x998173FBu;
    // An empty page size is no obstacle while the SPI NAND box is off; the same field stops the
    // run in refusals_data() when it is on. The hexadecimal spelling must give the same header as
    // 4096.
    QTest::newRow("0x1000, page fields not read")
        << QVector<Field>{{"flasherasesizeEdit", "0x1000"}, {"pagesizeEdit", ""}} << 4096u << none
        << none << 0x998173FBu;
    // Ticks only the box, so 0x800 and 0x40 are the values the form starts with: pages of 2048
    // bytes, 64 to a block.
    QTest::newRow("spi nand") << QVector<Field>{{"flasherasesizeEdit", "4096"},
                                                {"spinandCheck", "true"}}
                              << 4096u << 0x800u << 0x40u << 0x7C5DFED8u;
    // The smallest erase unit accepted. A header is 32 bytes long, so there is no room for filler
    // and the second copy starts right behind the first. No check value is given for this row.
    QTest::newRow("32: headers back to back")
        << QVector<Field>{{"flasherasesizeEdit", "32"}} << 32u << none << none << 0u;
}

void ImagePagesTest::burnImage() {
    QFETCH(QVector<Field>, fields);
    QFETCH(uint32_t, gran);
    QFETCH(uint32_t, pageSize);
    QFETCH(uint32_t, pagesPerBlock);
    QFETCH(uint32_t, burnCrc);

    // The image name is relative and is looked up in the working directory, as are the files in
    // the other tests.
    setFields(fields);
    setFields({{"imagefileEdit", "app.rev.bin"}}); // only an image is laid out
    const auto seen = press(window.get(), "burnimageSaveBtn", {ModalAnswerer::acceptProposed()});
    QCOMPARE(boxes(seen), QStringList{"提示|操作成功完成，已输出烧录文件!"});
    QCOMPARE(fileDialogs(seen).value(0).nameFilters, QStringList{"二进制文件 (*.bin)"});

    const QByteArray burn = readFile(workDir->file("burnimage.bin"));
    const int g = int(gran);
    const QByteArray image = readFile(workDir->file("app.rev.bin"));
    // The layout is header, filler, header, filler, image, with each header at the start of its
    // own erase unit. With 4096 the copies lie at 0 and 4096, and the image starts at 8192.
    QCOMPARE(burn.size(), 2 * g + image.size());
    const QByteArray header = burn.left(32);
    QCOMPARE(header.left(4), QByteArray("HDRO"));
    // The header points to the image: 2 * 4096 = 8192 for the usual unit, 64 for the smallest.
    QCOMPARE(le32(header, 4), 2 * gran);
    QCOMPARE(le32(header, 8), pageSize);
    QCOMPARE(le32(header, 12), pagesPerBlock);
    QCOMPARE(header.mid(16, 12), QByteArray(12, '\xFF'));
    if (burnCrc != 0)
        QCOMPARE(le32(header, 28), burnCrc);
    // The second copy must be identical, check value included.
    QCOMPARE(burn.mid(g, 32), header);
    // 4064 bytes of FF for a unit of 4096, and an empty range for a unit of 32.
    QCOMPARE(burn.mid(32, g - 32), QByteArray(g - 32, '\xFF'));
    QCOMPARE(burn.mid(g + 32, g - 32), QByteArray(g - 32, '\xFF'));
    QCOMPARE(burn.mid(2 * g), image);
}

void ImagePagesTest::encryptedImageOpensWithOpenSsl() {
    // The image is given with its full path and the keys with bare names, so the proposal checked
    // below also shows that the image's folder is left out.
    setFields({{"enckeyEdit", "aes32.bin"},
               {"ivfileEdit", "iv.bin"},
               {"filetoencEdit", workDir->file("app.rev.bin")}});
    const auto seen = press(window.get(), "encSaveBtn", {ModalAnswerer::acceptProposed()});
    QCOMPARE(boxes(seen), QStringList{"提示|操作成功完成，已输出加密镜像文件!"});
    // The image's base name, cut at its first dot, without its folder.
    QCOMPARE(fileDialogs(seen).value(0).proposed,
             QStringList{QDir(workDir->path()).filePath("app_enc")});
    QCOMPARE(fileDialogs(seen).value(0).nameFilters, QStringList{"二进制文件 (*.bin)"});

    const QByteArray plain = plainImage();
    const QByteArray out = readFile(workDir->file("app_enc.bin"));
    const QByteArray key = readFile(workDir->file("aes32.bin"));
    const QByteArray iv = readFile(workDir->file("iv.bin"));
    // GCM does not lengthen the data, and the IVs and tags go into fields the header already has,
    // so the file keeps its size.
    QCOMPARE(out.size(), plain.size());
    // Readable without the key: the header itself is not encrypted.
    QCOMPARE(le32(out, img::kFlagsOffset), img::kFlagsEncrypted);
    // IV bytes 0..11 serve the header, 12..23 the code.
    QCOMPARE(out.mid(img::kHeaderIvOffset, 12), iv.left(12));
    QCOMPARE(out.mid(img::kCodeIvOffset, 12), iv.mid(12, 12));
    QByteArray code;
    // The code starts at byte 256 and is encrypted without additional data. Its tag is taken from
    // the header.
    QVERIFY(gcmOpen(key, iv.mid(12, 12), QByteArray(), out.mid(256),
                    out.mid(img::kCodeTagOffset, 16), code));
    QCOMPARE(code, plain.mid(256));
    QByteArray nothing;
    // The header has a tag of its own, over its first 240 bytes as additional data and with no
    // ciphertext. It uses the first half of the IV file, so the same key never meets the same IV
    // twice.
    QVERIFY(gcmOpen(key, iv.left(12), out.left(240), QByteArray(),
                    out.mid(img::kHeaderTagOffset, 16), nothing));
}

void ImagePagesTest::signedImageVerifiesWithOpenSsl() {
    setFields({{"certkeyEdit", "cert.bin"},
               {"signimgkeyEdit", "image.pem"},
               {"filetosignEdit", workDir->file("app.rev.bin")}});
    const auto seen = press(window.get(), "signSaveBtn", {ModalAnswerer::acceptProposed()});
    QCOMPARE(boxes(seen), QStringList{"提示|操作成功完成，已输出签名后的镜像文件!"});
    QCOMPARE(fileDialogs(seen).value(0).proposed,
             QStringList{QDir(workDir->path()).filePath("app_sign")});

    const QByteArray plain = plainImage();
    const QByteArray out = readFile(workDir->file("app_sign.bin"));
    const int s = plain.size();
    // The certificate of 780 bytes and the signature of 256 are appended; the image in front of
    // them does not grow.
    QCOMPARE(out.size(), s + 1036);
    QCOMPARE(le32(out, img::kFlagsOffset), img::kFlagsSigned);
    // Compared from byte 256 on only, because signing sets a flag in the header and the header
    // therefore differs from the plain one.
    QCOMPARE(out.mid(256, s - 256), plain.mid(256));
    QCOMPARE(out.mid(s, 780), readFile(workDir->file("cert.bin")));
    const varnolt::ossl::PkeyPtr key = readPrivateKey(opensslKeyPem(1));
    // The signature covers the image with its new flags and the certificate behind it, that is all
    // bytes before the signature. Signing before the flags were changed would fail here.
    QVERIFY(verifyReversedSignature(key.get(), out.left(s + 780), out.mid(s + 780)));
}

void ImagePagesTest::refusals_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVector<Field>>("fields");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<Field>("after"); // a field's text afterwards

    const QString emptyPath = QStringLiteral("警告|输入文件的路径不能为空!");
    const QString missingImage = QStringLiteral("警告|输入的镜像文件不存在!");
    const QString tooSmall =
        QStringLiteral("警告|flash_erase_gran 至少要为32字节, 否则会发生关键错误, 将使用默认值!");
    const Field none;
    // After the warning the erase unit field must show the default the text promises.
    const Field reset{"flasherasesizeEdit", "4096"};
    // A valid erase unit and an existing file, the common ground for the rows about the page
    // fields.
    const QVector<Field> gran{{"flasherasesizeEdit", "4096"}, {"imagefileEdit", "img100.bin"}};

    // The form leaves the erase unit empty, so it is enough not to set it.
    QTest::newRow("burn: erase unit empty")
        << "burnimageSaveBtn" << QVector<Field>{{"imagefileEdit", "img100.bin"}}
        << QStringList{"警告|flash_erase_gran 的输入不能为空!"} << none;
    // No image is named either, yet one box is expected: the erase unit is checked before the
    // path.
    QTest::newRow("burn: erase unit 31")
        << "burnimageSaveBtn" << QVector<Field>{{"flasherasesizeEdit", "31"}}
        << QStringList{tooSmall} << reset;
    // 0x1F is 31, one below the limit, so the limit applies to the number and not to how it is
    // written.
    QTest::newRow("burn: erase unit 0x1F")
        << "burnimageSaveBtn" << QVector<Field>{{"flasherasesizeEdit", "0x1F"}}
        << QStringList{tooSmall} << reset;
    QTest::newRow("burn: page size empty")
        << "burnimageSaveBtn"
        << (gran + QVector<Field>{{"spinandCheck", "true"}, {"pagesizeEdit", ""}})
        << QStringList{"警告|pagesize 的输入不能为空!"} << none;
    QTest::newRow("burn: pages per block empty")
        << "burnimageSaveBtn"
        << (gran + QVector<Field>{{"spinandCheck", "true"}, {"pagespblockEdit", ""}})
        << QStringList{"警告|pagespblock 的输入不能为空!"} << none;
    QTest::newRow("burn: image path empty")
        << "burnimageSaveBtn" << QVector<Field>{{"flasherasesizeEdit", "4096"}}
        << QStringList{emptyPath} << none;
    QTest::newRow("burn: image missing")
        << "burnimageSaveBtn"
        << QVector<Field>{{"flasherasesizeEdit", "4096"}, {"imagefileEdit", "none.bin"}}
        << QStringList{missingImage} << none;
    // The folder exists and so passes the lookup; the failure comes only when it is read, and
    // brings an error box instead of a warning.
    QTest::newRow("burn: image unreadable")
        << "burnimageSaveBtn"
        << QVector<Field>{{"flasherasesizeEdit", "4096"}, {"imagefileEdit", "adir"}}
        << QStringList{"错误|输出烧录文件时发生错误"} << none;

    struct Row {
        const char* name;
        QVector<Field> fields;
        QString box;
    };
    // The rows come as a template parameter because the two tables are arrays of different
    // lengths.
    auto addRows = [&](const char* button, const auto& rows) {
        for (const Row& r : rows)
            QTest::newRow(r.name) << button << r.fields << QStringList{r.box} << none;
    };

    // Encryption: key, IV, image, image key.
    auto enc = [](const char* key, const char* iv, const char* image, const char* imageKey) {
        return QVector<Field>{{"enckeyEdit", key},
                              {"ivfileEdit", iv},
                              {"filetoencEdit", image},
                              {"opimgkeyEdit", imageKey}};
    };
    // Each row has one thing wrong, so its box can come from one check only. The first rows stop
    // at an empty or missing path; those named with a number get past the lookup and carry the
    // operation's result code. The image key is optional and may be empty for an unsigned image,
    // but once named it must exist.
    const Row encRows[] = {
        {"enc: key path empty", enc("", "iv.bin", "app.rev.bin", ""), emptyPath},
        {"enc: iv path empty", enc("aes16.bin", "", "app.rev.bin", ""), emptyPath},
        {"enc: image path empty", enc("aes16.bin", "iv.bin", "", ""), emptyPath},
        {"enc: key missing", enc("none.bin", "iv.bin", "app.rev.bin", ""),
         "警告|输入的 enc key 文件不存在!"},
        {"enc: iv missing", enc("aes16.bin", "none.bin", "app.rev.bin", ""),
         "警告|输入的 IV 文件不存在!"},
        {"enc: image missing", enc("aes16.bin", "iv.bin", "none.bin", ""), missingImage},
        {"enc: image key missing", enc("aes16.bin", "iv.bin", "app.rev.bin", "none.pem"),
         "警告|输入的镜像密钥文件不存在!"},
        {"enc -1: key unreadable", enc("adir", "iv.bin", "app.rev.bin", ""), kFileError},
        {"enc -2: 24-byte key", enc("aes24.bin", "iv.bin", "app.rev.bin", ""),
         "错误|无效的加密密钥大小, 应为 16 或 32 字节"},
        {"enc -3: 23-byte iv", enc("aes16.bin", "iv23.bin", "app.rev.bin", ""),
         "错误|无效的 IV 文件大小, 应大于或等于 24 字节"},
        {"enc -4: encrypted", enc("aes16.bin", "iv.bin", "encrypted.bin", ""),
         "错误|输入的镜像文件已加密，无法重复处理"},
        {"enc -5: header checksum", enc("aes16.bin", "iv.bin", "badcrc.bin", ""),
         "错误|输入镜像的头信息校验失败"},
        {"enc -6: length", enc("aes16.bin", "iv.bin", "long.bin", ""),
         "错误|输入镜像的文件长度异常"},
        {"enc -7: signed, no image key", enc("aes16.bin", "iv.bin", "signed.bin", ""),
         "错误|已签名的镜像文件需要指定镜像密钥文件"},
        {"enc -8: image key unusable", enc("aes16.bin", "iv.bin", "signed.bin", "bad.pem"),
         "错误|加密操作过程中发生错误"},
    };
    addRows("encSaveBtn", encRows);

    // Signing: certificate, image key, image, AES key. -8 (a failing AES
    // set-up) cannot be brought about through files.
    auto sign = [](const char* cert, const char* key, const char* image, const char* aesKey) {
        return QVector<Field>{{"certkeyEdit", cert},
                              {"signimgkeyEdit", key},
                              {"filetosignEdit", image},
                              {"openckeyEdit", aesKey}};
    };
    // Follows the scheme of the encryption rows. The AES key is optional until the image is
    // encrypted: encrypted.bin gives -6 without one and -7 with a key of 24 bytes. bad.pem exists,
    // so it passes the lookup and fails only when it is used.
    const Row signRows[] = {
        {"sign: cert path empty", sign("", "image.pem", "app.rev.bin", ""), emptyPath},
        {"sign: key path empty", sign("cert.bin", "", "app.rev.bin", ""), emptyPath},
        {"sign: image path empty", sign("cert.bin", "image.pem", "", ""), emptyPath},
        {"sign: cert missing", sign("none.bin", "image.pem", "app.rev.bin", ""),
         "警告|输入的 cert 证书文件不存在!"},
        {"sign: key missing", sign("cert.bin", "none.pem", "app.rev.bin", ""),
         "警告|输入的镜像密钥文件不存在!"},
        {"sign: image missing", sign("cert.bin", "image.pem", "none.bin", ""), missingImage},
        {"sign: aes key missing", sign("cert.bin", "image.pem", "app.rev.bin", "none.bin"),
         "警告|输入的 enc key 文件不存在!"},
        {"sign -1: image key unusable", sign("cert.bin", "bad.pem", "app.rev.bin", ""), kFileError},
        {"sign -2: 779-byte cert", sign("cert779.bin", "image.pem", "app.rev.bin", ""),
         "错误|无效的 cert 证书大小, 应为 0x30C 字节"},
        {"sign -3: signed", sign("cert.bin", "image.pem", "signed.bin", ""),
         "错误|输入的镜像文件已签名，无法重复处理"},
        {"sign -4: header checksum", sign("cert.bin", "image.pem", "badcrc.bin", ""),
         "错误|输入镜像的头信息校验失败"},
        {"sign -5: length", sign("cert.bin", "image.pem", "long.bin", ""),
         "错误|输入镜像的文件长度异常"},
        {"sign -6: encrypted, no aes key", sign("cert.bin", "image.pem", "encrypted.bin", ""),
         "错误|已加密的镜像文件需要指定 enc 密钥文件"},
        {"sign -7: 24-byte aes key", sign("cert.bin", "image.pem", "encrypted.bin", "aes24.bin"),
         "错误|无效的加密密钥大小, 应为 16 或 32 字节"},
    };
    addRows("signSaveBtn", signRows);
}

// Unusable input: the boxes the user sees, and no file appears.
void ImagePagesTest::refusals() {
    QFETCH(QString, button);
    QFETCH(QVector<Field>, fields);
    QFETCH(QStringList, expected);
    QFETCH(Field, after);
    pressRefused(button, fields, expected, after);
}

void ImagePagesTest::cancelWritesNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVector<Field>>("fields");

    // Every required field is filled in each row, so that the run gets as far as the save dialog.
    QTest::newRow("burn") << "burnimageSaveBtn"
                          << QVector<Field>{{"flasherasesizeEdit", "4096"},
                                            {"imagefileEdit", "img100.bin"}};
    QTest::newRow("enc") << "encSaveBtn"
                         << QVector<Field>{{"enckeyEdit", "aes16.bin"},
                                           {"ivfileEdit", "iv.bin"},
                                           {"filetoencEdit", "app.rev.bin"}};
    QTest::newRow("sign") << "signSaveBtn"
                          << QVector<Field>{{"certkeyEdit", "cert.bin"},
                                            {"signimgkeyEdit", "image.pem"},
                                            {"filetosignEdit", "app.rev.bin"}};
}

void ImagePagesTest::cancelWritesNothing() {
    QFETCH(QString, button);
    QFETCH(QVector<Field>, fields);
    pressCancelled(button, fields);
}

void ImagePagesTest::outputNamingAnotherInputIsRefused_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVector<Field>>("fields");
    // Both rows choose a file the operation reads besides the image, so writing to it would
    // destroy a certificate or an IV.
    QTest::addColumn<QString>("chosen"); // in the save dialog, an existing input

    QTest::newRow("sign: the certificate")
        << "signSaveBtn"
        << QVector<Field>{{"certkeyEdit", "cert.bin"},
                          {"signimgkeyEdit", "image.pem"},
                          {"filetosignEdit", "app.rev.bin"}}
        << "cert.bin";
    QTest::newRow("enc: the IV file") << "encSaveBtn"
                                      << QVector<Field>{{"enckeyEdit", "aes16.bin"},
                                                        {"ivfileEdit", "iv.bin"},
                                                        {"filetoencEdit", "app.rev.bin"}}
                                      << "iv.bin";
}

// The save dialog's replace question answered yes, the operation still
// refuses an output that names an input other than the image: the file
// error's box, and every file as it was.
void ImagePagesTest::outputNamingAnotherInputIsRefused() {
    QFETCH(QString, button);
    QFETCH(QVector<Field>, fields);
    QFETCH(QString, chosen);

    const QDir dir(workDir->path());
    // QDir::Files leaves out the folder "adir". The list also fixes the order in which the
    // contents are stored and compared, so before[i] belongs to names[i].
    const QStringList names = dir.entryList(QDir::Files);
    QVector<QByteArray> before;
    for (const QString& name : names)
        before << readFile(workDir->file(name));
    setFields(fields);
    // Two answers, in the order the questions come: the file name, then yes to replacing it.
    const auto seen = press(window.get(), qPrintable(button),
                            {ModalAnswerer::chooseFile(workDir->file(chosen)), confirmReplace()});
    // The first box is the replace question, which mid(1) drops; only the operation's own box is
    // compared.
    QCOMPARE(boxes(seen).mid(1), QStringList{kFileError});
    // The names come first: equal lists mean that no file was added or lost, and only then do the
    // contents compare one to one.
    QCOMPARE(dir.entryList(QDir::Files), names);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(readFile(workDir->file(names[i])), before[i]);
}

VARNOLT_WINDOW_TEST(ImagePagesTest)
#include "image_pages_test.moc"
