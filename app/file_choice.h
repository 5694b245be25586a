#pragma once

// The browse and select buttons beside the path fields. They only fill their
// field: no file is opened, checked or created here.
#include <QString>

#include <initializer_list>

class QLineEdit;
class QWidget;

namespace varnolt {

// Asks for an existing input file; a chosen path replaces the field's text,
// a cancelled dialog leaves it alone.
void browseInputFile(QWidget* parent, QLineEdit* target, const QString& filter);

// Asks for an output file name, proposing `startPath`; same rule for the field.
void selectOutputFile(QWidget* parent, QLineEdit* target, const QString& startPath,
                      const QString& filter);

// An input path of a page and the "警告" text shown when no file has that name.
struct RequiredInput {
    const QString& path;
    const char* missingText;
};

// Checks the inputs in order; an empty path is skipped (optional input).
// Shows the warning of the first missing file and returns false.
bool inputFilesExist(QWidget* parent, std::initializer_list<RequiredInput> inputs);

} // namespace varnolt
