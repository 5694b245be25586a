// "encimage": AES-GCM encryption of an image.
#include "mainwindow.h"

#include "file_choice.h"
#include "file_operation.h"
#include "status_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"

#include "image/encimage.h"

using varnolt::PageInput;
using varnolt::uiText;

namespace {

// The boxes of encimage's result codes: 0, then -1 to -8.
const varnolt::ResultTexts kEncTexts{"操作成功完成，已输出加密镜像文件!",
                                     {
                                         "处理过程中发生文件操作错误或内存分配失败", // -1
                                         "无效的加密密钥大小, 应为 16 或 32 字节",   // -2
                                         "无效的 IV 文件大小, 应大于或等于 24 字节", // -3
                                         "输入的镜像文件已加密，无法重复处理",       // -4
                                         "输入镜像的头信息校验失败",                 // -5
                                         "输入镜像的文件长度异常",                   // -6
                                         "已签名的镜像文件需要指定镜像密钥文件",     // -7
                                         "加密操作过程中发生错误",                   // -8
                                     }};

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

// Fills the optional field; it can be left alone for an unsigned image.
void MainWindow::on_opimgkeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->opimgkeyEdit, uiText("镜像密钥文件 (*.pem)"));
}

// The input list fixes the indexes used in the lambda: 0 is the encryption key, 1 the IV file, 2
// the image and 3 the image key. A new input belongs at the end, or the indexes have to move with
// it.
void MainWindow::on_encSaveBtn_clicked() {
    // Read once and used twice, as an input and as the base of the output name with "_enc", so
    // both refer to the same image.
    const QString imagePath = ui->filetoencEdit->text();
    // An empty image key passes the input check. If the image turns out to be signed, the
    // encryption itself reports it as -7, the seventh failure text.
    varnolt::runFileOperation(
        this,
        {{ui->enckeyEdit->text(), "输入的 enc key 文件不存在!"},
         {ui->ivfileEdit->text(), "输入的 IV 文件不存在!"},
         {imagePath, "输入的镜像文件不存在!"},
         // Only a signed image needs its image key.
         {ui->opimgkeyEdit->text(), "输入的镜像密钥文件不存在!", PageInput::Need::Optional}},
        varnolt::PageOutput::derivedImage(imagePath, "_enc"), kEncTexts,
        [](const varnolt::LocalPaths& paths) {
            // The IV is handed over as a file path, not as bytes, so its length is judged during
            // encryption: a 16-byte file falls short of the 24 bytes required and gives -3, the
            // third text.
            varnolt::image::EncIv iv;
            iv.path = paths.input(1);
            // The argument order differs from the list order: the output path comes before the
            // image key.
            const varnolt::image::EncOutcome outcome = varnolt::image::encrypt_image(
                paths.input(0), iv, paths.input(2), paths.output(), paths.input(3));
            return varnolt::reportedResult(varnolt::image::console_line(outcome.status),
                                           outcome.detail, varnolt::statusWords(outcome.status));
        });
}
