// "genrsakey": RSA-2048 key pairs.
#include "mainwindow.h"

#include "busy_cursor.h"
#include "dialogs.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "keys/genrsakey.h"

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

namespace {

// One box per result: every failure shares the one failure text.
void showRsaKeyOutcome(QWidget* parent, varnolt::RsaKeyStatus status) {
    using Status = varnolt::RsaKeyStatus;
    switch (status) {
    case Status::Ok:
        dialogs::showSuccess(parent, uiText("操作成功完成，已输出密钥文件!"));
        return;
    case Status::RandomSourceFailed:
    case Status::PrngInitFailed:
    case Status::PrngSeedFailed:
    case Status::ExponentRefused:
    case Status::GenerationFailed:
    case Status::NoMemory:
    case Status::ExportFailed:
    case Status::CreateFailed:
    case Status::OutputExists:
    case Status::WriteFailed:
        break;
    }
    dialogs::showFailure(parent, uiText("输出 RSA 密钥时发生错误"));
}

} // namespace

void MainWindow::on_rsakeySaveBtn_clicked() {
    // By index, not by the entry's text.
    const int exponent = ui->rsakeyCombo->currentIndex() == 1 ? 65537 : 3;
    const QString path = dialogs::chooseOutputFile(this, QString(), uiText("密钥文件 (*.pem)"));
    if (path.isEmpty())
        return;
    const varnolt::BusyCursor busy;
    const varnolt::RsaKeyOutcome outcome =
        varnolt::generate_rsa_key_file(exponent, varnolt::toLocal8Bit(path).constData());
    varnolt::report_rsa_key(exponent, outcome);
    showRsaKeyOutcome(this, outcome.status);
}
