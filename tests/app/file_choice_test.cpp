// The browse and select buttons: their dialogs, and what they leave in their
// path fields.
#include "local_path.h"
#include "mainwindow.h"
#include "support/window_test_support.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCodec>
#include <QtTest>

#include <memory>

using namespace varnolt::test;

// The button tests click real buttons of the fixture's window while a ModalAnswerer stands in for
// the user, then compare the dialog it recorded and the text left in the path field. The encoding
// test needs no dialog and calls the path conversion directly.
class FileChoiceTest : public WindowTest {
    Q_OBJECT

  private slots:
    void browseButtons_data();
    void browseButtons();
    void selectButtonsProposeName_data();
    void selectButtonsProposeName();
    void localEncodingRefusesUnrepresentablePaths();
};

void FileChoiceTest::browseButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("target");

    const struct {
        const char* button;
        const char* filter;
        const char* target;
    } rows[] = {
        {"imgkpriBrowseBtn", "密钥文件 (*.pem)", "priKeyPathEdit"},
        {"rootkeyBrowseBtn", "密钥文件 (*.pem)", "rootkeyEdit"},
        {"imagekeyBrowseBtn", "密钥文件 (*.pem)", "imagekeyEdit"},
        {"burnimageBrowseBtn", "二进制文件 (*.bin)", "imagefileEdit"},
        {"rootprikeyBrowseBtn", "密钥文件 (*.pem)", "rootprikeyEdit"},
        {"enckeyBrowseBtn", "enc 密钥文件 (*.bin)", "enckeyEdit"},
        {"ivfileBrowseBtn", "IV 文件 (*.bin)", "ivfileEdit"},
        {"filetoencBrowseBtn", "镜像文件 (*.bin)", "filetoencEdit"},
        {"opimgkeyBrowseBtn", "镜像密钥文件 (*.pem)", "opimgkeyEdit"},
        {"certkeyBrowseBtn", "cert 证书文件 (*.bin)", "certkeyEdit"},
        {"signimgkeyBrowseBtn", "镜像密钥文件 (*.pem)", "signimgkeyEdit"},
        {"filetosignBrowseBtn", "镜像文件 (*.bin)", "filetosignEdit"},
        {"openckeyBrowseBtn", "enc 密钥文件 (*.bin)", "openckeyEdit"},
        {"selectfileBtn", "二进制文件 (*.bin)", "filepathEdit"},
    };
    // The button's object name doubles as the row name, so a failure tells which button it was.
    for (const auto& r : rows)
        QTest::newRow(r.button) << r.button << QString::fromUtf8(r.filter) << r.target;
}

void FileChoiceTest::browseButtons() {
    QFETCH(QString, button);
    QFETCH(QString, filter);
    QFETCH(QString, target);

    auto* edit = child<QLineEdit>(window.get(), qPrintable(target));
    auto* btn = child<QPushButton>(window.get(), qPrintable(button));
    // A Chinese name in a folder with a blank: the path arrives unchanged.
    QVERIFY(QDir().mkdir(workDir->file(QStringLiteral("my keys"))));
    const QString chosen = workDir->file(QStringLiteral("my keys/输入.pem"));
    // An open dialog accepts only a file that exists, so an empty one is made. Its name ends in
    // .pem in the .bin rows too: the chosen path is taken over even where it does not match the
    // filter.
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    edit->setText(QStringLiteral("old/path.bin"));
    ModalAnswerer answerer;
    answerer.queue(ModalAnswerer::chooseFile(chosen));
    btn->click();
    QCOMPARE(answerer.seen().size(), 1);
    const SeenModal& dialog = answerer.seen().first();
    QVERIFY(dialog.isFileDialog);
    QCOMPARE(dialog.title, QStringLiteral("选择输入文件"));
    QCOMPARE(dialog.nameFilters, QStringList{filter});
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptOpen);
    // The cast gives both sides one type, as QCOMPARE requires.
    QCOMPARE(dialog.parent, static_cast<QWidget*>(window.get()));
    QCOMPARE(edit->text(), chosen); // replaced, not appended to

    // Cancelling keeps what the field holds.
    answerer.clear();
    // The field now holds the path chosen above, so a handler that stored the empty result of a
    // cancelled dialog would show.
    answerer.queue(ModalAnswerer::cancel());
    btn->click();
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(edit->text(), chosen);
}

void FileChoiceTest::selectButtonsProposeName_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("extension");

    QTest::newRow("public key") << "pubkeySelectBtn" << QStringLiteral("密钥文件 (*.pem)")
                                << "outputpubkeyEdit" << ".pem";
    QTest::newRow("key hash") << "keyhashSelectBtn" << QStringLiteral("哈希数据文件 (*.hash)")
                              << "outputkeyhashEdit" << ".hash";
}

void FileChoiceTest::selectButtonsProposeName() {
    QFETCH(QString, button);
    QFETCH(QString, filter);
    QFETCH(QString, target);
    QFETCH(QString, extension);

    auto* edit = child<QLineEdit>(window.get(), qPrintable(target));
    auto* btn = child<QPushButton>(window.get(), qPrintable(button));
    // The dialog proposes a bare name in the working directory, without an extension, whichever
    // button is pressed.
    const QString proposed = QDir(workDir->path()).filePath(QStringLiteral("rotkpub"));

    // Cancelled first here, so the text must survive before any name has been chosen.
    edit->setText(QStringLiteral("keep.pem"));
    ModalAnswerer answerer;
    answerer.queue(ModalAnswerer::cancel());
    btn->click();
    QCOMPARE(edit->text(), QStringLiteral("keep.pem"));

    answerer.clear();
    // Takes the proposal as it stands: for the public key, "rotkpub" goes in and the field ends up
    // with "rotkpub.pem".
    answerer.queue(ModalAnswerer::acceptProposed());
    btn->click();
    QCOMPARE(answerer.seen().size(), 1);
    const SeenModal& dialog = answerer.seen().first();
    QCOMPARE(dialog.title, QStringLiteral("选择输出文件"));
    QCOMPARE(dialog.nameFilters, QStringList{filter});
    QCOMPARE(dialog.acceptMode, QFileDialog::AcceptSave);
    QCOMPARE(dialog.proposed, QStringList{proposed});
    // Accepted without an extension: the filter's one is added.
    QCOMPARE(edit->text(), proposed + extension);
    // Only a name was chosen: nothing is created.
    QCOMPARE(entries(), QStringList());
}

void FileChoiceTest::localEncodingRefusesUnrepresentablePaths() {
    // The locale codec is shared by the whole process, so it is put back after the loop for the
    // tests that follow.
    QTextCodec* previous = QTextCodec::codecForLocale();
    const struct {
        const char* codec;
        QString path;
        // The bytes expected from the conversion; empty means that the path is refused. The same
        // letter differs by codec: U+00E9 is the single byte E9 in ISO-8859-1, while each Chinese
        // character takes three bytes in UTF-8 and has no place in ISO-8859-1.
        QByteArray local;
    } cases[] = {
        {"UTF-8", QStringLiteral("/tmp/输出.bin"), QByteArray("/tmp/\xE8\xBE\x93\xE5\x87\xBA.bin")},
        {"ISO-8859-1", QStringLiteral("/tmp/out.bin"), QByteArray("/tmp/out.bin")},
        {"ISO-8859-1", QStringLiteral("/tmp/caf\u00E9.bin"), QByteArray("/tmp/caf\xE9.bin")},
        // Would become "/tmp/??.bin": another file.
        {"ISO-8859-1", QStringLiteral("/tmp/输出.bin"), QByteArray()},
    };
    for (const auto& c : cases) {
        // Set anew for each case, since the conversion follows whatever codec is the locale's at
        // the time of the call.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(c.codec));
        QCOMPARE(varnolt::toLocal8Bit(c.path), c.local);
    }
    QTextCodec::setCodecForLocale(previous);
}

VARNOLT_WINDOW_TEST(FileChoiceTest)
#include "file_choice_test.moc"
