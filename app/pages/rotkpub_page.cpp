// "genrotkpub": the root public key and the key hash burnt into fuses.
#include "mainwindow.h"

#include "file_choice.h"
#include "mainwindow_form.h"
#include "ui_text.h"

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

void MainWindow::on_rotkpubGenBtn_clicked() {}
