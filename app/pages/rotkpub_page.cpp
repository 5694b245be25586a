// "genrotkpub": the root public key and the key hash burnt into fuses.
#include "mainwindow.h"

#include "file_choice.h"
#include "file_operation.h"
#include "status_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"

#include "format/signature.h"
#include "keys/genrotkpub.h"

using varnolt::uiText;

void MainWindow::on_rootprikeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->rootprikeyEdit, uiText("密钥文件 (*.pem)"));
}

// Output names only: the files are written when "Generate" is pressed.
void MainWindow::on_pubkeySelectBtn_clicked() {
    varnolt::selectOutputFile(this, ui->outputpubkeyEdit, QStringLiteral("rotkpub"),
                              uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_keyhashSelectBtn_clicked() {
    varnolt::selectOutputFile(this, ui->outputkeyhashEdit, QStringLiteral("rotkpub"),
                              uiText("哈希数据文件 (*.hash)"));
}

// No save dialog here: both output names come from their fields. The key
// hash also goes out as a C array, with a box of its own.
void MainWindow::on_rotkpubGenBtn_clicked() {
    const varnolt::PageRun run = varnolt::runFileOperation(
        this, {{ui->rootprikeyEdit->text(), "输入的密钥文件不存在!"}},
        varnolt::PageOutput::fields({ui->outputpubkeyEdit->text(), ui->outputkeyhashEdit->text()}),
        {"操作成功完成，已输出公钥以及公钥哈希文件!", {"输出公钥或公钥哈希文件时发生错误"}},
        [](const varnolt::LocalPaths& paths) {
            const varnolt::keys::RootPublicKeyOutcome outcome =
                varnolt::keys::write_root_public_key(paths.input(0), paths.output(0),
                                                     paths.output(1));
            return varnolt::reportedResult(varnolt::keys::console_line(outcome.status),
                                           outcome.detail, varnolt::statusWords(outcome.status));
        });
    varnolt::writeOutputCArray(
        this, run, 1, int(varnolt::format::kSha256Size), "_hash",
        {"已输出公钥哈希数据的C数组文件!", {"输出公钥哈希数据C数组文件时发生错误"}});
}
