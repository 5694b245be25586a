// "genburnimage": an image behind two erase units with burn headers.
#include "mainwindow.h"

#include "dialogs.h"
#include "file_choice.h"
#include "file_operation.h"
#include "status_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"
#include "validation.h"

#include "format/burn_header.h"
#include "media/burn_image.h"

using varnolt::PageInput;
using varnolt::uiText;
namespace dialogs = varnolt::dialogs;
namespace media = varnolt::media;

// The chosen path travels through the line edit alone. The save slot reads its text again, so a
// typed path works just as well.
void MainWindow::on_burnimageBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->imagefileEdit, uiText("二进制文件 (*.bin)"));
}

// The page geometry counts only for SPI NAND. A partly checked state changes
// nothing.
void MainWindow::on_spinandCheck_stateChanged(int state) {
    // Disabling a line edit keeps its text, so unticking and ticking the box again brings back the
    // earlier numbers.
    if (state == Qt::Unchecked) {
        ui->pagesizeEdit->setEnabled(false);
        ui->pagespblockEdit->setEnabled(false);
    } else if (state == Qt::Checked) {
        ui->pagesizeEdit->setEnabled(true);
        ui->pagespblockEdit->setEnabled(true);
    }
}

// Numbers are checked before any file is looked at, and each failed check returns early, so no
// file operation starts with a bad value.
void MainWindow::on_burnimageSaveBtn_clicked() {
    uint32_t eraseGran = 0;
    if (!varnolt::checkFieldValue(ui->flasherasesizeEdit, &eraseGran,
                                  QStringLiteral("flash_erase_gran"), 0xFFFFFFFF))
        return;
    // The page geometry is read only for SPI NAND.
    const bool spiNand = ui->spinandCheck->isChecked();
    // These values reach the writer unchanged when the box is unticked, telling it that there is
    // no page geometry.
    uint32_t pageSize = varnolt::format::kNoPageGeometry;
    uint32_t pagesPerBlock = varnolt::format::kNoPageGeometry;
    // The checks short-circuit: if the page size fails, the pages per block are not checked until
    // the next click.
    if (spiNand && (!varnolt::checkFieldValue(ui->pagesizeEdit, &pageSize,
                                              QStringLiteral("pagesize"), 0xFFFFFFFF) ||
                    !varnolt::checkFieldValue(ui->pagespblockEdit, &pagesPerBlock,
                                              QStringLiteral("pagespblock"), 0xFFFFFFFF)))
        return;
    // Each erase unit starts with the 32-byte burn header.
    if (eraseGran < varnolt::format::kMinEraseGran) {
        // The default goes into the field but is not used in this run. Entering 16 shows the
        // warning, sets the field to 4096 and stops; the user sees the new value and has to press
        // save again to use it.
        dialogs::showInputWarning(
            this, uiText("flash_erase_gran 至少要为32字节, 否则会发生关键错误, 将使用默认值!"));
        ui->flasherasesizeEdit->setText(QStringLiteral("4096"));
        return;
    }
    // The lambda copies the three checked numbers, so it doesn't depend on this function's locals
    // or on later edits to the fields.
    varnolt::runFileOperation(
        this,
        {{ui->imagefileEdit->text(), "输入的镜像文件不存在!", PageInput::Need::Required,
          PageInput::Lookup::File}},
        varnolt::PageOutput::saveDialog(QStringLiteral("burnimage"), "二进制文件 (*.bin)"),
        {"操作成功完成，已输出烧录文件!", {"输出烧录文件时发生错误"}},
        [=](const varnolt::LocalPaths& paths) {
            // input(0) is the first and only entry of the input list above.
            const media::BurnOutcome outcome = media::write_burn_image(
                paths.input(0), eraseGran, paths.output(), pageSize, pagesPerBlock);
            return varnolt::reportedResult(media::console_line(outcome.status), outcome.detail,
                                           varnolt::statusWords(outcome.status));
        });
}
