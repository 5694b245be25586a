// "genrandom" and "genaeskey": random key files, IVs and AES keys.
#include "mainwindow.h"

#include "dialogs.h"
#include "file_operation.h"
#include "status_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"
#include "validation.h"

#include "format/encrypt_info.h"
#include "keys/genrandom.h"

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

namespace {

// Writes `count` random bytes to the file chosen in the save dialog.
varnolt::PageRun saveRandomFile(QWidget* parent, uint32_t count, const QString& proposedName) {
    return varnolt::runFileOperation(
        parent, {}, varnolt::PageOutput::saveDialog(proposedName, "二进制文件 (*.bin)"),
        {"操作成功完成，已输出密钥文件!", {"输出随机数密钥时发生错误"}},
        [count](const varnolt::LocalPaths& paths) {
            const varnolt::keys::RandomFileOutcome outcome =
                varnolt::keys::write_random_file(count, paths.output());
            return varnolt::PageResult{varnolt::keys::report_random_file(count, outcome),
                                       varnolt::statusWords(outcome.status),
                                       outcome.detail.reason};
        });
}

} // namespace

void MainWindow::on_randomSaveBtn_clicked() {
    uint32_t count = 0;
    if (!varnolt::checkFieldValue(ui->randomCountEdit, &count, QStringLiteral("Bytes Count"),
                                  0xFFFFFFFF))
        return;
    if (count == 0) {
        dialogs::showInputWarning(this, uiText("随机数长度不得为0, 将使用默认值!"));
        ui->randomCountEdit->setText(QStringLiteral("16"));
        return;
    }
    saveRandomFile(this, count, QString());
}

// An IV file always holds 24 bytes: two 12-byte GCM IVs.
void MainWindow::on_genivBtn_clicked() {
    saveRandomFile(this, uint32_t(varnolt::format::kIvFileMinSize), QStringLiteral("iv"));
}

void MainWindow::on_aeskeySaveBtn_clicked() {
    // By index, not by the entry's text.
    const uint32_t length = ui->aeskeyCombo->currentIndex() == 1 ? 32 : 16;
    const varnolt::PageRun run = saveRandomFile(this, length, QStringLiteral("aeskey"));
    varnolt::writeOutputCArray(this, run, 0, int(length), "",
                               {"已输出密钥数据的C数组文件!", {"输出密钥数据C数组文件时发生错误"}});
}
