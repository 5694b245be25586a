// "genimgkpriv": the image key's private exponent as a C array.
#include "mainwindow.h"

#include "file_choice.h"
#include "mainwindow_form.h"
#include "ui_text.h"

using varnolt::uiText;

void MainWindow::on_imgkpriBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->priKeyPathEdit, uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_imgkprivSaveBtn_clicked() {}
