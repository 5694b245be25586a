// "gencert": the key certificate that chains the image key to the root key.
#include "mainwindow.h"

#include "file_choice.h"
#include "file_operation.h"
#include "status_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"

#include "keys/gencert.h"

using varnolt::uiText;

void MainWindow::on_rootkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->rootkeyEdit, uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_imagekeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->imagekeyEdit, uiText("密钥文件 (*.pem)"));
}

// The cid is read from the form here, while both key paths pass through the input list and are
// checked there before the certificate is built.
void MainWindow::on_certSaveBtn_clicked() {
    // The entries are "0" to "4": the index is the cid.
    const auto cid = uint8_t(ui->cidCombo->currentIndex());
    // The cid is captured by value, so the builder touches no widget.
    const auto buildCertificate = [cid](const varnolt::LocalPaths& paths) {
        // Indexes follow the input list below: 0 is the root key, 1 the image key. Reordering that
        // list without changing these calls would swap the two keys' roles and still compile.
        const varnolt::keys::CertOutcome outcome = varnolt::keys::build_key_certificate(
            paths.input(0), paths.input(1), cid, paths.output());
        return varnolt::reportedResult(varnolt::keys::console_line(outcome.status),
                                       outcome.detail, varnolt::statusWords(outcome.status));
    };
    // Each input has its own message, so the user learns which of the two keys is missing. The
    // single failure text serves for every failed build, with the outcome's detail passed along
    // separately.
    varnolt::runFileOperation(this,
                              {{ui->rootkeyEdit->text(), "输入的 root pri key 文件不存在!"},
                               {ui->imagekeyEdit->text(), "输入的 image pri key 文件不存在!"}},
                              varnolt::PageOutput::saveDialog(QString(), "二进制文件 (*.bin)"),
                              {"操作成功完成，已输出证书文件!", {"输出证书文件时发生错误"}},
                              buildCertificate);
}
