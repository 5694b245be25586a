// "encimage": AES-GCM encryption of an image.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "file_choice.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "image/encimage.h"

#include <QFileInfo>

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

namespace {

// The message box text of a failed encryption: one per result code.
const char* encFailureText(varnolt::EncStatus status) {
    using varnolt::EncStatus;
    switch (status) {
    case EncStatus::AesKeySize:
        return "无效的加密密钥大小, 应为 16 或 32 字节";
    case EncStatus::IvTooShort:
        return "无效的 IV 文件大小, 应大于或等于 24 字节";
    case EncStatus::AlreadyEncrypted:
        return "输入的镜像文件已加密，无法重复处理";
    case EncStatus::HeaderCrcMismatch:
        return "输入镜像的头信息校验失败";
    case EncStatus::ImageTooShort:
    case EncStatus::WrongLength:
    case EncStatus::ImageEndedEarly:
    case EncStatus::ImageTooLong:
        return "输入镜像的文件长度异常";
    case EncStatus::ImageKeyMissing:
        return "已签名的镜像文件需要指定镜像密钥文件";
    case EncStatus::ImageKeyUnusable:
    case EncStatus::ImageKeyNot2048:
    case EncStatus::ImageKeyNotCert:
    case EncStatus::AesInitFailed:
    case EncStatus::GcmInitFailed:
    case EncStatus::DigestFailed:
    case EncStatus::SegmentDigestFailed:
    case EncStatus::FinalDigestFailed:
    case EncStatus::SignFailed:
    case EncStatus::EncryptFailed:
    case EncStatus::HeaderTagFailed:
        return "加密操作过程中发生错误";
    case EncStatus::Ok:
    case EncStatus::MissingArgument:
    case EncStatus::AesKeyOpenFailed:
    case EncStatus::IvOpenFailed:
    case EncStatus::ImageOpenFailed:
    case EncStatus::AesKeyReadFailed:
    case EncStatus::IvReadFailed:
    case EncStatus::ImageReadFailed:
    case EncStatus::ImageKeyOpenFailed:
    case EncStatus::ImageKeyReadFailed:
    case EncStatus::NoMemory:
    case EncStatus::OutputIsKeyFile:
    case EncStatus::CreateFailed:
    case EncStatus::WriteFailed:
        break;
    }
    return "处理过程中发生文件操作错误或内存分配失败";
}

} // namespace

void MainWindow::on_enckeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->enckeyEdit, uiText("enc 密钥文件 (*.bin)"));
}

void MainWindow::on_ivfileBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->ivfileEdit, uiText("IV 文件 (*.bin)"));
}

void MainWindow::on_filetoencBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->filetoencEdit, uiText("镜像文件 (*.bin)"));
}

void MainWindow::on_opimgkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->opimgkeyEdit, uiText("镜像密钥文件 (*.pem)"));
}

void MainWindow::on_encSaveBtn_clicked() {
    const QString keyPath = ui->enckeyEdit->text();
    const QString ivPath = ui->ivfileEdit->text();
    const QString imagePath = ui->filetoencEdit->text();
    const QString imageKeyPath = ui->opimgkeyEdit->text(); // only signed images need it
    if (keyPath.isEmpty() || ivPath.isEmpty() || imagePath.isEmpty()) {
        dialogs::showInputWarning(this, uiText("输入文件的路径不能为空!"));
        return;
    }
    if (!varnolt::inputFilesExist(this, {
                                            {keyPath, "输入的 enc key 文件不存在!"},
                                            {ivPath, "输入的 IV 文件不存在!"},
                                            {imagePath, "输入的镜像文件不存在!"},
                                            {imageKeyPath, "输入的镜像密钥文件不存在!"},
                                        }))
        return;
    const QString outPath =
        dialogs::chooseOutputFile(this, QFileInfo(imagePath).baseName() + QStringLiteral("_enc"),
                                  uiText("二进制文件 (*.bin)"));
    if (outPath.isEmpty())
        return;
    const QByteArray localImageKey = varnolt::toLocal8Bit(imageKeyPath);
    const QByteArray localIv = varnolt::toLocal8Bit(ivPath);
    varnolt::EncIv iv;
    iv.path = localIv.constData();
    const varnolt::BusyCursor busy;
    const varnolt::EncOutcome outcome = varnolt::encrypt_image_file(
        varnolt::toLocal8Bit(keyPath).constData(), iv, varnolt::toLocal8Bit(imagePath).constData(),
        varnolt::toLocal8Bit(outPath).constData(),
        imageKeyPath.isEmpty() ? nullptr : localImageKey.constData());
    // The back-end's log line on standard output, as the command line prints it.
    (void)varnolt::report_to_console(varnolt::console_line(outcome.status), outcome.detail);
    if (outcome.status == varnolt::EncStatus::Ok)
        dialogs::showSuccess(this, uiText("操作成功完成，已输出加密镜像文件!"));
    else
        dialogs::showFailure(this, uiText(encFailureText(outcome.status)));
}
