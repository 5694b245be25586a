// "保存输出文件" on the "preheader" page: the program file wrapped in an image
// header built from the three pre-header pages.
#include "mainwindow.h"

#include "dialogs.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"
#include "validation.h"

#include "common/file_io.h"
#include "format/boot_config.h"
#include "format/image_header.h"
#include "media/preheader.h"

#include <QFileInfo>
#include <QList>

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;
namespace format = varnolt::format;
namespace media = varnolt::media;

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
        QLineEdit* edit = nullptr;
        const int badBlock = int(field.id) - int(format::PreheaderFieldId::BadBlock0);
        if (badBlock >= 0 && badBlock < int(format::kBadBlockCount))
            edit = badBlocks.value(badBlock);
        else
            edit = findChild<QLineEdit*>(QString::fromLatin1(field.key) + QStringLiteral("Edit"));
        if (!edit)
            return;

        // The clock and delay values are kept in the window between runs.
        uint32_t value = 0;
        uint32_t* target = &value;
        if (field.id == format::PreheaderFieldId::SpiClkFreq)
            target = &spiClkFreq;
        else if (field.id == format::PreheaderFieldId::EmmcClkFreq)
            target = &emmcClkFreq;
        else if (field.id == format::PreheaderFieldId::SpiSampleDelay)
            target = &spiSampleDelay;

        const QString name = QString::fromUtf8(field.check_name);
        if (!varnolt::checkFieldValue(edit, target, name, field.max)) {
            if (field.reset_on_failure) {
                // The default goes back into the field; the user presses again.
                dialogs::showInputWarning(edit->parentWidget(),
                                          name + uiText(" 不得为空, 将使用默认值"));
                edit->setText(QString::fromLatin1(field.default_text));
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
        dialogs::showInputWarning(this, uiText("输入文件不存在!"));
        return;
    }
    const std::string localInput = varnolt::toLocal8Bit(inputPath).toStdString();
    // Read no further than a program whose length fits the header.
    varnolt::Bytes program;
    switch (varnolt::read_whole_file(localInput, program, format::kProgramFileLimit)) {
    case varnolt::ReadStatus::Ok:
        break;
    case varnolt::ReadStatus::TooLarge:
        dialogs::showInputWarning(this, uiText("输入文件过大!"));
        return;
    case varnolt::ReadStatus::NoMemory:
        dialogs::showFailure(this, uiText("内存不足, 无法生成镜像文件!"));
        return;
    case varnolt::ReadStatus::OpenFailed:
    case varnolt::ReadStatus::ReadFailed:
        dialogs::showInputWarning(this, uiText("读取输入文件失败, 该文件可能被占用!"));
        return;
    }

    // The whole image is built before an output name is asked for, so an
    // input that is refused never leads to a save dialog.
    varnolt::Bytes image;
    switch (media::build_preheader_image(config, program.data(), program.size(), image)) {
    case media::PreheaderStatus::Ok:
        break;
    case media::PreheaderStatus::EmptyProgram:
        dialogs::showInputWarning(this, uiText("输入文件为空!"));
        return;
    case media::PreheaderStatus::TooLarge:
        dialogs::showInputWarning(this, uiText("输入文件过大!"));
        return;
    case media::PreheaderStatus::NoMemory:
        dialogs::showFailure(this, uiText("内存不足, 无法生成镜像文件!"));
        return;
    }

    const QString outPath =
        dialogs::chooseOutputFile(this, QStringLiteral("image.bin"), uiText("二进制文件 (*.bin)"));
    if (outPath.isEmpty())
        return;

    // Nothing replaces an existing file until every byte is written; a failed
    // write leaves no partial image behind.
    varnolt::OutputFile out(varnolt::toLocal8Bit(outPath).toStdString());
    if (!out.open()) {
        dialogs::showFailure(this, uiText("无法打开输出文件，文件可能被占用"));
        return;
    }
    using namespace varnolt::format;
    const struct {
        size_t offset;
        size_t size;
        const char* failure;
    } parts[] = {
        {0, kEncryptInfoOffset, "输出文件头数据时发生错误"},
        {kEncryptInfoOffset, kEncryptInfoSize, "输出 encrypt_info 数据时发生错误"},
        {kHeaderSize, image.size() - kHeaderSize, "输出 CODE 数据时发生错误"},
    };
    for (const auto& part : parts) {
        if (!out.write(image.data() + part.offset, part.size)) {
            dialogs::showFailure(this, uiText(part.failure));
            return;
        }
    }
    // Committing puts the code on disk with the rest.
    if (!out.commit()) {
        dialogs::showFailure(this, uiText("输出 CODE 数据时发生错误"));
        return;
    }
    dialogs::showSuccess(this, uiText("操作成功完成，已输出新文件!"));
}
