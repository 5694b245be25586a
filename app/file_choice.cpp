#include "file_choice.h"

#include "dialogs.h"
#include "token_pin.h"
#include "ui_text.h"

#include <QFileInfo>

#include <QLineEdit>

namespace varnolt {

void browseInputFile(QWidget* parent, QLineEdit* target, const QString& filter) {
    const QString path = dialogs::chooseInputFile(parent, filter);
    if (!path.isEmpty())
        target->setText(path);
}

void selectOutputFile(QWidget* parent, QLineEdit* target, const QString& startPath,
                      const QString& filter) {
    const QString path = dialogs::chooseOutputFile(parent, startPath, filter);
    if (!path.isEmpty())
        target->setText(path);
}

bool inputFilesExist(QWidget* parent, std::initializer_list<RequiredInput> inputs) {
    for (const RequiredInput& input : inputs) {
        if (!input.path.isEmpty() && !keyInputExists(input.path)) {
            dialogs::showInputWarning(parent, uiText(input.missingText));
            return false;
        }
    }
    return true;
}

} // namespace varnolt
