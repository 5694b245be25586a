// "genburnimage": an image behind two erase units with burn headers.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "file_choice.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"
#include "validation.h"

#include "format/burn_header.h"
#include "media/burn_image.h"

#include <QFileInfo>

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;
namespace media = varnolt::media;

namespace {

// The box for each outcome; every failure has the one text.
void showBurnOutcome(QWidget* parent, media::BurnStatus status) {
    switch (status) {
    case media::BurnStatus::Ok:
        dialogs::showSuccess(parent, uiText("操作成功完成，已输出烧录文件!"));
        return;
    case media::BurnStatus::ImageOpenFailed:
    case media::BurnStatus::EraseGranTooSmall:
    case media::BurnStatus::NoMemory:
    case media::BurnStatus::TooLarge:
    case media::BurnStatus::ImageReadFailed:
    case media::BurnStatus::NoHeader:
    case media::BurnStatus::BadMagic:
    case media::BurnStatus::BadCrc:
    case media::BurnStatus::BadFlags:
    case media::BurnStatus::WrongSize:
    case media::BurnStatus::OutputCreateFailed:
    case media::BurnStatus::OutputWriteFailed:
        break;
    }
    dialogs::showFailure(parent, uiText("输出烧录文件时发生错误"));
}

} // namespace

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

void MainWindow::on_burnimageSaveBtn_clicked() {
    uint32_t eraseGran = 0;
    if (!varnolt::checkFieldValue(ui->flasherasesizeEdit, &eraseGran,
                                  QStringLiteral("flash_erase_gran"), 0xFFFFFFFF))
        return;
    // The page geometry is read only for SPI NAND.
    const bool spiNand = ui->spinandCheck->isChecked();
    uint32_t pageSize = varnolt::format::kNoPageGeometry;
    uint32_t pagesPerBlock = varnolt::format::kNoPageGeometry;
    if (spiNand && (!varnolt::checkFieldValue(ui->pagesizeEdit, &pageSize,
                                              QStringLiteral("pagesize"), 0xFFFFFFFF) ||
                    !varnolt::checkFieldValue(ui->pagespblockEdit, &pagesPerBlock,
                                              QStringLiteral("pagespblock"), 0xFFFFFFFF)))
        return;
    // Each erase unit starts with the 32-byte burn header.
    if (eraseGran < varnolt::format::kMinEraseGran) {
        dialogs::showInputWarning(
            this, uiText("flash_erase_gran 至少要为32字节, 否则会发生关键错误, 将使用默认值!"));
        ui->flasherasesizeEdit->setText(QStringLiteral("4096"));
        return;
    }
    const QString imagePath = ui->imagefileEdit->text();
    if (imagePath.isEmpty()) {
        dialogs::showInputWarning(this, uiText("输入文件的路径不能为空!"));
        return;
    }
    if (!QFileInfo::exists(imagePath)) {
        dialogs::showInputWarning(this, uiText("输入的镜像文件不存在!"));
        return;
    }
    const QString outPath =
        dialogs::chooseOutputFile(this, QStringLiteral("burnimage"), uiText("二进制文件 (*.bin)"));
    if (outPath.isEmpty())
        return;
    const varnolt::BusyCursor busy;
    const media::BurnOutcome outcome = media::write_burn_image(
        varnolt::toLocal8Bit(imagePath).toStdString(), eraseGran,
        varnolt::toLocal8Bit(outPath).toStdString(), pageSize, pagesPerBlock);
    // The back-end's log line, as genburnimage prints it.
    varnolt::report_to_console(media::console_line(outcome.status), outcome.detail);
    showBurnOutcome(this, outcome.status);
}
