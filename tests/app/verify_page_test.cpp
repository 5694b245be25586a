// The verify page and its report window: images of every state boot, damaged
// ones do not and name the check that fails, and what the window shows and
// saves is what varnolt-cli verify --json and inspect --json print for the
// same files.
#include "mainwindow.h"
#include "support/image_states.h"
#include "support/page_test_support.h"
#include "verify_report_window.h"

#include "common/json_reader.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// Keeps a test of a FIFO from hanging when the window wrongly opens or reads
// it on its own thread (no timer of the test can fire then). From its
// deadline on, a thread of its own keeps opening the FIFO's other end and
// closing it: an open waiting for a writer or a reader returns, a read sees
// the end, a write's bytes are drained. The test then fails instead.
class FifoGuard {
  public:
    enum class WindowDoes { Read, Write };
    FifoGuard(const QString& path, WindowDoes side)
        : path_(QFile::encodeName(path)), side_(side), thread_([this] { run(); }) {}
    ~FifoGuard() {
        stop_ = true;
        thread_.join();
        if (const int fd = silent_writer_.exchange(-1); fd >= 0)
            ::close(fd);
    }
    // A writer that never writes, until the deadline.
    bool holdSilentWriter() {
        silent_writer_ = ::open(path_.constData(), O_RDWR | O_CLOEXEC);
        return silent_writer_.load() >= 0;
    }
    bool fired() const { return fired_; }

  private:
    void run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!stop_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (stop_)
            return;
        fired_ = true;
        if (const int fd = silent_writer_.exchange(-1); fd >= 0)
            ::close(fd);
        while (!stop_) {
            const int fd =
                ::open(path_.constData(),
                       O_CLOEXEC | O_NONBLOCK | (side_ == WindowDoes::Read ? O_WRONLY : O_RDONLY));
            if (fd >= 0 && side_ == WindowDoes::Write) {
                char sink[4096];
                struct pollfd p = {fd, POLLIN, 0};
                while (::poll(&p, 1, 100) > 0 && ::read(fd, sink, sizeof sink) > 0) {
                }
            }
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    QByteArray path_;
    WindowDoes side_;
    std::atomic<int> silent_writer_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Writes `bytes` into the FIFO once, for the first reader that opens it, and
// closes it; gives up after a while so the test never waits for ever.
std::thread writeOnce(const QString& path, const QByteArray& bytes) {
    return std::thread([name = QFile::encodeName(path), bytes] {
        // A reader gone early is EPIPE here, not the end of the test program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
            fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0)
            return;
        for (int done = 0; done < bytes.size() && std::chrono::steady_clock::now() < deadline;) {
            struct pollfd p = {fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno != EAGAIN)
                break;
            done += n > 0 ? int(n) : 0;
        }
        ::close(fd);
    });
}

// Clicks the Cancel button of the box of work under way once it shows, from
// the window's event loop (which must keep running while the work waits).
class CancelWhenShown : public QObject {
  public:
    explicit CancelWhenShown(QWidget* window) : window_(window) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = window_->findChild<QDialog*>(QStringLiteral("backgroundTaskDialog"));
            if (box == nullptr || !box->isVisible() || clicked_)
                return;
            clicked_ = true;
            text_ = child<QLabel>(box, "backgroundTaskLabel")->text();
            child<QPushButton>(box, "cancelTaskBtn")->click();
        });
        timer_.start();
    }
    bool clicked() const { return clicked_; }
    QString text() const { return text_; }

  private:
    QWidget* window_;
    QTimer timer_;
    bool clicked_ = false;
    QString text_;
};

// Every row of a tree, its columns joined, depth first.
QStringList treeLines(const QTreeWidget* tree) {
    QStringList lines;
    std::function<void(const QTreeWidgetItem*, int)> add = [&](const QTreeWidgetItem* item,
                                                               int depth) {
        QStringList columns;
        for (int c = 0; c < item->columnCount(); ++c)
            columns << item->text(c);
        lines << QString(depth, QLatin1Char(' ')) + columns.join(QLatin1Char('|'));
        for (int i = 0; i < item->childCount(); ++i)
            add(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        add(tree->topLevelItem(i), 0);
    return lines;
}

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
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
    void fifoThatNeverWritesIsCancelled();
    void fifoIsReadOnce();
    void checkedFilesAreNeverSavedOver_data();
    void checkedFilesAreNeverSavedOver();
    void saveOntoFifoWaitsOnlyUntilCancelled();
    void proposedNameFits();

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
        // The reason as the saved report words it; the shown one is the
        // window's own.
        rows.push_back({item->data(1, Qt::UserRole).toString(),
                        item->data(0, Qt::UserRole).toString(),
                        item->data(4, Qt::UserRole).toString()});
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

void VerifyPageTest::fifoThatNeverWritesIsCancelled() {
    // A writer is there, so opening does not wait; the read waits for ever.
    const QString fifo = workDir->file("image.bin");
    QVERIFY(makeFifo(fifo));
    FifoGuard guard(fifo, FifoGuard::WindowDoes::Read);
    QVERIFY(guard.holdSilentWriter());
    const CancelWhenShown canceller(window.get());
    QStringList seen;
    // Returns once the check has ended: cancelling unblocked its read.
    QVERIFY(!runCheck(fifo, QString(), QString(), &seen));
    QVERIFY(!guard.fired());
    // The window said what it waits for, and ran its events meanwhile (the
    // click came from its event loop); a cancelled check says nothing more.
    QVERIFY(canceller.clicked());
    QCOMPARE(canceller.text(), "正在检查镜像: " + fifo);
    QCOMPARE(seen, QStringList{});
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The window goes on as before.
    const QString image = write("plain.bin", imageBytes(Make::Plain));
    VerifyReportWindow* report = runCheck(image, QString(), QString());
    QVERIFY(report);
    QVERIFY(child<QLabel>(report, "verdictLabel")->property("willBoot").toBool());
}

void VerifyPageTest::fifoIsReadOnce() {
    // The writer gives the image once: a second opening would wait for a
    // writer that never comes, and read nothing once the guard ends it.
    const ImageSet& s = image_set();
    const QByteArray bytes = imageBytes(Make::Signed);
    const QString hash = write("rotkpub.hash", bytesOf(s.key_hash));
    const QString file = write("image.bin", bytes);
    VerifyReportWindow* report = runCheck(file, hash, QString());
    QVERIFY(report);
    const QVector<CheckRowSeen> rowsOfFile = rowsShown(report);
    const QStringList fieldsOfFile = treeLines(child<QTreeWidget>(report, "fieldsTree"));
    QVERIFY(fieldsOfFile.size() > 10);

    const QString fifo = workDir->file("pipe.bin");
    QVERIFY(makeFifo(fifo));
    FifoGuard guard(fifo, FifoGuard::WindowDoes::Read);
    std::thread writer = writeOnce(fifo, bytes);
    report = runCheck(fifo, hash, QString());
    writer.join();
    QVERIFY(!guard.fired());
    QVERIFY(report);
    // Verdict and fields of the one image the pipe gave.
    QVERIFY(child<QLabel>(report, "verdictLabel")->property("willBoot").toBool());
    QCOMPARE(rowsShown(report), rowsOfFile);
    QCOMPARE(treeLines(child<QTreeWidget>(report, "fieldsTree")), fieldsOfFile);
}

void VerifyPageTest::checkedFilesAreNeverSavedOver_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::newRow("report over the image") << "saveReportBtn"
                                           << "image.bin";
    QTest::newRow("fields over the key hash") << "saveInspectionBtn"
                                              << "rotkpub.hash";
    QTest::newRow("report over the AES key") << "saveReportBtn"
                                             << "aes.bin";
    // Another name of the same file is the same file.
    QTest::newRow("fields over the AES key's hard link") << "saveInspectionBtn"
                                                         << "aes-link.bin";
    QTest::newRow("report over the image's symbolic link") << "saveReportBtn"
                                                           << "image-link.bin";
}

void VerifyPageTest::checkedFilesAreNeverSavedOver() {
    QFETCH(QString, button);
    QFETCH(QString, target);
    const ImageSet& s = image_set();
    const QByteArray imageData = imageBytes(Make::SignedThenEncrypted);
    const QString image = write("image.bin", imageData);
    const QString hash = write("rotkpub.hash", bytesOf(s.key_hash));
    const QString key = write("aes.bin", bytesOf(s.aes_key));
    QVERIFY(::link(QFile::encodeName(key).constData(),
                   QFile::encodeName(workDir->file("aes-link.bin")).constData()) == 0);
    QVERIFY(QFile::link(image, workDir->file("image-link.bin")));
    VerifyReportWindow* report = runCheck(image, hash, key);
    QVERIFY(report);

    const QString path = workDir->file(target);
    const QVector<SeenModal> seen =
        press(report, qPrintable(button),
              {ModalAnswerer::chooseFile(path), confirmReplace(), ModalAnswerer::pressOk()});
    // After the dialog's own question whether to replace it: refused, with
    // the file named.
    const QStringList shown = boxes(seen);
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.last().startsWith("错误|报告不能保存到被检查的文件, 未写入任何内容: " + path),
             qPrintable(shown.last()));
    QCOMPARE(readFile(image), imageData);
    QCOMPARE(readFile(hash), bytesOf(s.key_hash));
    QCOMPARE(readFile(key), bytesOf(s.aes_key));
    QCOMPARE(entries(), (QStringList{"aes-link.bin", "aes.bin", "image-link.bin", "image.bin",
                                     "rotkpub.hash"}));
}

void VerifyPageTest::saveOntoFifoWaitsOnlyUntilCancelled() {
    const QString image = write("image.bin", imageBytes(Make::Plain));
    VerifyReportWindow* report = runCheck(image, QString(), QString());
    QVERIFY(report);
    const QString fifo = workDir->file("report.json");
    QVERIFY(makeFifo(fifo));
    FifoGuard guard(fifo, FifoGuard::WindowDoes::Write);
    const CancelWhenShown canceller(report);
    const QVector<SeenModal> seen =
        press(report, "saveReportBtn", {ModalAnswerer::chooseFile(fifo), confirmReplace()});
    QVERIFY(!guard.fired());
    QVERIFY(canceller.clicked());
    QCOMPARE(canceller.text(), "正在保存报告: " + fifo);
    // No box after the dialog's question: cancelling was the user's choice.
    for (const QString& box : boxes(seen))
        QVERIFY2(!box.startsWith("提示|") && !box.startsWith("错误|"), qPrintable(box));

    // A reader that comes gets the report whole.
    QByteArray got;
    std::thread reader([name = QFile::encodeName(fifo), &got] {
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        char buffer[4096];
        while (fd >= 0 && std::chrono::steady_clock::now() < deadline) {
            struct pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                break;
            got.append(buffer, int(n > 0 ? n : 0));
        }
        if (fd >= 0)
            ::close(fd);
    });
    const QVector<SeenModal> saved =
        press(report, "saveReportBtn",
              {ModalAnswerer::chooseFile(fifo), confirmReplace(), ModalAnswerer::pressOk()});
    reader.join();
    QVERIFY(!guard.fired());
    QCOMPARE(boxes(saved).last(), QStringLiteral("提示|操作成功完成，已保存报告文件!"));
    QCOMPARE(got, cliOutput(workDir->path(), {"verify", image, "--json"}));
}

void VerifyPageTest::proposedNameFits() {
    // 254 bytes: a control character, 124 two-byte characters, "z.bin".
    const QString stem = QString(124, QChar(0x00E9)) + "z";
    const QString image = write(QString(QChar(0x01)) + stem + ".bin", imageBytes(Make::Plain));
    QCOMPARE(QFile::encodeName(QFileInfo(image).fileName()).size(), 254);
    VerifyReportWindow* report = runCheck(image, QString(), QString());
    QVERIFY(report);
    // With ".json", at most 255 bytes: 121 whole characters (242 bytes)
    // before "_verify", where the 122nd would end at byte 244 of 243; all
    // 121 before "_inspect", ending at byte 242 exactly.
    const struct {
        const char* button;
        QString proposed;
    } saves[] = {{"saveReportBtn", stem.left(121) + "_verify"},
                 {"saveInspectionBtn", stem.left(121) + "_inspect"}};
    for (const auto& save : saves) {
        const QVector<SeenModal> dialogs =
            fileDialogs(press(report, save.button, {ModalAnswerer::cancel()}));
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first().proposed, QStringList{workDir->file(save.proposed)});
        QVERIFY((save.proposed + ".json").toUtf8().size() <= 255);
    }
}

VARNOLT_WINDOW_TEST(VerifyPageTest)
#include "verify_page_test.moc"
