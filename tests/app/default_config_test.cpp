// varnolt-cli defaultconfig writes the very bytes the window saves when it
// closes with every field as the form made it.
#include "mainwindow.h"
#include "support/page_test_support.h"

#include <QProcess>
#include <QtTest>

#include <memory>

using namespace varnolt::test;

class DefaultConfigTest : public WorkDirTest {
    Q_OBJECT

  private slots:
    void commandLineWritesWhatTheWindowSaves();
};

void DefaultConfigTest::commandLineWritesWhatTheWindowSaves() {
    {
        MainWindow window;
        QVERIFY(window.close());
    }
    const QByteArray saved = readFile(workDir->file("config.ini"));
    QVERIFY(saved.startsWith("\xEF\xBB\xBF[Settings]\r\n"));
    QCOMPARE(saved.count("\r\n"), 67); // the section, the form's 63 keys and the verify page's 3

    QProcess cli;
    cli.setWorkingDirectory(workDir->path());
    cli.start(QStringLiteral(VARNOLT_CLI), {"defaultconfig", "cli.ini"});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    const QByteArray written = readFile(workDir->file("cli.ini"));
    // Line by line first, so that a difference names the key.
    QCOMPARE(written.split('\n'), saved.split('\n'));
    QCOMPARE(written, saved);
}

VARNOLT_WINDOW_TEST(DefaultConfigTest)
#include "default_config_test.moc"
