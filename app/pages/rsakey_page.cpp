// "genrsakey": RSA-2048 key pairs.
#include "mainwindow.h"

#include "dialogs.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "keys/genrsakey.h"

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

void MainWindow::on_rsakeySaveBtn_clicked() {
    // By index, not by the entry's text.
    const int exponent = ui->rsakeyCombo->currentIndex() == 1 ? 65537 : 3;
    const QString path = dialogs::chooseOutputFile(this, QString(), uiText("密钥文件 (*.pem)"));
    if (path.isEmpty())
        return;
    if (varnolt::genrsakey(exponent, varnolt::toLocal8Bit(path).constData()) == 0)
        dialogs::showSuccess(this, uiText("操作成功完成，已输出密钥文件!"));
    else
        dialogs::showFailure(this, uiText("输出 RSA 密钥时发生错误"));
}
