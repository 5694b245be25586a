// "genimgkpriv": the image key's private exponent as a C array.
#include "mainwindow.h"

#include "dialogs.h"
#include "file_choice.h"
#include "local_path.h"
#include "mainwindow_form.h"
#include "ui_text.h"

#include "keys/genimgkpriv.h"

#include <QFileInfo>

using varnolt::uiText;
namespace dialogs = varnolt::dialogs;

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
    if (varnolt::genimgkpriv(varnolt::toLocal8Bit(keyPath).constData(),
                             varnolt::toLocal8Bit(outPath).constData()) == 0)
        dialogs::showSuccess(this, uiText("操作成功完成，已输出密钥数据文件!"));
    else
        dialogs::showFailure(this, uiText("输出密钥数据时发生错误"));
}
