// A key field that holds a "pkcs11:" URI: the existence check asks the token,
// the PIN is asked in a password dialog, and the certificate made on the
// token verifies with the root key (OpenSSL's own verification).
#include "mainwindow.h"
#include "support/page_test_support.h"

#include "support/softhsm_token.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QtTest>

#include <cstdlib>
#include <memory>

using namespace varnolt::test;

class TokenKeyFieldTest : public WindowTest {
    Q_OBJECT

  private slots:
    void init() {
        ::unsetenv("VARNOLT_PKCS11_PIN");
        WindowTest::init();
    }
    void certificateSignedOnTheToken();
    void missingTokenKeyIsWarnedAbout();
    void rootPublicKeyFromTheToken();
    void keyWithoutPublicObjectAsksOnce();

  private:
    void setKeys(const QString& root, const QString& image) {
        child<QLineEdit>(window.get(), "rootkeyEdit")->setText(root);
        child<QLineEdit>(window.get(), "imagekeyEdit")->setText(image);
    }
};

namespace {

// Types the PIN into the password dialog, after checking that it hides it
// and, when `busy` is given, whether the busy cursor was up over it.
ModalAnswerer::Answer typePin(bool& hidden, bool* busy = nullptr) {
    return [&hidden, busy](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        if (dialog == nullptr) {
            w->close();
            return;
        }
        hidden = dialog->textEchoMode() == QLineEdit::Password;
        if (busy != nullptr)
            *busy = QApplication::overrideCursor() != nullptr;
        dialog->setTextValue(QString::fromLatin1(SoftHsmToken::kPin));
        dialog->accept();
    };
}

} // namespace

void TokenKeyFieldTest::certificateSignedOnTheToken() {
    const SoftHsmToken* token = softhsm_token();
    if (token == nullptr)
        QSKIP("SoftHSM2 (Debian package softhsm2) is not installed: the PKCS #11 window "
              "test did NOT run");
    setKeys(QString::fromStdString(token->uri("object=root")),
            QString::fromStdString(token->uri("object=image")));
    const QString out = workDir->file("cert.bin");
    bool hidden = false;
    bool busy = true;
    // The fields are checked against the public key objects without the
    // PIN; the operation asks for it once the output is chosen, once for
    // both keys on the token, with the normal pointer over the dialog.
    const auto seen = press(window.get(), "certSaveBtn",
                            {ModalAnswerer::chooseFile(out), typePin(hidden, &busy)});
    // The PIN dialog (no message text), then the outcome.
    QCOMPARE(boxes(seen), (QStringList{QStringLiteral("令牌 PIN|"),
                                       QStringLiteral("提示|操作成功完成，已输出证书文件!")}));
    QVERIFY(hidden);
    QVERIFY(!busy);
    const QByteArray cert = readFile(out);
    QCOMPARE(cert.size(), 780);
    QCOMPARE(cert.mid(264, 256), keyNumberLe(token->root_key, "n", 256));
    QCOMPARE(cert.mid(4, 256), keyNumberLe(token->image_key, "n", 256));
    QVERIFY(verifyReversedSignature(token->root_key, cert.left(524), cert.mid(524)));
}

void TokenKeyFieldTest::missingTokenKeyIsWarnedAbout() {
    const SoftHsmToken* token = softhsm_token();
    if (token == nullptr)
        QSKIP("SoftHSM2 (Debian package softhsm2) is not installed: the PKCS #11 window "
              "test did NOT run");
    struct Case {
        std::string root, image;
        const char* warning;
    } cases[] = {
        {token->uri("object=gone", "pin-value=5678"), token->uri("object=image"),
         "警告|输入的 root pri key 文件不存在!"},
        {token->uri("object=root"), token->uri("object=ec"),
         "警告|输入的 image pri key 文件不存在!"},
    };
    for (const Case& c : cases) {
        setKeys(QString::fromStdString(c.root), QString::fromStdString(c.image));
        const auto seen = press(window.get(), "certSaveBtn");
        QCOMPARE(boxes(seen), QStringList{QString::fromUtf8(c.warning)});
        QVERIFY(fileDialogs(seen).isEmpty());
    }
}

// The root key field takes a URI too: the field is checked without the PIN,
// and the key hash is made from the private key's numbers, after the one PIN
// question. A public key object that is not the private key's other half is
// refused, and nothing is written.
void TokenKeyFieldTest::rootPublicKeyFromTheToken() {
    const SoftHsmToken* token = softhsm_token();
    if (token == nullptr)
        QSKIP("SoftHSM2 (Debian package softhsm2) is not installed: the PKCS #11 window "
              "test did NOT run");
    auto* keyEdit = child<QLineEdit>(window.get(), "rootprikeyEdit");
    child<QLineEdit>(window.get(), "outputpubkeyEdit")->setText(workDir->file("rotkpub.pem"));
    child<QLineEdit>(window.get(), "outputkeyhashEdit")->setText(workDir->file("rotkpub.hash"));

    keyEdit->setText(QString::fromStdString(token->uri("object=gone", "pin-value=5678")));
    QCOMPARE(boxes(press(window.get(), "rotkpubGenBtn")),
             QStringList{QStringLiteral("警告|输入的密钥文件不存在!")});

    keyEdit->setText(QString::fromStdString(token->uri("object=stray")));
    bool hidden = false;
    QCOMPARE(boxes(press(window.get(), "rotkpubGenBtn", {typePin(hidden)})),
             (QStringList{QStringLiteral("令牌 PIN|"),
                          QStringLiteral("错误|输出公钥或公钥哈希文件时发生错误"),
                          QStringLiteral("错误|输出公钥哈希数据C数组文件时发生错误")}));
    QVERIFY(!QFileInfo::exists(workDir->file("rotkpub.pem")));
    QVERIFY(!QFileInfo::exists(workDir->file("rotkpub.hash")));

    keyEdit->setText(QString::fromStdString(token->uri("object=root")));
    QCOMPARE(boxes(press(window.get(), "rotkpubGenBtn", {typePin(hidden)})),
             (QStringList{QStringLiteral("令牌 PIN|"),
                          QStringLiteral("提示|操作成功完成，已输出公钥以及公钥哈希文件!"),
                          QStringLiteral("提示|已输出公钥哈希数据的C数组文件!")}));
    QVERIFY(hidden);
    const QByteArray pem = readFile(workDir->file("rotkpub.pem"));
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* written = bio != nullptr ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    QVERIFY(written != nullptr);
    const bool same = EVP_PKEY_eq(written, token->root_key) == 1;
    EVP_PKEY_free(written);
    QVERIFY(same);
}

// A root key the token holds no public key object for: checking the field
// already needs the PIN, and the operation that follows uses that login
// rather than asking a second time.
void TokenKeyFieldTest::keyWithoutPublicObjectAsksOnce() {
    const SoftHsmToken* token = softhsm_token();
    if (token == nullptr)
        QSKIP("SoftHSM2 (Debian package softhsm2) is not installed: the PKCS #11 window "
              "test did NOT run");
    add_private_key_alone(*token, token->root_key, "rootalone", 0x0A, false);
    setKeys(QString::fromStdString(token->uri("object=rootalone")),
            QString::fromStdString(token->uri("object=image")));
    const QString out = workDir->file("cert.bin");
    bool hidden = false;
    // A second PIN answer stands ready: a second question would take it and show.
    const auto seen = press(window.get(), "certSaveBtn",
                            {typePin(hidden), ModalAnswerer::chooseFile(out), typePin(hidden)});
    QCOMPARE(boxes(seen), (QStringList{QStringLiteral("令牌 PIN|"),
                                       QStringLiteral("提示|操作成功完成，已输出证书文件!")}));
    const QByteArray cert = readFile(out);
    QCOMPARE(cert.size(), 780);
    QVERIFY(verifyReversedSignature(token->root_key, cert.left(524), cert.mid(524)));
}

VARNOLT_WINDOW_TEST(TokenKeyFieldTest)
#include "token_key_field_test.moc"
