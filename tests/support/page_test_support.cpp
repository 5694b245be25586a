/*
 * Works a window the way a user would and checks the result, using OpenSSL separately to judge the
 * files it wrote. PageTest fills widgets found by object name, then press() clicks a button while
 * queued answers deal with the modal dialogs that open. The record of those dialogs goes through
 * boxes() or fileDialogs() to be compared with what a test expects. The remaining functions make
 * RSA keys and work out digests, little-endian numbers and array text to hold against the output.
 */
#include "support/page_test_support.h"

#include "mainwindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/resource.h>

namespace varnolt::test {

// The end of the object name picks the widget type: "Check" is a check box, "Combo" a combo box,
// anything else a line edit. Only the exact text "true" ticks a box; any other value clears it.
// Fields are set in list order, so signals from an earlier one can still affect a later one.
void PageTest::setFields(const QVector<Field>& fields) {
    for (const Field& f : fields) {
        if (f.first.endsWith("Check"))
            child<QCheckBox>(window.get(), qPrintable(f.first))->setChecked(f.second == "true");
        else if (f.first.endsWith("Combo"))
            child<QComboBox>(window.get(), qPrintable(f.first))->setCurrentText(f.second);
        else
            child<QLineEdit>(window.get(), qPrintable(f.first))->setText(f.second);
    }
}

void PageTest::pressRefused(const QString& button, const QVector<Field>& fields,
                            const QStringList& expected, const Field& after) {
    setFields(fields);
    // Taken after the fields are set and before the click, so a difference can only come from the
    // press.
    const QStringList before = entries();
    // A refusal may come before or after the output file is asked for; this one answer suits
    // either case.
    const auto seen =
        press(window.get(), qPrintable(button), {chooseFileIfAsked(workDir->file("out.bin"))});
    // File dialogs are left out of this comparison, so `expected` lists message boxes only.
    QCOMPARE(boxes(seen), expected);
    QCOMPARE(entries(), before);
    if (!after.first.isEmpty())
        QCOMPARE(child<QLineEdit>(window.get(), qPrintable(after.first))->text(), after.second);
}

void PageTest::pressCancelled(const QString& button, const QVector<Field>& fields) {
    setFields(fields);
    const QStringList before = entries();
    const auto seen = press(window.get(), qPrintable(button), {ModalAnswerer::cancel()});
    // A failed QCOMPARE returns from the function, which keeps seen[0] from being read in an empty
    // list.
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen[0].isFileDialog);
    QCOMPARE(entries(), before);
}

QVector<SeenModal> press(QWidget* window, const char* button,
                         std::initializer_list<ModalAnswerer::Answer> answers) {
    // The answers must be queued before the click: click() runs the connected slot, with any modal
    // dialog's own event loop, before it returns.
    ModalAnswerer answerer;
    for (const auto& answer : answers)
        answerer.queue(answer);
    child<QPushButton>(window, button)->click();
    return answerer.seen();
}

ModalAnswerer::Answer confirmReplace() {
    // A failed QVERIFY leaves only this lambda, without clicking anything in the dialog.
    return [](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        QVERIFY(yes);
        yes->click();
    };
}

ModalAnswerer::Answer chooseFileIfAsked(const QString& path) {
    // The path is captured by value because the answer runs after this call has returned.
    return [path](QWidget* w) {
        if (qobject_cast<QFileDialog*>(w))
            ModalAnswerer::chooseFile(path)(w);
        else
            ModalAnswerer::pressOk()(w);
    };
}

// Gives one "title|text" line per message box, in the order seen, such as "Error|No key".
QStringList boxes(const QVector<SeenModal>& seen) {
    QStringList lines;
    for (const SeenModal& s : seen) {
        if (!s.isFileDialog)
            lines << s.title + QLatin1Char('|') + s.text;
    }
    return lines;
}

QVector<SeenModal> fileDialogs(const QVector<SeenModal>& seen) {
    QVector<SeenModal> dialogs;
    for (const SeenModal& s : seen) {
        if (s.isFileDialog)
            dialogs << s;
    }
    return dialogs;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Makes one unencrypted 2048-bit key per variant and keeps it for the process, so equal variants
// give the same key and different ones give different keys.
QByteArray opensslKeyPem(int variant) {
    static std::map<int, QByteArray> cache;
    // Indexing adds an empty array for a new variant, which marks the key as still to be made.
    QByteArray& pem = cache[variant];
    if (pem.isEmpty()) {
        ossl::PkeyPtr key(EVP_RSA_gen(2048));
        ossl::BioPtr bio(BIO_new(BIO_s_mem()));
        if (!key || !bio ||
            !PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
            qFatal("OpenSSL could not make a test key");
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        // The bytes belong to the BIO, so they are copied before it is freed.
        pem = QByteArray(data, int(size));
    }
    return pem;
}

ossl::PkeyPtr readPrivateKey(const QByteArray& pem) {
    ossl::BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return ossl::PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

ossl::PkeyPtr readPublicKey(const QByteArray& pem) {
    // The BIO reads the caller's bytes in place, and PEM that does not parse gives a null key.
    ossl::BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return ossl::PkeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

QByteArray keyNumberLe(EVP_PKEY* key, const char* name, int size) {
    // Null makes OpenSSL allocate the number, which `number` then owns.
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &raw))
        return QByteArray();
    ossl::BignumPtr number(raw);
    QByteArray bytes(size, '\0');
    // Pads with zeros at the high end: 65537 in 4 bytes becomes 01 00 01 00. A number too large
    // for `size` gives an empty array.
    if (BN_bn2lebinpad(number.get(), reinterpret_cast<unsigned char*>(bytes.data()), size) != size)
        return QByteArray();
    return bytes;
}

QByteArray sha256(const QByteArray& data) {
    QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

bool verifyReversedSignature(EVP_PKEY* key, const QByteArray& data,
                             const QByteArray& storedSignature) {
    // The stored signature has its lowest byte first, while OpenSSL takes the highest first, so a
    // copy is reversed.
    QByteArray signature(storedSignature);
    std::reverse(signature.begin(), signature.end());
    ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
    // Belongs to `ctx` once set, so it is not freed here.
    EVP_PKEY_CTX* pctx = nullptr;
    return ctx && EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
           EVP_DigestVerify(
               ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               size_t(data.size())) == 1;
}

QByteArray u32ArrayText(const QByteArray& name, const QByteArray& bytes) {
    // Bytes after the last whole word are dropped.
    const int words = bytes.size() / 4;
    QByteArray text = "static u32 " + name + "[" + QByteArray::number(words) + "] = {\n    ";
    for (int i = 0; i < words; ++i) {
        text += "0x" + QByteArray::number(le32(bytes, 4 * i), 16).rightJustified(8, '0');
        // With six words, the line breaks after the fourth and no comma follows the sixth.
        if (i + 1 < words)
            text += (i + 1) % 4 == 0 ? ", \n    " : ", ";
    }
    return text + "\n};\n";
}

// Reads 78 56 34 12 as 0x12345678. The caller must make sure four bytes exist from `offset`.
uint32_t le32(const QByteArray& data, int offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData()) + offset;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace varnolt::test
