// The steps every page's main button runs through, driven with a stand-in
// operation: which check stops a run, what the operation is given, and the
// box its result code picks.
#include "file_operation.h"
#include "support/page_test_support.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <unistd.h>
#include <optional>

using namespace varnolt::test;
using varnolt::PageInput;
using varnolt::PageOutput;
using varnolt::PageRun;

namespace {

const varnolt::ResultTexts kTexts{"done", {"failure -1", "failure -2", "failure -3"}};

// What the stand-in operation saw of its one call.
struct Call {
    QList<QByteArray> inputs; // "(null)" for a null input
    QByteArray output;
    bool busyCursor = false;
};

} // namespace

class FileOperationTest : public WorkDirTest {
    Q_OBJECT

  private slots:
    void init() {
        WorkDirTest::init();
        parent = std::make_unique<QWidget>();
        QVERIFY(writeFile(workDir->file("in.bin"), "x"));
    }
    void cleanup() {
        parent.reset();
        WorkDirTest::cleanup();
    }
    void emptyPathsAreWarnedAboutBeforeMissingOnes();
    void linkLoopIsNotCalledMissing();
    void operationGetsLocalPathsUnderTheBusyCursor();
    void resultCodePicksTheBox_data();
    void resultCodePicksTheBox();
    void emptyOutputFieldStopsTheRun();
    void cArrayOnlyAfterASuccessfulRun();

  private:
    // Runs with `inputs` and `output`; the operation records its call and
    // returns `code`.
    PageRun run(std::initializer_list<PageInput> inputs, const PageOutput& output, int code,
                std::initializer_list<ModalAnswerer::Answer> answers) {
        ModalAnswerer answerer;
        for (const auto& answer : answers)
            answerer.queue(answer);
        call.reset();
        const PageRun ran = varnolt::runFileOperation(
            parent.get(), inputs, output, kTexts, [&](const varnolt::LocalPaths& paths) {
                Call c;
                for (size_t i = 0; i < inputs.size(); ++i) {
                    const char* p = paths.input(i);
                    c.inputs << (p != nullptr ? QByteArray(p) : QByteArray("(null)"));
                }
                c.output = paths.output();
                c.busyCursor = QApplication::overrideCursor() != nullptr &&
                               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                call = c;
                return code;
            });
        seen = answerer.seen();
        return ran;
    }

    std::unique_ptr<QWidget> parent;
    std::optional<Call> call;
    QVector<SeenModal> seen;
};

// A missing first file does not hide an empty required path after it; an
// empty optional path is no problem at all.
void FileOperationTest::emptyPathsAreWarnedAboutBeforeMissingOnes() {
    const PageOutput dialog = PageOutput::saveDialog(QString(), "二进制文件 (*.bin)");
    run({{"none.bin", "first missing"}, {"", "second missing"}}, dialog, 0, {});
    QCOMPARE(boxes(seen), QStringList{"警告|输入文件的路径不能为空!"});
    QVERIFY(!call);

    run({{"in.bin", "first missing"},
         {"", "optional missing", PageInput::Need::Optional},
         {"none.bin", "third missing", PageInput::Need::Required, PageInput::Lookup::File}},
        dialog, 0, {});
    QCOMPARE(boxes(seen), QStringList{"警告|third missing"});
    QVERIFY(fileDialogs(seen).isEmpty());
    QVERIFY(!call);
}

// A path whose symbolic links lead back into themselves exists as a link but
// names no file: the warning says it is a loop, for a file field and a key
// field alike.
void FileOperationTest::linkLoopIsNotCalledMissing() {
    const QString loop = workDir->file("loop.bin");
    QCOMPARE(::symlink("loop.bin", QFile::encodeName(loop).constData()), 0);
    const QString warning = QStringLiteral("警告|输入的路径 %1 是一个符号链接的循环!").arg(loop);
    const PageOutput dialog = PageOutput::saveDialog(QString(), "二进制文件 (*.bin)");
    run({{"in.bin", "first missing"},
         {loop, "loop missing", PageInput::Need::Required, PageInput::Lookup::File}},
        dialog, 0, {});
    QCOMPARE(boxes(seen), QStringList{warning});
    QVERIFY(!call);
    run({{loop, "loop missing"}}, dialog, 0, {});
    QCOMPARE(boxes(seen), QStringList{warning});
    QVERIFY(!call);
}

void FileOperationTest::operationGetsLocalPathsUnderTheBusyCursor() {
    const QString out = workDir->file("out.bin");
    const PageRun ran =
        run({{"in.bin", "missing"}, {"", "optional missing", PageInput::Need::Optional}},
            PageOutput::derivedImage(workDir->file("in.rev.bin"), "_x"), 0,
            {ModalAnswerer::chooseFile(out)});
    QVERIFY(call);
    QCOMPARE(call->inputs, (QList<QByteArray>{"in.bin", "(null)"}));
    QCOMPARE(call->output, QFile::encodeName(out));
    QVERIFY(call->busyCursor);
    QCOMPARE(fileDialogs(seen).value(0).proposed, QStringList{workDir->file("in_x")});
    QCOMPARE(boxes(seen), QStringList{"提示|done"});
    QVERIFY(ran.end == PageRun::End::Succeeded);
    QCOMPARE(QByteArray(ran.paths.output()), QFile::encodeName(out));
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void FileOperationTest::resultCodePicksTheBox_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("box");
    QTest::newRow("-1") << -1 << "错误|failure -1";
    QTest::newRow("-3: the last text") << -3 << "错误|failure -3";
    QTest::newRow("-4: past the table") << -4 << "错误|failure -1";
    QTest::newRow("1: no failure code") << 1 << "错误|failure -1";
}

void FileOperationTest::resultCodePicksTheBox() {
    QFETCH(int, code);
    QFETCH(QString, box);
    const PageRun ran = run({}, PageOutput::saveDialog(QStringLiteral("out"), "二进制文件 (*.bin)"),
                            code, {ModalAnswerer::acceptProposed()});
    QCOMPARE(boxes(seen), QStringList{box});
    QVERIFY(ran.end == PageRun::End::Failed);
}

void FileOperationTest::emptyOutputFieldStopsTheRun() {
    const PageRun ran = run({{"in.bin", "missing"}},
                            PageOutput::fields({QStringLiteral("a.pem"), QString()}), 0, {});
    QCOMPARE(boxes(seen), QStringList{"警告|输出文件的路径不能为空!"});
    QVERIFY(!call);
    QVERIFY(ran.end == PageRun::End::Stopped);
}

// The array is made only from a file the run has just written.
void FileOperationTest::cArrayOnlyAfterASuccessfulRun() {
    const PageOutput output = PageOutput::fields({workDir->file("key.bin")});
    QVERIFY(writeFile(workDir->file("key.bin"), "0123456789abcdef"));
    const QString array = workDir->file("key.c");
    auto arrayBoxes = [this](const PageRun& ran) {
        ModalAnswerer answerer;
        varnolt::writeOutputCArray(parent.get(), ran, 0, 16, "", {"array", {"no array"}});
        return boxes(answerer.seen());
    };

    QCOMPARE(arrayBoxes(run({}, output, -1, {})), QStringList{"错误|no array"});
    QVERIFY(!QFileInfo::exists(array));
    QVERIFY(arrayBoxes(PageRun{}).isEmpty());
    QCOMPARE(arrayBoxes(run({}, output, 0, {})), QStringList{"提示|array"});
    QCOMPARE(readFile(array), u32ArrayText("key", "0123456789abcdef"));
}

VARNOLT_WINDOW_TEST(FileOperationTest)
#include "file_operation_test.moc"
