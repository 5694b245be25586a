// "signimage": key certificate and RSA signature appended to an image.
#include "mainwindow.h"

#include "file_choice.h"
#include "mainwindow_form.h"
#include "ui_text.h"

using varnolt::uiText;

void MainWindow::on_certkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->certkeyEdit, uiText("cert 证书文件 (*.bin)"));
}

void MainWindow::on_signimgkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->signimgkeyEdit, uiText("镜像密钥文件 (*.pem)"));
}

void MainWindow::on_filetosignBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->filetosignEdit, uiText("镜像文件 (*.bin)"));
}

void MainWindow::on_openckeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->openckeyEdit, uiText("enc 密钥文件 (*.bin)"));
}

void MainWindow::on_signSaveBtn_clicked() {}
