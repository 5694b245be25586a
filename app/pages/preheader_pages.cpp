// The three pre-header pages: which fields the storage type and the QSPI box
// make usable, and the fix-ups that put a usable clock, delay or divider back.
#include "mainwindow.h"

#include "dialogs.h"
#include "file_choice.h"
#include "ui_mainwindow.h"
#include "ui_text.h"
#include "validation.h"

#include "format/boot_config.h"
#include "media/boot_config_form.h"

#include <QLineEdit>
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
// The member keeps what was read; the pre-header reads the field again. What
// each keeps and what it puts back come from the boot configuration's limits,
// which the command line holds config.ini to; its words from the form's table.
//
// A warning box takes the focus from the field, and the field then reports
// editingFinished a second time for the same text; its signals stay blocked
// while the slot runs, so one finished edit gives one warning.
namespace {

void fixUp(QLineEdit* edit, uint32_t* value, varnolt::format::PreheaderFieldId id) {
    const varnolt::format::FieldLimit& limit = *varnolt::format::field_limit(id);
    const varnolt::media::FormField& words = varnolt::media::form_field(id);
    const QSignalBlocker oneWarning(edit);
    if (varnolt::checkFieldValue(edit, value, QString::fromUtf8(words.fixup.name), 0xFFFFFFFF) &&
        varnolt::format::fixup_keeps(limit, *value))
        return;
    varnolt::dialogs::showInputWarning(edit->parentWidget(), uiText(words.fixup.warning));
    const bool putsDefaultBack = limit.fixup == varnolt::format::FixUp::PutsDefaultBack;
    edit->setText(putsDefaultBack ? QString::fromLatin1(words.default_text) : QString());
}

} // namespace

void MainWindow::on_spiclkEdit_editingFinished() {
    fixUp(ui->spiclkEdit, &spiClkFreq, varnolt::format::PreheaderFieldId::SpiClkFreq);
}

void MainWindow::on_emmclkEdit_editingFinished() {
    fixUp(ui->emmclkEdit, &emmcClkFreq, varnolt::format::PreheaderFieldId::EmmcClkFreq);
}

// The boot ROM takes a sample delay of 1 to 7; 0xFFFFFFFF leaves its own.
void MainWindow::on_spisampledelayEdit_editingFinished() {
    fixUp(ui->spisampledelayEdit, &spiSampleDelay,
          varnolt::format::PreheaderFieldId::SpiSampleDelay);
}

// The field's validator stops at 32, so a nonzero value is a divider of 1 to 32.
void MainWindow::on_ehseDivEdit_editingFinished() {
    uint32_t divider = 0;
    fixUp(ui->ehseDivEdit, &divider, varnolt::format::PreheaderFieldId::EhseDiv);
}
