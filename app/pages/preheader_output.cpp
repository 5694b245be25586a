// "保存输出文件" on the "preheader" page: the program file wrapped in an image
// header built from the three pre-header pages.
#include "mainwindow.h"

#include "mainwindow_form.h"

void MainWindow::on_outputBtn_clicked() {}
