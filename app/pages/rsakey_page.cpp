// "genrsakey": RSA-2048 key pairs.
#include "mainwindow.h"

#include "file_operation.h"
#include "status_words.h"
#include "ui_mainwindow.h"

#include "keys/genrsakey.h"

// The second entry (index 1) gives the exponent 65537. Any other index gives 3, and so does -1,
// which a combo box reports when nothing is selected.
void MainWindow::on_rsakeySaveBtn_clicked() {
    // By index, not by the entry's text.
    const int exponent = ui->rsakeyCombo->currentIndex() == 1 ? 65537 : 3;
    varnolt::runFileOperation(
        this, {}, varnolt::PageOutput::saveDialog(QString(), "密钥文件 (*.pem)"),
        {"操作成功完成，已输出密钥文件!", {"输出 RSA 密钥时发生错误"}},
        [exponent](const varnolt::LocalPaths& paths) {
            // With no input files listed, only paths.output() has a meaning here. The exponent is
            // captured by value.
            const varnolt::keys::RsaKeyOutcome outcome =
                varnolt::keys::generate_rsa_key_file(exponent, paths.output());
            return varnolt::PageResult{varnolt::keys::report_rsa_key(exponent, outcome),
                                       varnolt::statusWords(outcome.status),
                                       outcome.detail.reason};
        });
}
