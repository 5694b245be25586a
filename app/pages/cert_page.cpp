// "gencert": the key certificate that chains the image key to the root key.
#include "mainwindow.h"

#include "dialogs.h"
#include "file_choice.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "keys/gencert.h"

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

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
    if (varnolt::gencert(varnolt::toLocal8Bit(rootPath).constData(),
                         varnolt::toLocal8Bit(imagePath).constData(), uint8_t(cid),
                         varnolt::toLocal8Bit(outPath).constData()) == 0)
        dialogs::showSuccess(this, uiText("操作成功完成，已输出证书文件!"));
    else
        dialogs::showFailure(this, uiText("输出证书文件时发生错误"));
}
