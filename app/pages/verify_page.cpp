// "verify": the checks the boot ROM makes before it starts an image, shown in
// a report window of their own.
#include "mainwindow.h"

#include "background_task.h"
#include "dialogs.h"
#include "file_choice.h"
#include "file_operation.h"
#include "local_path.h"
#include "reason_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"
#include "verify_report_window.h"

#include "common/cancel_signal.h"
#include "image/verify_report.h"

#include <QApplication>
#include <QScreen>

using varnolt::PageInput;
using varnolt::uiText;
namespace image = varnolt::image;
namespace dialogs = varnolt::dialogs;

void MainWindow::on_verifyimageBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->verifyimageEdit, uiText("镜像文件 (*.bin)"));
}

void MainWindow::on_verifykeyhashBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->verifykeyhashEdit, uiText("哈希数据文件 (*.hash)"));
}

void MainWindow::on_verifyaeskeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->verifyaeskeyEdit, uiText("enc 密钥文件 (*.bin)"));
}

void MainWindow::on_verifyBtn_clicked() {
    checkImage();
}

void MainWindow::checkDroppedImage(const QString& path) {
    ui->verifyimageEdit->setText(path);
    checkImage();
}

void MainWindow::checkImage() {
    const QString imagePath = ui->verifyimageEdit->text();
    const QString keyHashPath = ui->verifykeyhashEdit->text();
    const QString aesKeyPath = ui->verifyaeskeyEdit->text();
    // A board with no key hash burnt, and a plain image, need neither key.
    if (!varnolt::inputsUsable(this, {{imagePath, "输入的镜像文件不存在!",
                                       PageInput::Need::Required, PageInput::Lookup::File},
                                      {keyHashPath, "输入的公钥哈希文件不存在!",
                                       PageInput::Need::Optional, PageInput::Lookup::File},
                                      {aesKeyPath, "输入的 enc key 文件不存在!",
                                       PageInput::Need::Optional, PageInput::Lookup::File}}))
        return;
    const QByteArray image = varnolt::toLocal8Bit(imagePath);
    const QByteArray keyHash = varnolt::toLocal8Bit(keyHashPath);
    const QByteArray aesKey = varnolt::toLocal8Bit(aesKeyPath);
    image::FileCheck check;
    image::FileCheckStatus status = image::FileCheckStatus::Cancelled;
    varnolt::Reason why;
    // Off the window's thread: an image (or key) that is a FIFO may keep the
    // read waiting for as long as its writer likes, and the user may cancel.
    varnolt::runInBackground(
        this, uiText("正在检查镜像: %1").arg(dialogs::shownText(imagePath)),
        [&](const varnolt::CancelSignal& cancel) {
            status = image::check_image_file(
                image.constData(), keyHashPath.isEmpty() ? nullptr : keyHash.constData(),
                aesKeyPath.isEmpty() ? nullptr : aesKey.constData(), check, &cancel);
            why = check.reason;
        });
    const QString reason = varnolt::reasonText(why);
    const auto withReason = [&reason](const char* text, const QString& path) {
        return uiText(text).arg(reason.isEmpty() ? path : reason);
    };
    switch (status) {
    case image::FileCheckStatus::Ok:
    case image::FileCheckStatus::NotAnImage: // the report says so, beside the checks it fails
        break;
    case image::FileCheckStatus::Cancelled: // the user's own choice: nothing to say
        return;
    case image::FileCheckStatus::ImageOpenFailed:
    case image::FileCheckStatus::ImageReadFailed:
        dialogs::showFailure(this, withReason("无法读取镜像文件: %1", imagePath));
        return;
    case image::FileCheckStatus::NoMemory:
        dialogs::showFailure(this, uiText("处理过程中发生文件操作错误或内存分配失败"), reason);
        return;
    case image::FileCheckStatus::KeyHashUnreadable:
        dialogs::showFailure(this, withReason("无法读取公钥哈希文件: %1", keyHashPath));
        return;
    case image::FileCheckStatus::KeyHashWrongSize:
        dialogs::showInputWarning(this, uiText("无效的公钥哈希文件大小, 应为 32 字节"), reason);
        return;
    case image::FileCheckStatus::AesKeyUnreadable:
        dialogs::showFailure(this, withReason("无法读取 AES 密钥文件: %1", aesKeyPath));
        return;
    case image::FileCheckStatus::AesKeyWrongSize:
        dialogs::showInputWarning(this, uiText("无效的加密密钥大小, 应为 16 或 32 字节"), reason);
        return;
    case image::FileCheckStatus::EncryptedWithoutKey:
        dialogs::showInputWarning(this, uiText("已加密的镜像文件需要指定 enc 密钥文件"));
        return;
    }

    const bool first = reportWindow.isNull();
    if (first) {
        reportWindow = new varnolt::VerifyReportWindow(this);
        connect(reportWindow, &varnolt::VerifyReportWindow::fileDropped, this,
                &MainWindow::checkDroppedImage);
    }
    reportWindow->showCheck({imagePath, keyHashPath, aesKeyPath}, check);
    if (first) {
        // Beside the main window where the screen has room, else where the
        // window manager puts it.
        const QRect frame = frameGeometry();
        const QScreen* screen = this->screen();
        if (screen != nullptr &&
            frame.right() + reportWindow->width() < screen->availableGeometry().right())
            reportWindow->move(frame.right() + 1, frame.top());
    }
    reportWindow->show();
    reportWindow->raise();
}
