// "genburnimage": an image behind two erase units with burn headers.
#include "mainwindow.h"

#include "file_choice.h"
#include "mainwindow_form.h"
#include "ui_text.h"

using varnolt::uiText;

void MainWindow::on_burnimageBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->imagefileEdit, uiText("二进制文件 (*.bin)"));
}

// The page geometry counts only for SPI NAND. A partly checked state changes
// nothing.
void MainWindow::on_spinandCheck_stateChanged(int state) {
    if (state == Qt::Unchecked) {
        ui->pagesizeEdit->setEnabled(false);
        ui->pagespblockEdit->setEnabled(false);
    } else if (state == Qt::Checked) {
        ui->pagesizeEdit->setEnabled(true);
        ui->pagespblockEdit->setEnabled(true);
    }
}

void MainWindow::on_burnimageSaveBtn_clicked() {}
