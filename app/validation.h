#pragma once

// Numeric fields: what may be typed into them, and how a handler reads them.
#include <QValidator>

#include <cstdint>

class QLineEdit;

// Keystroke filter for the numeric fields. Mode 0 takes decimal digits, or
// hexadecimal digits after a "0x"/"0X" prefix; any other mode takes only an
// eMMC bus width of 1, 4 or 8.
class CustomValidator : public QValidator {
    Q_OBJECT

  public:
    CustomValidator(int mode, QObject* parent);
    State validate(QString& input, int& pos) const override;

  private:
    int mode;
};

namespace varnolt {

// Reads the number in `edit` (decimal or "0x" hexadecimal). An empty field or
// a value above `max` is reported in a warning box over the field's parent
// and leaves *value alone. A text that does not convert (the bare prefix
// "0x") sets *value to 0 without a message. True when *value holds the number.
bool checkFieldValue(QLineEdit* edit, uint32_t* value, const QString& name, uint32_t max);

} // namespace varnolt
