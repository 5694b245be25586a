// "genrotkpub": the root public key and the key hash burnt into fuses.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "file_choice.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "format/signature.h"
#include "keys/genrandom.h"
#include "keys/genrotkpub.h"


using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

namespace {

// One box per result: every failure shares the one failure text.
void showRootPublicKeyOutcome(QWidget* parent, varnolt::RootPublicKeyStatus status) {
    using Status = varnolt::RootPublicKeyStatus;
    switch (status) {
    case Status::Ok:
        dialogs::showSuccess(parent, uiText("操作成功完成，已输出公钥以及公钥哈希文件!"));
        return;
    case Status::KeyOpenFailed:
    case Status::KeyNoMemory:
    case Status::KeyReadFailed:
    case Status::OutputIsKey:
    case Status::OutputsAreOne:
    case Status::KeyUnreadable:
    case Status::KeySizeWrong:
    case Status::KeyNumberUnavailable:
    case Status::ExportFailed:
    case Status::NoMemory:
    case Status::PublicKeyCreateFailed:
    case Status::PublicKeyWriteFailed:
    case Status::HashFailed:
    case Status::HashCreateFailed:
    case Status::HashWriteFailed:
        break;
    }
    dialogs::showFailure(parent, uiText("输出公钥或公钥哈希文件时发生错误"));
}

} // namespace

void MainWindow::on_rootprikeyBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->rootprikeyEdit, uiText("密钥文件 (*.pem)"));
}

// Output names only: the files are written when "Generate" is pressed.
void MainWindow::on_pubkeySelectBtn_clicked() {
    varnolt::selectOutputFile(this, ui->outputpubkeyEdit, QStringLiteral("rotkpub"),
                              uiText("密钥文件 (*.pem)"));
}

void MainWindow::on_keyhashSelectBtn_clicked() {
    varnolt::selectOutputFile(this, ui->outputkeyhashEdit, QStringLiteral("rotkpub"),
                              uiText("哈希数据文件 (*.hash)"));
}

// No save dialog here: both output names come from their fields.
void MainWindow::on_rotkpubGenBtn_clicked() {
    const QString keyPath = ui->rootprikeyEdit->text();
    if (keyPath.isEmpty()) {
        dialogs::showInputWarning(this, uiText("输入文件的路径不能为空!"));
        return;
    }
    // A pkcs11: URI is asked of its token.
    if (!varnolt::inputFilesExist(this, {{keyPath, "输入的密钥文件不存在!"}}))
        return;
    const QString pubPath = ui->outputpubkeyEdit->text();
    const QString hashPath = ui->outputkeyhashEdit->text();
    if (pubPath.isEmpty() || hashPath.isEmpty()) {
        dialogs::showInputWarning(this, uiText("输出文件的路径不能为空!"));
        return;
    }
    const QByteArray localHashPath = varnolt::toLocal8Bit(hashPath);
    const varnolt::BusyCursor busy;
    const varnolt::RootPublicKeyOutcome outcome = varnolt::write_root_public_key(
        varnolt::toLocal8Bit(keyPath).constData(), varnolt::toLocal8Bit(pubPath).constData(),
        localHashPath.constData());
    varnolt::report_to_console(varnolt::console_line(outcome.status), outcome.detail);
    showRootPublicKeyOutcome(this, outcome.status);
    const bool written = outcome.status == varnolt::RootPublicKeyStatus::Ok;
    // After a failure the hash file may be an older one of that name: it is not
    // converted, or a stale hash would pass for this key's.
    if (!written || !varnolt::write_c_array_file(localHashPath.toStdString(),
                                                 int(varnolt::format::kSha256Size), "_hash")) {
        dialogs::showFailure(this, uiText("输出公钥哈希数据C数组文件时发生错误"));
        return;
    }
    dialogs::showSuccess(this, uiText("已输出公钥哈希数据的C数组文件!"));
}
