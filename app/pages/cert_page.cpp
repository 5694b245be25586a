// "gencert": the key certificate that chains the image key to the root key.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "file_choice.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "keys/gencert.h"

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

namespace {

// One box per result: every failure shares the one failure text.
void showCertOutcome(QWidget* parent, varnolt::CertStatus status) {
    using Status = varnolt::CertStatus;
    switch (status) {
    case Status::Ok:
        dialogs::showSuccess(parent, uiText("操作成功完成，已输出证书文件!"));
        return;
    case Status::CidOutOfRange:
    case Status::RootKeyOpenFailed:
    case Status::RootKeyReadFailed:
    case Status::ImageKeyOpenFailed:
    case Status::ImageKeyReadFailed:
    case Status::OutputIsKey:
    case Status::RootKeyUnreadable:
    case Status::ImageKeyUnreadable:
    case Status::RootKeySizeWrong:
    case Status::ImageKeySizeWrong:
    case Status::KeyNumberUnavailable:
    case Status::DigestFailed:
    case Status::SignFailed:
    case Status::SignatureSizeWrong:
    case Status::SignatureRefused:
    case Status::NoMemory:
    case Status::CreateFailed:
    case Status::WriteFailed:
        break;
    }
    dialogs::showFailure(parent, uiText("输出证书文件时发生错误"));
}

} // namespace

void MainWindow::on_rootkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->rootkeyEdit, uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_imagekeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->imagekeyEdit, uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_certSaveBtn_clicked() {
    // The entries are "0" to "4": the index is the cid.
    const int cid = ui->cidCombo->currentIndex();
    const QString rootPath = ui->rootkeyEdit->text();
    const QString imagePath = ui->imagekeyEdit->text();
    if (rootPath.isEmpty() || imagePath.isEmpty()) {
        dialogs::showInputWarning(this, uiText("输入文件的路径不能为空!"));
        return;
    }
    if (!varnolt::inputFilesExist(this, {{rootPath, "输入的 root pri key 文件不存在!"},
                                         {imagePath, "输入的 image pri key 文件不存在!"}}))
        return;
    const QString outPath =
        dialogs::chooseOutputFile(this, QString(), uiText("二进制文件 (*.bin)"));
    if (outPath.isEmpty())
        return;
    const varnolt::BusyCursor busy;
    const varnolt::CertOutcome outcome = varnolt::build_key_certificate(
        varnolt::toLocal8Bit(rootPath).constData(), varnolt::toLocal8Bit(imagePath).constData(),
        uint8_t(cid), varnolt::toLocal8Bit(outPath).constData());
    varnolt::report_to_console(varnolt::console_line(outcome.status), outcome.detail);
    showCertOutcome(this, outcome.status);
}
