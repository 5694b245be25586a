// "signimage": key certificate and RSA signature appended to an image.
#include "mainwindow.h"

#include "file_choice.h"
#include "file_operation.h"
#include "status_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"

#include "image/signimage.h"

using varnolt::PageInput;
using varnolt::uiText;
namespace image = varnolt::image;

namespace {

// The boxes of signimage's result codes: 0, then -1 to -8.
const varnolt::ResultTexts kSignTexts{"操作成功完成，已输出签名后的镜像文件!",
                                      {
                                          "处理过程中发生文件操作错误或内存分配失败", // -1
                                          "无效的 cert 证书大小, 应为 0x30C 字节",    // -2
                                          "输入的镜像文件已签名，无法重复处理",       // -3
                                          "输入镜像的头信息校验失败",                 // -4
                                          "输入镜像的文件长度异常",                   // -5
                                          "已加密的镜像文件需要指定 enc 密钥文件",    // -6
                                          "无效的加密密钥大小, 应为 16 或 32 字节",   // -7
                                          "签名操作过程中发生错误",                   // -8
                                      }};

} // namespace

void MainWindow::on_certkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->certkeyEdit, uiText("cert 证书文件 (*.bin)"));
}

void MainWindow::on_signimgkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->signimgkeyEdit, uiText("镜像密钥文件 (*.pem)"));
}

// The path chosen here does double duty in on_signSaveBtn_clicked: it is the image to sign and the
// base of the output name.
void MainWindow::on_filetosignBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->filetosignEdit, uiText("镜像文件 (*.bin)"));
}

void MainWindow::on_openckeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->openckeyEdit, uiText("enc 密钥文件 (*.bin)"));
}

// The order of the input list is a contract with the lambda below, which fetches paths by
// position: 0 is the certificate, 1 the image key, 2 the image, 3 the AES key. A new input belongs
// at the end, or the indexes must move with it.
void MainWindow::on_signSaveBtn_clicked() {
    // Read once, so that the image signed and the name derived with "_sign" come from the same
    // text.
    const QString imagePath = ui->filetosignEdit->text();
    varnolt::runFileOperation(
        this,
        {{ui->certkeyEdit->text(), "输入的 cert 证书文件不存在!"},
         {ui->signimgkeyEdit->text(), "输入的镜像密钥文件不存在!"},
         {imagePath, "输入的镜像文件不存在!"},
         // Only an encrypted image needs its AES key.
         {ui->openckeyEdit->text(), "输入的 enc key 文件不存在!", PageInput::Need::Optional}},
        varnolt::PageOutput::derivedImage(imagePath, "_sign"), kSignTexts,
        [](const varnolt::LocalPaths& paths) {
            // The order here differs from the input list: the output path stands fourth, ahead of
            // the AES key, input(3). Paths swapped by mistake would still compile.
            const image::SignOutcome outcome = image::sign_image(
                {paths.input(0), paths.input(1), paths.input(2), paths.output(), paths.input(3)});
            return varnolt::reportedResult(image::console_line(outcome.status), outcome.detail,
                                           varnolt::statusWords(outcome.status));
        });
}
