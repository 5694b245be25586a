// Runs the whole chain of files through the real window, as a user would:
// the root and image keys, the key data array, the certificate, the root
// public key and hash, the AES key, the IV, the pre-header, signing,
// encryption and the burn image. Each save dialog is answered with a file in
// a scratch folder; each message box is saved as a picture before OK is
// pressed. Two refused inputs end the run. Exits non-zero when a step shows
// other boxes than it should.
//   chain_driver OUTPUT-DIR
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Plays the user in front of modal windows: a save or open dialog gets the
// next queued file name, a message box is pictured and closed with OK.
class User : public QObject {
  public:
    User(QString pictureDir) : pictureDir_(std::move(pictureDir)) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, &User::look);
        timer_.start();
    }

    QString step;            // names the pictures of the current step
    QStringList fileAnswers; // for the dialogs of the current step
    QStringList seen;        // "title|text" of each box of the current step
    bool ok = true;

  private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal->property("answered").toBool())
            return;
        modal->setProperty("answered", true);
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (fileAnswers.isEmpty()) {
                std::fprintf(stderr, "%s: unexpected file dialog\n", qPrintable(step));
                ok = false;
                QTimer::singleShot(0, dialog, &QDialog::reject);
                return;
            }
            const QString name = fileAnswers.takeFirst();
            QTimer::singleShot(0, dialog, [dialog, name] {
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
                static_cast<QDialog*>(dialog)->accept(); // checks the name as for a click
            });
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        // Let the box lay itself out and paint before it is pictured.
        QTimer::singleShot(200, box, [this, box] {
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            const QString path =
                QStringLiteral("%1/%2-%3.png").arg(pictureDir_, step).arg(seen.size());
            if (!box->grab().save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                ok = false;
            }
            std::printf("%s  [%s] %s\n", qPrintable(path), qPrintable(box->windowTitle()),
                        qPrintable(box->text()));
            box->button(QMessageBox::Ok)->click();
        });
    }

    QString pictureDir_;
    QTimer timer_;
};

template <typename T> T* widget(QWidget* window, const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString pictures =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("chain-screenshots"))
            .absolutePath();
    QDir().mkpath(pictures);
    // Every file of the chain, config.ini included, goes to a scratch folder.
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    auto file = [&](const char* name) { return scratch.filePath(QString::fromLatin1(name)); };

    QFile program(file("program.bin"));
    if (!program.open(QIODevice::WriteOnly) || program.write(QByteArray(1000, '\x5A')) != 1000)
        return 1;
    program.close();

    QFile empty(file("empty.bin"));
    if (!empty.open(QIODevice::WriteOnly))
        return 1;
    empty.close();

    MainWindow window;
    window.show();
    User user(pictures);

    struct Step {
        const char* name;
        const char* button;
        QVector<QPair<const char*, QString>> fields; // line edits
        QVector<QPair<const char*, int>> choices;    // combo box indices
        QStringList files;                           // save dialog answers
        int boxes;                                   // boxes expected
        const char* title = "提示";                  // the title of each of them
    };
    const Step steps[] = {
        {"01-root-key", "rsakeySaveBtn", {}, {{"rsakeyCombo", 1}}, {file("root.pem")}, 1},
        {"02-image-key", "rsakeySaveBtn", {}, {{"rsakeyCombo", 1}}, {file("image.pem")}, 1},
        {"03-key-data",
         "imgkprivSaveBtn",
         {{"priKeyPathEdit", file("image.pem")}},
         {},
         {file("image.dkey")},
         1},
        {"04-cert",
         "certSaveBtn",
         {{"rootkeyEdit", file("root.pem")}, {"imagekeyEdit", file("image.pem")}},
         {{"cidCombo", 1}},
         {file("cert.bin")},
         1},
        {"05-root-public-key",
         "rotkpubGenBtn",
         {{"rootprikeyEdit", file("root.pem")},
          {"outputpubkeyEdit", file("rotkpub.pem")},
          {"outputkeyhashEdit", file("rotkpub.hash")}},
         {},
         {},
         2},
        {"06-aes-key", "aeskeySaveBtn", {}, {{"aeskeyCombo", 1}}, {file("aeskey.bin")}, 2},
        {"07-iv", "genivBtn", {}, {}, {file("iv.bin")}, 1},
        {"08-preheader",
         "outputBtn",
         {{"filepathEdit", file("program.bin")}},
         {},
         {file("image.bin")},
         1},
        {"09-sign",
         "signSaveBtn",
         {{"certkeyEdit", file("cert.bin")},
          {"signimgkeyEdit", file("image.pem")},
          {"filetosignEdit", file("image.bin")}},
         {},
         {file("image_sign.bin")},
         1},
        {"10-encrypt",
         "encSaveBtn",
         {{"enckeyEdit", file("aeskey.bin")},
          {"ivfileEdit", file("iv.bin")},
          {"filetoencEdit", file("image_sign.bin")},
          {"opimgkeyEdit", file("image.pem")}},
         {},
         {file("image_sign_enc.bin")},
         1},
        {"11-burn-image",
         "burnimageSaveBtn",
         {{"flasherasesizeEdit", QStringLiteral("4096")},
          {"imagefileEdit", file("image_sign_enc.bin")}},
         {},
         {file("burnimage.bin")},
         1},
        // Two refusals, for a look at their texts: an empty program, and a
        // root public key that cannot be written (no hash array after it).
        {"12-empty-program", "outputBtn", {{"filepathEdit", file("empty.bin")}}, {}, {}, 1, "警告"},
        {"13-public-key-not-written",
         "rotkpubGenBtn",
         {{"outputpubkeyEdit", file("missing/rotkpub.pem")}},
         {},
         {},
         2,
         "错误"},
    };

    for (const Step& s : steps) {
        for (const auto& f : s.fields)
            widget<QLineEdit>(&window, f.first)->setText(f.second);
        for (const auto& c : s.choices)
            widget<QComboBox>(&window, c.first)->setCurrentIndex(c.second);
        user.step = QString::fromLatin1(s.name);
        user.fileAnswers = s.files;
        user.seen.clear();
        widget<QPushButton>(&window, s.button)->click();
        bool asExpected = user.seen.size() == s.boxes;
        for (const QString& box : user.seen)
            asExpected &= box.startsWith(QString::fromUtf8(s.title) + QLatin1Char('|'));
        if (!asExpected || !user.fileAnswers.isEmpty()) {
            std::fprintf(stderr, "%s did not show what it should\n", s.name);
            user.ok = false;
        }
    }
    window.close();
    return user.ok ? 0 : 1;
}
