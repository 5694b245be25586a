// "genimgkpriv": the image key's private exponent as a C array.
#include "mainwindow.h"

#include "file_choice.h"
#include "file_operation.h"
#include "status_words.h"
#include "ui_mainwindow.h"
#include "ui_text.h"

#include "keys/genimgkpriv.h"

using varnolt::PageInput;
using varnolt::uiText;

void MainWindow::on_imgkpriBrowseBtn_clicked() {
    varnolt::browseInputFile(this, ui->priKeyPathEdit, uiText("密钥文件 (*.pem)"));
}

// The private exponent is read from the key file itself: a token gives none
// out, so the field names a file.
void MainWindow::on_imgkprivSaveBtn_clicked() {
    varnolt::runFileOperation(
        this,
        {{ui->priKeyPathEdit->text(), "输入的密钥文件不存在!", PageInput::Need::Required,
          PageInput::Lookup::File}},
        varnolt::PageOutput::saveDialog(QStringLiteral("imgkpriv"), "密钥数据文件 (*.dkey)"),
        {"操作成功完成，已输出密钥数据文件!", {"输出密钥数据时发生错误"}},
        [](const varnolt::LocalPaths& paths) {
            const varnolt::keys::KeyDataOutcome outcome =
                varnolt::keys::write_key_data_array(paths.input(0), paths.output());
            return varnolt::reportedResult(varnolt::keys::console_line(outcome.status),
                                           outcome.detail, varnolt::statusWords(outcome.status));
        });
}
