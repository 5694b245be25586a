/*
 * Gives each window test its own working directory and main window, and stands in for the user at
 * modal dialogs. Setup goes from directory to window and teardown runs the other way. For dialogs,
 * a repeating timer finds the active modal widget, records what it shows, then schedules one
 * queued or fallback answer on it, so the test can read the records once the modal call has
 * returned.
 */
#include "support/window_test_support.h"

#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

namespace varnolt::test {

ScopedWorkDir::ScopedWorkDir() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

ScopedWorkDir::~ScopedWorkDir() {
    // Leaving the directory comes before dir_ is destroyed and deletes it, as some platforms
    // refuse to remove a current directory.
    QDir::setCurrent(previous_);
}

WorkDirTest::~WorkDirTest() = default;

void WorkDirTest::init() {
    workDir = std::make_unique<ScopedWorkDir>();
}

void WorkDirTest::cleanup() {
    workDir.reset();
}

QStringList WorkDirTest::entries() const {
    // Needs init() to have run, as workDir is null before it and after cleanup(). Hidden files are
    // left out, since the filter lacks QDir::Hidden.
    return QDir(workDir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
}

// Defined here, where MainWindow is a complete type, because unique_ptr must be able to delete it.
WindowTest::~WindowTest() = default;

void WindowTest::init() {
    WorkDirTest::init();
    window = std::make_unique<MainWindow>();
}

void WindowTest::cleanup() {
    // The window goes first, so relative paths used during its destruction still resolve inside
    // the temporary directory.
    window.reset();
    WorkDirTest::cleanup();
}

namespace {
const char kAnswered[] = "varnolt_test_answered";
}

ModalAnswerer::ModalAnswerer() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start();
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal->property(kAnswered).toBool())
        return;
    // The box of work under way asks nothing: it goes when the work ends,
    // and a test that cancels the work clicks it itself.
    if (modal->objectName() == QLatin1String("backgroundTaskDialog"))
        return;
    // The mark keeps later ticks, 10 ms apart, from recording the same modal again and spending a
    // second answer on it.
    modal->setProperty(kAnswered, true);

    SeenModal seen;
    seen.title = modal->windowTitle();
    seen.parent = modal->parentWidget();
    Answer fallback;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
        seen.details = box->informativeText();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        fallback = pressOk();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        seen.isFileDialog = true;
        seen.nameFilters = dialog->nameFilters();
        seen.acceptMode = dialog->acceptMode();
        // The name the user sees: selectedFiles() would already carry the
        // default extension that accepting adds.
        const auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen.proposed = name && !name->text().isEmpty()
                            ? QStringList{dialog->directory().filePath(name->text())}
                            : dialog->selectedFiles();
        fallback = cancel();
    } else {
        fallback = [](QWidget* w) { w->close(); };
    }
    seen_.push_back(seen);

    Answer answer = fallback;
    // Answers are matched by order alone, not by kind of dialog: with two queued, the third modal
    // gets its fallback.
    if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    // Answer from the event loop, not from inside this timer slot.
    QPointer<QWidget> target(modal);
    QTimer::singleShot(0, modal, [target, answer] {
        if (target)
            answer(target);
    });
}

ModalAnswerer::Answer ModalAnswerer::pressOk() {
    return [](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        QVERIFY(ok);
        ok->click();
    };
}

ModalAnswerer::Answer ModalAnswerer::cancel() {
    return [](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        QVERIFY(dialog);
        dialog->reject();
    };
}

ModalAnswerer::Answer ModalAnswerer::chooseFile(const QString& path) {
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        // Typed like a user would: selectFile() leaves a focused name field alone.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // The override is protected in QFileDialog, so the call goes through the public
        // QDialog::accept and virtual dispatch still reaches it.
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept checks the name
    };
}

ModalAnswerer::Answer ModalAnswerer::acceptProposed() {
    return [](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept checks the name
    };
}

QStringList messageTexts(const QVector<SeenModal>& seen) {
    QStringList texts;
    for (const SeenModal& s : seen) {
        // A modal that is neither a message box nor a file dialog passes too, adding an empty
        // string.
        if (!s.isFileDialog)
            texts << s.text;
    }
    return texts;
}

bool showActive(MainWindow& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowActive(&window);
}

} // namespace varnolt::test
