// "genimgkpriv": the image key's private exponent as a C array.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "file_choice.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "keys/genimgkpriv.h"

#include <QFileInfo>

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

namespace {

// One box per result: every failure shares the one failure text.
void showKeyDataOutcome(QWidget* parent, varnolt::KeyDataStatus status) {
    using Status = varnolt::KeyDataStatus;
    switch (status) {
    case Status::Ok:
        dialogs::showSuccess(parent, uiText("操作成功完成，已输出密钥数据文件!"));
        return;
    case Status::KeyOpenFailed:
    case Status::KeyNoMemory:
    case Status::KeyReadFailed:
    case Status::OutputIsKey:
    case Status::KeyUnreadable:
    case Status::KeySizeWrong:
    case Status::KeyNumberUnavailable:
    case Status::NoMemory:
    case Status::CreateFailed:
    case Status::WriteFailed:
        break;
    }
    dialogs::showFailure(parent, uiText("输出密钥数据时发生错误"));
}

} // namespace

void MainWindow::on_imgkpriBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->priKeyPathEdit, uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_imgkprivSaveBtn_clicked() {
    const QString keyPath = ui->priKeyPathEdit->text();
    if (keyPath.isEmpty()) {
        dialogs::showInputWarning(this, uiText("输入文件的路径不能为空!"));
        return;
    }
    if (!QFileInfo::exists(keyPath)) {
        dialogs::showInputWarning(this, uiText("输入的密钥文件不存在!"));
        return;
    }
    const QString outPath = dialogs::chooseOutputFile(this, QStringLiteral("imgkpriv"),
                                                      uiText("密钥数据文件 (*.dkey)"));
    if (outPath.isEmpty())
        return;
    const varnolt::BusyCursor busy;
    const varnolt::KeyDataOutcome outcome = varnolt::write_key_data_array(
        varnolt::toLocal8Bit(keyPath).constData(), varnolt::toLocal8Bit(outPath).constData());
    varnolt::report_to_console(varnolt::console_line(outcome.status), outcome.detail);
    showKeyDataOutcome(this, outcome.status);
}
