// The three pre-header pages: which fields the storage type and the QSPI box
// make usable, and the fix-ups that put a usable clock, delay or divider back.
#include "mainwindow.h"

#include "dialogs.h"
#include "file_choice.h"
#include "mainwindow_form.h"
#include "ui_text.h"
#include "validation.h"

#include <QSignalBlocker>

#include <iterator>

using varnolt::uiText;

void MainWindow::on_selectfileBtn_clicked() {
    varnolt::browseInputFile(this, ui->filepathEdit, uiText("二进制文件 (*.bin)"));
}

// The fields each storage device reads. rsta/wsta/sn_freg sit inside the QSPI
// group box as well, so they are usable only when QSPI is enabled too.
void MainWindow::on_storageCombo_currentIndexChanged(int index) {
    struct Usable {
        bool badblock, emmc, rsta, wsta, snfreg, spiclk, spierase, spisampledelay;
    };
    static const Usable byStorage[] = {
        {false, false, false, false, false, false, false, false}, // None
        {false, true, false, false, false, false, false, false},  // emmc
        {false, false, true, true, false, true, true, true},      // spi nor
        {true, false, false, false, true, true, false, true},     // spi nand
    };
    if (index < 0 || index >= int(std::size(byStorage)))
        return;
    const Usable& u = byStorage[index];
    ui->badblockGroupBox->setEnabled(u.badblock);
    ui->emmcGroupBox->setEnabled(u.emmc);
    ui->rstaEdit->setEnabled(u.rsta);
    ui->wstaEdit->setEnabled(u.wsta);
    ui->snfregEdit->setEnabled(u.snfreg);
    ui->spiclkEdit->setEnabled(u.spiclk);
    ui->spieraseEdit->setEnabled(u.spierase);
    ui->spisampledelayEdit->setEnabled(u.spisampledelay);
}

// A partly checked state changes nothing.
void MainWindow::on_qspiCheck_stateChanged(int state) {
    if (state == Qt::Unchecked)
        ui->spiGroupBox->setEnabled(false);
    else if (state == Qt::Checked)
        ui->spiGroupBox->setEnabled(true);
}

// The fix-ups run when the user leaves a field with a text its validator
// accepts; a value the boot ROM cannot use is replaced and the user warned.
// The member keeps what was read; the pre-header reads the field again.
//
// A warning box takes the focus from the field, and the field then reports
// editingFinished a second time for the same text; its signals stay blocked
// while the slot runs, so one finished edit gives one warning.

void MainWindow::on_spiclkEdit_editingFinished() {
    const QSignalBlocker oneWarning(ui->spiclkEdit);
    if (varnolt::checkFieldValue(ui->spiclkEdit, &spiClkFreq, QStringLiteral("spi clk freq"),
                                 0xFFFFFFFF) &&
        spiClkFreq != 0)
        return;
    varnolt::dialogs::showInputWarning(ui->spiclkEdit->parentWidget(),
                                       uiText("spi clk freq 输入有误, 将使用默认值"));
    ui->spiclkEdit->setText(QStringLiteral("12000000"));
}

void MainWindow::on_emmclkEdit_editingFinished() {
    const QSignalBlocker oneWarning(ui->emmclkEdit);
    if (varnolt::checkFieldValue(ui->emmclkEdit, &emmcClkFreq, QStringLiteral("emmc clk freq"),
                                 0xFFFFFFFF) &&
        emmcClkFreq != 0)
        return;
    varnolt::dialogs::showInputWarning(ui->emmclkEdit->parentWidget(),
                                       uiText("emmc clk freq 输入有误, 将使用默认值"));
    ui->emmclkEdit->setText(QStringLiteral("24000000"));
}

// The boot ROM takes a sample delay of 1 to 7; 0xFFFFFFFF leaves its own.
void MainWindow::on_spisampledelayEdit_editingFinished() {
    const QSignalBlocker oneWarning(ui->spisampledelayEdit);
    if (varnolt::checkFieldValue(ui->spisampledelayEdit, &spiSampleDelay,
                                 QStringLiteral("spi sample delay"), 0xFFFFFFFF) &&
        spiSampleDelay >= 1 && spiSampleDelay <= 7)
        return;
    varnolt::dialogs::showInputWarning(ui->spisampledelayEdit->parentWidget(),
                                       uiText("spi sample delay 输入有误, 将使用默认值"));
    ui->spisampledelayEdit->setText(QStringLiteral("0xFFFFFFFF"));
}

// The field's validator stops at 32, so a nonzero value is a divider of 1 to 32.
void MainWindow::on_ehseDivEdit_editingFinished() {
    const QSignalBlocker oneWarning(ui->ehseDivEdit);
    uint32_t divider = 0;
    if (varnolt::checkFieldValue(ui->ehseDivEdit, &divider, QStringLiteral("ehse div"),
                                 0xFFFFFFFF) &&
        divider != 0)
        return;
    varnolt::dialogs::showInputWarning(ui->ehseDivEdit->parentWidget(),
                                       uiText("ehse div 输入有误, 该值必须设定在1-32之间"));
    ui->ehseDivEdit->clear();
}
