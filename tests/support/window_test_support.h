#pragma once

// Fixtures for the window tests: a throw-away working directory, so no
// config.ini of the repository is read or written, and an answerer that
// plays the user in front of modal message boxes and file dialogs.
#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>

class MainWindow;

namespace varnolt::test {

// Makes a fresh temporary directory the working directory for its lifetime.
class ScopedWorkDir {
  public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
    QString previous_;
};

// The base of a window test class whose test functions each start in a
// fresh working directory, gone afterwards; they make their windows
// themselves (after writing a config.ini, or under another font). A class
// that needs more before each function declares its own init() and cleanup()
// slots, which call these.
class WorkDirTest : public QObject {
    Q_OBJECT

  public:
    ~WorkDirTest() override;

  protected slots:
    void init();
    void cleanup();

  protected:
    // What the working directory holds, by name.
    QStringList entries() const;

    std::unique_ptr<ScopedWorkDir> workDir;
};

// The base of a window test class whose test functions each start in a
// fresh working directory with a fresh main window, both gone afterwards.
class WindowTest : public WorkDirTest {
    Q_OBJECT

  public:
    ~WindowTest() override;

  protected slots:
    void init();
    void cleanup();

  protected:
    std::unique_ptr<MainWindow> window;
};

// What the user saw in one modal box or dialog.
struct SeenModal {
    bool isFileDialog = false;
    QString title;
    QWidget* parent = nullptr;
    // Message boxes.
    QString text;
    QString details; // the lines below the text: why, which file
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // File dialogs.
    QStringList nameFilters;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QStringList proposed; // the selection when the dialog opened
};

// Watches for modal widgets and answers each one with the next queued
// answer (the box of work under way, app/background_task.h, asks nothing
// and is left alone). A modal nobody expected is recorded and closed (OK on
// a message box, Cancel on a file dialog) so a faulty slot cannot hang the
// test.
class ModalAnswerer : public QObject {
  public:
    using Answer = std::function<void(QWidget*)>;

    ModalAnswerer();
    void queue(Answer answer) { answers_.push_back(std::move(answer)); }
    const QVector<SeenModal>& seen() const { return seen_; }
    void clear() { seen_.clear(); }

    // Ready-made answers.
    static Answer pressOk();
    static Answer cancel();
    static Answer chooseFile(const QString& path);
    static Answer acceptProposed();

  private:
    void poll();

    QTimer timer_;
    std::deque<Answer> answers_;
    QVector<SeenModal> seen_;
};

// Texts of the message boxes among `seen`, in order.
QStringList messageTexts(const QVector<SeenModal>& seen);

// Shows the window and waits until it is exposed and active.
bool showActive(MainWindow& window);

// The window's child of that type and object name; a missing one ends the
// test program with its name.
template <typename T> T* child(QWidget* window, const char* name) {
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    return widget;
}

// The window test classes of the window test program, by class name: its
// main (window_test_main.cpp) runs those named on its command line.
using WindowTestFactory = std::function<std::unique_ptr<QObject>()>;
bool registerWindowTest(const char* className, WindowTestFactory make);

} // namespace varnolt::test

// In a window test's source, in place of QTEST_MAIN: the class joins the
// window test program.
#define VARNOLT_WINDOW_TEST(Class)                                                            \
    static const bool registered##Class = varnolt::test::registerWindowTest(                  \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });
