// "signimage": key certificate and RSA signature appended to an image.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "file_choice.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "image/signimage.h"

#include <QFileInfo>

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

namespace {

// The message box text of a failed signing: one per result code.
const char* signFailureText(varnolt::image::SignStatus status) {
    using varnolt::image::SignStatus;
    switch (status) {
    case SignStatus::CertSize:
        return "无效的 cert 证书大小, 应为 0x30C 字节";
    case SignStatus::AlreadySigned:
        return "输入的镜像文件已签名，无法重复处理";
    case SignStatus::HeaderCrc:
        return "输入镜像的头信息校验失败";
    case SignStatus::TooShort:
    case SignStatus::WrongLength:
        return "输入镜像的文件长度异常";
    case SignStatus::NoAesKey:
        return "已加密的镜像文件需要指定 enc 密钥文件";
    case SignStatus::AesKeySize:
    case SignStatus::AesKeyNotKeySize:
        return "无效的加密密钥大小, 应为 16 或 32 字节";
    case SignStatus::HeaderTagMismatch:
    case SignStatus::CodeTagMismatch:
    case SignStatus::AesInitFailed:
    case SignStatus::GcmInitFailed:
    case SignStatus::HeaderTagFailed:
        return "签名操作过程中发生错误";
    case SignStatus::Ok:
    case SignStatus::MissingPath:
    case SignStatus::CertOpenFailed:
    case SignStatus::ImageKeyOpenFailed:
    case SignStatus::ImageOpenFailed:
    case SignStatus::CertReadFailed:
    case SignStatus::ImageKeyReadFailed:
    case SignStatus::ImageReadFailed:
    case SignStatus::NoMemory:
    case SignStatus::AesKeyOpenFailed:
    case SignStatus::AesKeyReadFailed:
    case SignStatus::ImageKeyUnusable:
    case SignStatus::ImageKeyNot2048:
    case SignStatus::ImageKeyNotCert:
    case SignStatus::OutputIsKey:
    case SignStatus::CreateFailed:
    case SignStatus::DigestFailed:
    case SignStatus::SegmentDigestFailed:
    case SignStatus::FinalDigestFailed:
    case SignStatus::SignFailed:
    case SignStatus::SignatureRefused:
    case SignStatus::WriteFailed:
        break;
    }
    return "处理过程中发生文件操作错误或内存分配失败";
}

} // namespace

void MainWindow::on_certkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->certkeyEdit, uiText("cert 证书文件 (*.bin)"));
}

void MainWindow::on_signimgkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->signimgkeyEdit, uiText("镜像密钥文件 (*.pem)"));
}

void MainWindow::on_filetosignBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->filetosignEdit, uiText("镜像文件 (*.bin)"));
}

void MainWindow::on_openckeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->openckeyEdit, uiText("enc 密钥文件 (*.bin)"));
}

void MainWindow::on_signSaveBtn_clicked() {
    const QString certPath = ui->certkeyEdit->text();
    const QString imageKeyPath = ui->signimgkeyEdit->text();
    const QString imagePath = ui->filetosignEdit->text();
    const QString aesKeyPath = ui->openckeyEdit->text(); // only encrypted images need it
    if (certPath.isEmpty() || imageKeyPath.isEmpty() || imagePath.isEmpty()) {
        dialogs::showInputWarning(this, uiText("输入文件的路径不能为空!"));
        return;
    }
    if (!varnolt::inputFilesExist(this, {
                                            {certPath, "输入的 cert 证书文件不存在!"},
                                            {imageKeyPath, "输入的镜像密钥文件不存在!"},
                                            {imagePath, "输入的镜像文件不存在!"},
                                            {aesKeyPath, "输入的 enc key 文件不存在!"},
                                        }))
        return;
    const QString outPath =
        dialogs::chooseOutputFile(this, QFileInfo(imagePath).baseName() + QStringLiteral("_sign"),
                                  uiText("二进制文件 (*.bin)"));
    if (outPath.isEmpty())
        return;
    const QByteArray localCert = varnolt::toLocal8Bit(certPath);
    const QByteArray localImageKey = varnolt::toLocal8Bit(imageKeyPath);
    const QByteArray localImage = varnolt::toLocal8Bit(imagePath);
    const QByteArray localOut = varnolt::toLocal8Bit(outPath);
    const QByteArray localAesKey = varnolt::toLocal8Bit(aesKeyPath);
    const varnolt::BusyCursor busy;
    const varnolt::image::SignOutcome outcome = varnolt::image::sign_image_file(
        {localCert.constData(), localImageKey.constData(), localImage.constData(),
         localOut.constData(), aesKeyPath.isEmpty() ? nullptr : localAesKey.constData()});
    // The back-end's log line on standard output, as the command line prints it.
    (void)varnolt::report_to_console(varnolt::image::console_line(outcome.status),
                                     outcome.detail);
    if (outcome.status == varnolt::image::SignStatus::Ok)
        dialogs::showSuccess(this, uiText("操作成功完成，已输出签名后的镜像文件!"));
    else
        dialogs::showFailure(this, uiText(signFailureText(outcome.status)));
}
