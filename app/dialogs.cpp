#include "dialogs.h"

#include "busy_cursor.h"
#include "ui_text.h"

#include "common/shown_text.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

namespace varnolt::dialogs {

namespace {

// Qt's own dialog adds the default suffix only when the whole path has no
// dot, so a name typed in a folder such as "fw-1.2" would stay without one.
// The name field gets its suffix before Qt's accept() reads it, so the
// question whether to replace a file is asked of the name that is written.
class SaveDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    void accept() override {
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString suffix = defaultSuffix();
        if (name != nullptr && !suffix.isEmpty()) {
            const QString typed = name->text();
            const QString fileName = QFileInfo(typed).fileName();
            if (!fileName.isEmpty() && !fileName.contains(QLatin1Char('.')) &&
                !QFileInfo(directory(), typed).isDir())
                name->setText(typed + QLatin1Char('.') + suffix);
        }
        QFileDialog::accept();
    }
};

} // namespace

QString chooseInputFile(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, uiText("选择输入文件"), QString(), filter);
}

QString filterSuffix(const QString& filter) {
    static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
    return pattern.match(filter).captured(1);
}

// Built as the static function builds it, plus the filter's extension for a
// name typed without one, as the native save dialogs of other desktops do.
QString chooseOutputFile(QWidget* parent, const QString& startPath, const QString& filter) {
    SaveDialog dialog(parent, uiText("选择输出文件"), startPath, filter);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(filterSuffix(filter));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

QString shownText(const QString& text) {
    return QString::fromStdString(shown_text(text.toStdString()));
}

namespace {

// Built as QMessageBox's static functions build theirs: a single OK button
// and no default button; the details below the text.
void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             const QString& details) {
    const NormalCursor pointer;
    QMessageBox box(icon, title, shownText(text), QMessageBox::Ok, parent);
    if (!details.isEmpty())
        box.setInformativeText(shownText(details));
    box.exec();
}

} // namespace

void showSuccess(QWidget* parent, const QString& text, const QString& details) {
    showBox(parent, QMessageBox::Information, uiText("提示"), text, details);
}

void showFailure(QWidget* parent, const QString& text, const QString& details) {
    showBox(parent, QMessageBox::Warning, uiText("错误"), text, details);
}

void showInputWarning(QWidget* parent, const QString& text, const QString& details) {
    showBox(parent, QMessageBox::Warning, uiText("警告"), text, details);
}

bool askSecret(QWidget* parent, const QString& title, const QString& label, QString& secret) {
    const NormalCursor pointer;
    bool ok = false;
    secret = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok);
    return ok;
}

} // namespace varnolt::dialogs
