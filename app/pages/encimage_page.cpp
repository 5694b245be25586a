// "encimage": AES-GCM encryption of an image.
#include "mainwindow.h"

#include "file_choice.h"
#include "mainwindow_form.h"
#include "ui_text.h"

using varnolt::uiText;

void MainWindow::on_enckeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->enckeyEdit, uiText("enc 密钥文件 (*.bin)"));
}

void MainWindow::on_ivfileBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->ivfileEdit, uiText("IV 文件 (*.bin)"));
}

void MainWindow::on_filetoencBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->filetoencEdit, uiText("镜像文件 (*.bin)"));
}

void MainWindow::on_opimgkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->opimgkeyEdit, uiText("镜像密钥文件 (*.pem)"));
}

void MainWindow::on_encSaveBtn_clicked() {}
