// Why an operation failed, below its box's text, in the window's language:
// in English the same words varnolt-cli says on standard error for the same
// inputs, in Chinese the window's own with the same files named. The image
// check's report in both languages, and the keys that press and close.
#include "mainwindow.h"
#include "support/page_test_support.h"
#include "support/softhsm_token.h"

#include "reason_words.h"
#include "status_words.h"
#include "ui_text.h"

#include "media/preheader.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static void initTranslations() {
    Q_INIT_RESOURCE(varnolt_translations);
}

using namespace varnolt::test;

namespace {

// A plain image of a 1000-byte program, as the pre-header makes it.
QByteArray plainImage(const QByteArray& program) {
    varnolt::Bytes built;
    if (varnolt::media::build_preheader_image(
            varnolt::format::BootConfig(), reinterpret_cast<const uint8_t*>(program.constData()),
            size_t(program.size()), built) != varnolt::media::PreheaderStatus::Ok)
        qFatal("no plain image");
    return QByteArray(reinterpret_cast<const char*>(built.data()), int(built.size()));
}

// A key certificate whose image key fields (n at 4, e at 260, little-endian)
// hold the key of `pem`; the rest is filler, which signing does not check.
QByteArray certFor(const QByteArray& pem) {
    QByteArray cert(780, '\x5A');
    const varnolt::ossl::PkeyPtr key = readPrivateKey(pem);
    cert.replace(4, 256, keyNumberLe(key.get(), "n", 256));
    cert.replace(260, 4, keyNumberLe(key.get(), "e", 4));
    return cert;
}

bool hasChinese(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// varnolt-cli's standard error for `args`, run in `dir`.
QString cliErrors(const QString& dir, const QStringList& args) {
    QProcess cli;
    cli.setWorkingDirectory(dir);
    cli.start(QStringLiteral(VARNOLT_CLI), args);
    if (!cli.waitForFinished(60000))
        qFatal("varnolt-cli did not end");
    return QString::fromLocal8Bit(cli.readAllStandardError());
}

// The window's English, as a user with an English desktop gets it.
class English {
  public:
    English() {
        initTranslations();
        if (!translator_.load(QStringLiteral(":/translations/varnolt_en.qm")) ||
            !QCoreApplication::installTranslator(&translator_))
            qFatal("no English translation");
    }
    ~English() { QCoreApplication::removeTranslator(&translator_); }

  private:
    QTranslator translator_;
};

} // namespace

class ReasonBoxesTest : public PageTest {
    Q_OBJECT

  private slots:
    void init();
    void reasonBelowBox_data();
    void reasonBelowBox();
    void wrongTokenPin();
    void missingFileIsNamed_data();
    void missingFileIsNamed();
    void reportInWindowLanguage_data();
    void reportInWindowLanguage();
    void enterPressesFocusedButton();
    void escapeClosesReport();
    void everyReasonSentence();
    void reasonValuesFilledOnce();
    void everyStatusHasEnglish();
    void fitsSmallScreen_data();
    void fitsSmallScreen();

  private:
    // Presses `button` with `fields` set, the save dialog given out.bin: the
    // one failure box, in Chinese and then in English; its details in
    // English are lines of what varnolt-cli says for `cliArgs`.
    void checkFailureBox(const char* button, const QVector<Field>& fields, const QString& box,
                         const QStringList& cliArgs, const QStringList& named);
};

void ReasonBoxesTest::init() {
    PageTest::init();
    const QByteArray program(1000, '\x3C');
    const struct {
        const char* name;
        QByteArray data;
    } files[] = {
        {"app.bin", plainImage(program)},
        // A program that never went through the pre-header.
        {"raw.bin", program},
        {"aes16.bin", QByteArray(16, '\x11')},
        {"iv.bin", QByteArray(24, '\x22')},
        {"cert.bin", certFor(opensslKeyPem(1))},
        {"image.pem", opensslKeyPem(1)},
        {"root.pem", opensslKeyPem(2)},
    };
    for (const auto& f : files)
        QVERIFY(writeFile(workDir->file(f.name), f.data));
    QVERIFY(QDir(workDir->path()).mkdir("adir"));
}

void ReasonBoxesTest::checkFailureBox(const char* button, const QVector<Field>& fields,
                                      const QString& box, const QStringList& cliArgs,
                                      const QStringList& named) {
    setFields(fields);
    const QString out = workDir->file("out.bin");
    const auto zh = press(window.get(), button, {chooseFileIfAsked(out)});
    QCOMPARE(boxes(zh).size(), 1);
    if (!box.isEmpty())
        QCOMPARE(boxes(zh), QStringList{box});
    QVector<SeenModal> en;
    {
        const English english;
        en = press(window.get(), button, {chooseFileIfAsked(out)});
    }
    QCOMPARE(en.size(), 1 + int(!fileDialogs(zh).isEmpty()));
    const QString zhDetails = zh.last().details;
    const QString enDetails = en.last().details;
    QVERIFY2(!enDetails.isEmpty(), qPrintable(box));
    // The command line's words, line by line: its status words end its
    // "failed with code" line, its reason is a line of its own.
    const QString said = cliErrors(workDir->path(), cliArgs);
    for (const QString& line : enDetails.split(QLatin1Char('\n')))
        QVERIFY2(said.contains(QStringLiteral(": ") + line + QLatin1Char('\n')),
                 qPrintable(line + QStringLiteral(" | ") + said));
    // The same lines in Chinese: the status in the window's words.
    QCOMPARE(zhDetails.count(QLatin1Char('\n')), enDetails.count(QLatin1Char('\n')));
    QVERIFY2(hasChinese(zhDetails) || zhDetails == enDetails, qPrintable(zhDetails));
    for (const QString& name : named) {
        QVERIFY2(zhDetails.contains(name), qPrintable(zhDetails));
        QVERIFY2(enDetails.contains(name), qPrintable(enDetails));
    }
    QVERIFY(!QFile::exists(out));
}

void ReasonBoxesTest::reasonBelowBox_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVector<Field>>("fields");
    QTest::addColumn<QString>("box"); // empty: any one box
    QTest::addColumn<QStringList>("cliArgs");
    QTest::addColumn<QStringList>("named"); // in the details in both languages

    const auto sign = [](const char* cert, const char* key, const char* image) {
        return QVector<Field>{{"certkeyEdit", cert},
                              {"signimgkeyEdit", key},
                              {"filetosignEdit", image},
                              {"openckeyEdit", ""}};
    };
    const auto enc = [](const char* key, const char* iv, const char* image) {
        return QVector<Field>{{"enckeyEdit", key},
                              {"ivfileEdit", iv},
                              {"filetoencEdit", image},
                              {"opimgkeyEdit", ""}};
    };
    QTest::newRow("sign: the root key where the image key belongs")
        << "signSaveBtn" << sign("cert.bin", "root.pem", "app.bin")
        << "错误|处理过程中发生文件操作错误或内存分配失败"
        << QStringList{"signimage", "cert.bin", "root.pem", "app.bin", "out.bin"}
        << QStringList{"root.pem"};
    // Which code a raw program gets is the back-end's matter: the box
    // says what varnolt-cli says.
    QTest::newRow("sign: a raw program")
        << "signSaveBtn" << sign("cert.bin", "image.pem", "raw.bin") << ""
        << QStringList{"signimage", "cert.bin", "image.pem", "raw.bin", "out.bin"}
        << QStringList{};
    QTest::newRow("enc: a raw program")
        << "encSaveBtn" << enc("aes16.bin", "iv.bin", "raw.bin") << ""
        << QStringList{"encimage", "aes16.bin", "iv.bin", "raw.bin", "out.bin"} << QStringList{};
    QTest::newRow("enc: a folder for the AES key")
        << "encSaveBtn" << enc("adir", "iv.bin", "app.bin")
        << "错误|处理过程中发生文件操作错误或内存分配失败"
        << QStringList{"encimage", "adir", "iv.bin", "app.bin", "out.bin"}
        << QStringList{"adir", QString::fromLocal8Bit(std::strerror(EISDIR))};
}

void ReasonBoxesTest::reasonBelowBox() {
    QFETCH(QString, button);
    QFETCH(QVector<Field>, fields);
    QFETCH(QString, box);
    QFETCH(QStringList, cliArgs);
    QFETCH(QStringList, named);
    checkFailureBox(qPrintable(button), fields, box, cliArgs, named);
}

// A key on a token whose PIN is wrong: the token's refusal, not a file error.
void ReasonBoxesTest::wrongTokenPin() {
    const SoftHsmToken* token = softhsm_token();
    if (token == nullptr)
        QSKIP("SoftHSM2 (Debian package softhsm2) is not installed: the PKCS #11 window "
              "test did NOT run");
    ::unsetenv("VARNOLT_PKCS11_PIN");
    const QString root = QString::fromStdString(token->uri("object=root", "pin-value=0000"));
    const QString image = QString::fromStdString(token->uri("object=image", "pin-value=0000"));
    checkFailureBox("certSaveBtn", {{"rootkeyEdit", root}, {"imagekeyEdit", image}},
                    "错误|输出证书文件时发生错误", {"gencert", root, image, "0", "out.bin"},
                    {});
}

void ReasonBoxesTest::missingFileIsNamed_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVector<Field>>("fields");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("missing");

    QTest::newRow("sign: image") << "signSaveBtn"
                                 << QVector<Field>{{"certkeyEdit", "cert.bin"},
                                                   {"signimgkeyEdit", "image.pem"},
                                                   {"filetosignEdit", "gone.bin"}}
                                 << "警告|输入的镜像文件不存在!"
                                 << "gone.bin";
    QTest::newRow("enc: IV file") << "encSaveBtn"
                                  << QVector<Field>{{"enckeyEdit", "aes16.bin"},
                                                    {"ivfileEdit", "nodir/iv.bin"},
                                                    {"filetoencEdit", "app.bin"}}
                                  << "警告|输入的 IV 文件不存在!"
                                  << "nodir/iv.bin";
    QTest::newRow("preheader: program") << "outputBtn"
                                        << QVector<Field>{{"filepathEdit", "gone.bin"}}
                                        << "警告|输入文件不存在!"
                                        << "gone.bin";
}

// The warning names the file and says what the system says of it.
void ReasonBoxesTest::missingFileIsNamed() {
    QFETCH(QString, button);
    QFETCH(QVector<Field>, fields);
    QFETCH(QString, box);
    QFETCH(QString, missing);
    setFields(fields);
    const QString system = QString::fromLocal8Bit(std::strerror(ENOENT));
    const auto zh = press(window.get(), qPrintable(button));
    QCOMPARE(boxes(zh), QStringList{box});
    QCOMPARE(zh.value(0).details, QStringLiteral("无法打开 %1: %2").arg(missing, system));
    const English english;
    const auto en = press(window.get(), qPrintable(button));
    QCOMPARE(en.size(), 1);
    QCOMPARE(en.value(0).details, QStringLiteral("cannot open %1: %2").arg(missing, system));
}

void ReasonBoxesTest::reportInWindowLanguage_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
}

// A plain image checked without a key hash: every check's reason in the
// window's language, none naming an option of the command line.
void ReasonBoxesTest::reportInWindowLanguage() {
    QFETCH(bool, english);
    std::unique_ptr<English> translation;
    if (english)
        translation = std::make_unique<English>();
    child<QLineEdit>(window.get(), "verifyimageEdit")->setText(workDir->file("app.bin"));
    QCOMPARE(messageTexts(press(window.get(), "verifyBtn")), QStringList());
    auto* report = window->findChild<QWidget*>(QStringLiteral("verifyReportWindow"));
    QVERIFY(report != nullptr);
    auto* checks = child<QTreeWidget>(report, "checksTree");
    QVERIFY(checks->topLevelItemCount() > 0);
    int skipped = 0;
    for (int i = 0; i < checks->topLevelItemCount(); ++i) {
        const QString reason = checks->topLevelItem(i)->text(4);
        QVERIFY2(!reason.isEmpty() && !reason.contains(QLatin1String("--")), qPrintable(reason));
        QVERIFY2(hasChinese(reason) != english, qPrintable(reason));
        skipped += checks->topLevelItem(i)->data(0, Qt::UserRole).toString() == "SKIP";
    }
    QVERIFY(skipped > 0);
    // The sections of the fields by their names in the window's language.
    const QString section = child<QTreeWidget>(report, "fieldsTree")->topLevelItem(0)->text(0);
    QCOMPARE(section, english ? QStringLiteral("image header") : QStringLiteral("镜像头"));
    for (const char* label : {"verdictLabel", "verdictReasonLabel", "imageStateLabel"}) {
        const QString text = child<QLabel>(report, label)->text();
        QVERIFY2(hasChinese(text) != english, qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("--")), qPrintable(text));
    }
}

// Enter on a focused button presses it: the verify button with no image
// warns, and the report window's close button closes it.
void ReasonBoxesTest::enterPressesFocusedButton() {
    QVERIFY(showActive(*window));
    auto* verify = child<QPushButton>(window.get(), "verifyBtn");
    child<QTabWidget>(window.get(), "tabWidgetQuadLine")->setCurrentIndex(3);
    verify->setFocus();
    QTRY_VERIFY(verify->hasFocus());
    {
        ModalAnswerer answerer;
        QTest::keyClick(verify, Qt::Key_Return);
        QCOMPARE(boxes(answerer.seen()), QStringList{"警告|输入文件的路径不能为空!"});
    }
    child<QLineEdit>(window.get(), "verifyimageEdit")->setText(workDir->file("app.bin"));
    window->activateWindow();
    verify->setFocus();
    QTRY_VERIFY(verify->hasFocus());
    {
        ModalAnswerer answerer;
        QTest::keyClick(verify, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(messageTexts(answerer.seen()), QStringList());
    }
    auto* report = window->findChild<QWidget*>(QStringLiteral("verifyReportWindow"));
    QVERIFY(report != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(report));
    auto* close = child<QPushButton>(report, "closeReportBtn");
    report->activateWindow();
    close->setFocus();
    QTRY_VERIFY(close->hasFocus());
    QTest::keyClick(close, Qt::Key_Return);
    QTRY_VERIFY(!report->isVisible());
}

void ReasonBoxesTest::escapeClosesReport() {
    QVERIFY(showActive(*window));
    child<QLineEdit>(window.get(), "verifyimageEdit")->setText(workDir->file("app.bin"));
    QCOMPARE(messageTexts(press(window.get(), "verifyBtn")), QStringList());
    auto* report = window->findChild<QWidget*>(QStringLiteral("verifyReportWindow"));
    QVERIFY(report != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(report));
    auto* checks = child<QTreeWidget>(report, "checksTree");
    checks->setFocus();
    QTest::keyClick(checks, Qt::Key_Escape);
    QTRY_VERIFY(!report->isVisible());
}

// Each sentence the window keeps: in Chinese, with the holes of its English
// words; in English, those words themselves, so the window says what the
// command line says.
void ReasonBoxesTest::everyReasonSentence() {
    const QRegularExpression hole(QStringLiteral("%[1-9]"));
    const auto holes = [&hole](const QString& text) {
        QStringList found;
        for (auto m = hole.globalMatch(text); m.hasNext();)
            found << m.next().captured(0);
        found.sort();
        return found;
    };
    const std::vector<varnolt::ReasonSentence> sentences = varnolt::reasonSentences();
    QVERIFY(sentences.size() > 20);
    for (const varnolt::ReasonSentence& s : sentences) {
        const QString words = QString::fromUtf8(s.words);
        const QString chinese = QString::fromUtf8(s.sentence);
        QVERIFY2(hasChinese(chinese), s.sentence);
        QVERIFY2(holes(chinese) == holes(words), s.words);
        QCOMPARE(varnolt::reasonSentence(s.words), s.sentence);
        // The sentence in the window's English: the words again.
        const English english;
        std::vector<std::string> values;
        for (int i = 1; i <= 9; ++i)
            values.push_back("<" + std::to_string(i) + ">");
        values.resize(size_t(holes(words).size()));
        const varnolt::Reason reason(s.words, values);
        QCOMPARE(varnolt::reasonText(reason), QString::fromStdString(reason.text()));
    }
}

// A value that holds a hole's mark stays as it is; words the window keeps
// no sentence for show their English.
void ReasonBoxesTest::reasonValuesFilledOnce() {
    const varnolt::Reason tricky("cannot open %1: %2", {"%2.bin", "No such file or directory"});
    QCOMPARE(varnolt::reasonText(tricky),
             QStringLiteral("无法打开 %2.bin: No such file or directory"));
    const varnolt::Reason unknown("%1: no sentence of the window's (%2)", {"a.bin", "%1"});
    QCOMPARE(varnolt::reasonText(unknown), QStringLiteral("a.bin: no sentence of the window's (%1)"));
    QCOMPARE(varnolt::reasonText(varnolt::Reason()), QString());
}

namespace {

// The window's words for each status from Ok to `last`: Chinese, and an
// English translation of their own. False after the first that is not.
template <typename Status> bool statusesHaveEnglish(Status last) {
    for (int i = 0; i <= int(last); ++i) {
        const char* words = varnolt::statusWords(Status(i));
        if (words == nullptr)
            continue;
        const QString chinese = QString::fromUtf8(words);
        const English english;
        const QString translated = varnolt::uiText(words);
        if (!hasChinese(chinese) || translated == chinese || hasChinese(translated)) {
            qWarning("status %d: %s | %s", i, words, qPrintable(translated));
            return false;
        }
    }
    return true;
}

} // namespace

void ReasonBoxesTest::everyStatusHasEnglish() {
    namespace img = varnolt::image;
    namespace keys = varnolt::keys;
    QVERIFY(statusesHaveEnglish(img::SignStatus::WriteFailed));
    QVERIFY(statusesHaveEnglish(img::EncStatus::NothingToSign));
    QVERIFY(statusesHaveEnglish(varnolt::media::BurnStatus::WriteFailed));
    QVERIFY(statusesHaveEnglish(keys::CertStatus::WriteFailed));
    QVERIFY(statusesHaveEnglish(keys::RootPublicKeyStatus::HashWriteFailed));
    QVERIFY(statusesHaveEnglish(keys::KeyDataStatus::WriteFailed));
    QVERIFY(statusesHaveEnglish(keys::RsaKeyStatus::WriteFailed));
    QVERIFY(statusesHaveEnglish(keys::RandomFileStatus::WriteFailed));
}

void ReasonBoxesTest::fitsSmallScreen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("pointSize");
    // Each less a window manager's title bar and panel.
    QTest::newRow("1280x720, DejaVu Sans 9") << QSize(1280, 682) << 9;
    QTest::newRow("1280x720, DejaVu Sans 10") << QSize(1280, 682) << 10;
    QTest::newRow("1366x768, DejaVu Sans 10") << QSize(1366, 730) << 10;
}

// The main window needs no more than the screen: what does not fit scrolls.
// Every page's lowest widget is reached, unsqueezed, at that size.
void ReasonBoxesTest::fitsSmallScreen() {
    QFETCH(QSize, screen);
    QFETCH(int, pointSize);
    const QFont previous = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), pointSize));
    auto small = std::make_unique<MainWindow>();
    const auto restore = qScopeGuard([&previous] { QApplication::setFont(previous); });
    const QSize least = small->minimumSizeHint().expandedTo(small->minimumSize());
    QVERIFY2(least.height() <= screen.height() && least.width() <= screen.width(),
             qPrintable(QStringLiteral("%1x%2").arg(least.width()).arg(least.height())));
    QVERIFY2(small->sizeHint().height() <= screen.height(),
             qPrintable(QString::number(small->sizeHint().height())));
    small->resize(qMin(small->width(), screen.width()), screen.height());
    QVERIFY(showActive(*small));
    QTRY_COMPARE(small->height(), screen.height());
    const char* bottoms[][3] = {
        {"tabWidgetPreHeader", "0", "outputBtn"},
        {"tabWidgetPreHeader", "1", "qspidataEdit"},
        {"tabWidgetPreHeader", "2", "efuseEdit"},
        {"tabWidgetQuadLine", "3", "verifyBtn"},
        {"tabWidgetDoubleLine", "1", "burnimageSaveBtn"},
    };
    for (const auto& b : bottoms) {
        child<QTabWidget>(small.get(), b[0])->setCurrentIndex(QByteArray(b[1]).toInt());
        QApplication::processEvents();
        auto* widget = child<QWidget>(small.get(), b[2]);
        QVERIFY2(widget->isVisible(), b[2]);
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), b[2]);
    }
}

VARNOLT_WINDOW_TEST(ReasonBoxesTest)
#include "reason_boxes_test.moc"
