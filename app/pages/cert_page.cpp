// "gencert": the key certificate that chains the image key to the root key.
#include "mainwindow.h"

#include "file_choice.h"
#include "mainwindow_form.h"
#include "ui_text.h"

using varnolt::uiText;

void MainWindow::on_rootkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->rootkeyEdit, uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_imagekeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->imagekeyEdit, uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_certSaveBtn_clicked() {}
