// "genrandom" and "genaeskey": random key files, IVs and AES keys.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"
#include "validation.h"

#include "format/encrypt_info.h"
#include "keys/genrandom.h"

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

namespace {

// One box per result: every failure shares the one failure text.
void showRandomFileOutcome(QWidget* parent, varnolt::RandomFileStatus status) {
    using Status = varnolt::RandomFileStatus;
    switch (status) {
    case Status::Ok:
        dialogs::showSuccess(parent, uiText("操作成功完成，已输出密钥文件!"));
        return;
    case Status::NoMemory:
    case Status::RandomSourceFailed:
    case Status::CreateFailed:
    case Status::OutputExists:
    case Status::WriteFailed:
        break;
    }
    dialogs::showFailure(parent, uiText("输出随机数密钥时发生错误"));
}

// Writes `count` random bytes to `path` and says how it went; true when the
// file was written.
bool writeRandomFile(QWidget* parent, uint32_t count, const QString& path) {
    const varnolt::RandomFileOutcome outcome =
        varnolt::write_random_file(count, varnolt::toLocal8Bit(path).constData());
    varnolt::report_random_file(count, outcome);
    showRandomFileOutcome(parent, outcome.status);
    return outcome.status == varnolt::RandomFileStatus::Ok;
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
    const QString path = dialogs::chooseOutputFile(this, QString(), uiText("二进制文件 (*.bin)"));
    if (path.isEmpty())
        return;
    const varnolt::BusyCursor busy;
    writeRandomFile(this, count, path);
}

// An IV file always holds 24 bytes: two 12-byte GCM IVs.
void MainWindow::on_genivBtn_clicked() {
    const QString path =
        dialogs::chooseOutputFile(this, QStringLiteral("iv"), uiText("二进制文件 (*.bin)"));
    if (path.isEmpty())
        return;
    const varnolt::BusyCursor busy;
    writeRandomFile(this, uint32_t(varnolt::format::kIvFileMinSize), path);
}

void MainWindow::on_aeskeySaveBtn_clicked() {
    // By index, not by the entry's text.
    const uint32_t length = ui->aeskeyCombo->currentIndex() == 1 ? 32 : 16;
    const QString path =
        dialogs::chooseOutputFile(this, QStringLiteral("aeskey"), uiText("二进制文件 (*.bin)"));
    if (path.isEmpty())
        return;
    // A key file that was not written may still be an older key of the same
    // name; converting that would present a stale key as the new one.
    const varnolt::BusyCursor busy;
    if (!writeRandomFile(this, length, path) ||
        !varnolt::write_c_array_file(varnolt::toLocal8Bit(path).toStdString(), int(length), "")) {
        dialogs::showFailure(this, uiText("输出密钥数据C数组文件时发生错误"));
        return;
    }
    dialogs::showSuccess(this, uiText("已输出密钥数据的C数组文件!"));
}
