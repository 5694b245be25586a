// "genrandom" and "genaeskey": random key files, IVs and AES keys.
#include "mainwindow.h"

#include "mainwindow_form.h"

void MainWindow::on_randomSaveBtn_clicked() {}

void MainWindow::on_genivBtn_clicked() {}

void MainWindow::on_aeskeySaveBtn_clicked() {}
