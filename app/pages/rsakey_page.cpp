// "genrsakey": RSA-2048 key pairs.
#include "mainwindow.h"

#include "mainwindow_form.h"

void MainWindow::on_rsakeySaveBtn_clicked() {}
