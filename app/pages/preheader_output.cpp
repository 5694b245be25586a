// "保存输出文件" on the "preheader" page: the program file wrapped in an image
// header built from the three pre-header pages.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "file_operation.h"
#include "local_path.h"
#include "reason_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"
#include "validation.h"

#include "format/boot_config.h"
#include "media/boot_config_form.h"
#include "media/preheader.h"

#include <QFileInfo>
#include <QList>

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;
namespace format = varnolt::format;
namespace media = varnolt::media;

namespace {

// The box for each outcome of writing the image, with its reason below.
void showPreheaderOutcome(QWidget* parent, const media::PreheaderOutcome& outcome) {
    using media::PreheaderStatus;
    const QString reason = varnolt::reasonText(outcome.detail.reason);
    switch (outcome.status) {
    case PreheaderStatus::Ok:
        dialogs::showSuccess(parent, uiText("操作成功完成，已输出新文件!"));
        return;
    case PreheaderStatus::ProgramOpenFailed:
    case PreheaderStatus::ProgramReadFailed:
    case PreheaderStatus::ProgramChanged:
        dialogs::showInputWarning(parent, uiText("读取输入文件失败, 该文件可能被占用!"), reason);
        return;
    case PreheaderStatus::EmptyProgram:
        dialogs::showInputWarning(parent, uiText("输入文件为空!"), reason);
        return;
    case PreheaderStatus::TooLarge:
        dialogs::showInputWarning(parent, uiText("输入文件过大!"), reason);
        return;
    case PreheaderStatus::NoMemory:
        dialogs::showFailure(parent, uiText("内存不足, 无法生成镜像文件!"), reason);
        return;
    case PreheaderStatus::CreateFailed:
    case PreheaderStatus::OutputIsInput: // the window reads no settings file for it
        dialogs::showFailure(parent, uiText("无法打开输出文件，文件可能被占用"), reason);
        return;
    case PreheaderStatus::HeaderWriteFailed:
        dialogs::showFailure(parent, uiText("输出文件头数据时发生错误"), reason);
        return;
    case PreheaderStatus::EncryptInfoWriteFailed:
        dialogs::showFailure(parent, uiText("输出 encrypt_info 数据时发生错误"), reason);
        return;
    case PreheaderStatus::CodeWriteFailed:
        dialogs::showFailure(parent, uiText("输出 CODE 数据时发生错误"), reason);
        return;
    }
}

} // namespace

void MainWindow::on_outputBtn_clicked() {
    format::BootConfig config;
    config.speed_mode = uint32_t(ui->emmcspeedmodeCombo->currentIndex());
    config.storage = format::StorageType(ui->storageCombo->currentIndex());
    config.emmc_group_enabled = ui->emmcGroupBox->isEnabled();
    config.qspi = ui->qspiCheck->isChecked();
    config.clk_div = ui->clkdivCheck->isChecked();
    config.clk_drv_div = ui->clkdrvdivCheck->isChecked();

    // The bad blocks are whatever line edits the group holds, in child order.
    const QList<QLineEdit*> badBlocks = ui->badblockGroupBox->findChildren<QLineEdit*>();

    // Every field in reading order; disabled ones too. The first that fails
    // ends the run.
    for (const format::PreheaderField& field : format::kPreheaderFields) {
        if (!format::field_is_read(field.when, config.qspi, config.storage))
            continue;
        const media::FormField& words = media::form_field(field.id);
        QLineEdit* edit = nullptr;
        const int badBlock = int(field.id) - int(format::PreheaderFieldId::BadBlock0);
        if (badBlock >= 0 && badBlock < int(format::kBadBlockCount))
            edit = badBlocks.value(badBlock);
        else
            edit = findChild<QLineEdit*>(QString::fromLatin1(words.key) + QStringLiteral("Edit"));
        if (!edit)
            return;

        // The clock and delay values are kept in the window between runs,
        // and a failed read of one puts its default text back.
        uint32_t value = 0;
        uint32_t* kept = nullptr;
        if (field.id == format::PreheaderFieldId::SpiClkFreq)
            kept = &spiClkFreq;
        else if (field.id == format::PreheaderFieldId::EmmcClkFreq)
            kept = &emmcClkFreq;
        else if (field.id == format::PreheaderFieldId::SpiSampleDelay)
            kept = &spiSampleDelay;
        uint32_t* target = kept != nullptr ? kept : &value;

        const QString name = QString::fromUtf8(words.name);
        if (!varnolt::checkFieldValue(edit, target, name, field.max)) {
            if (kept != nullptr) {
                // The default goes back into the field; the user presses again.
                dialogs::showInputWarning(edit->parentWidget(),
                                          name + uiText(" 不得为空, 将使用默认值"));
                edit->setText(QString::fromLatin1(words.default_text));
            }
            return;
        }
        format::set_field_value(config, field.id, *target);
    }
    config.crc_check = ui->crcCheck->isChecked();

    const QString inputPath = ui->filepathEdit->text();
    if (inputPath.isEmpty()) {
        dialogs::showInputWarning(this, uiText("输入文件不得为空!"));
        return;
    }
    if (!QFileInfo::exists(inputPath)) {
        if (!varnolt::warnLinkLoop(this, inputPath))
            dialogs::showInputWarning(this, uiText("输入文件不存在!"),
                                      varnolt::missingInputDetails(inputPath));
        return;
    }
    const std::string localInput = varnolt::toLocal8Bit(inputPath).toStdString();
    // What the program's size decides is known before an output name is
    // asked for, so a refused input never leads to a save dialog.
    const media::PreheaderOutcome checked = media::check_preheader_program(localInput);
    if (checked.status != media::PreheaderStatus::Ok) {
        showPreheaderOutcome(this, checked);
        return;
    }

    const QString outPath =
        dialogs::chooseOutputFile(this, QStringLiteral("image.bin"), uiText("二进制文件 (*.bin)"));
    if (outPath.isEmpty())
        return;
    // Nothing replaces an existing file until every byte is written; a failed
    // write leaves no partial image behind.
    const varnolt::BusyCursor busy;
    showPreheaderOutcome(this,
                         media::write_preheader_image(config, localInput,
                                                      varnolt::toLocal8Bit(outPath).toStdString()));
}
