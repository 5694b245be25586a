#pragma once

// The browse and select buttons beside the path fields. They only fill their
// field: no file is opened, checked or created here.
#include <QString>

class QLineEdit;
class QWidget;

namespace varnolt {

// Asks for an existing input file; a chosen path replaces the field's text,
// a cancelled dialog leaves it alone.
void browseInputFile(QWidget* parent, QLineEdit* target, const QString& filter);

// Asks for an output file name, proposing `startPath`; same rule for the field.
void selectOutputFile(QWidget* parent, QLineEdit* target, const QString& startPath,
                      const QString& filter);

} // namespace varnolt
