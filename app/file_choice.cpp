/*
 * Asks for a path through `dialogs` and puts it into the given line edit; an empty path means the
 * user cancelled, and the field then keeps its text.
 */
#include "file_choice.h"

#include "dialogs.h"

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

} // namespace varnolt
