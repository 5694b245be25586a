#include "validation.h"

#include "common/number_parse.h"
#include "dialogs.h"
#include "media/boot_config_form.h"
#include "ui_text.h"

#include <QLineEdit>

namespace {

bool isHexLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Never answers Intermediate for a non-empty text: a keystroke either fits
// the number form or is refused. The bare prefix is Acceptable.
QValidator::State validateNumber(const QString& input) {
    if (input.isEmpty())
        return QValidator::Intermediate;
    const bool prefixed =
        input.startsWith(QLatin1String("0x")) || input.startsWith(QLatin1String("0X"));
    for (int i = 0; i < input.size(); ++i) {
        if (prefixed && i == 1)
            continue;
        // QChar::isDigit covers "0"-"9" and every other decimal digit of Unicode.
        const QChar c = input.at(i);
        const bool ok = c.isDigit() || (prefixed && isHexLetter(c));
        if (!ok)
            return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

QValidator::State validateBusWidth(const QString& input) {
    if (input.isEmpty())
        return QValidator::Intermediate;
    bool ok = false;
    const int width = input.toInt(&ok, 10);
    if (ok && (width == 1 || width == 4 || width == 8))
        return QValidator::Acceptable;
    return QValidator::Invalid;
}

} // namespace

CustomValidator::CustomValidator(int mode, QObject* parent) : QValidator(parent), mode(mode) {}

QValidator::State CustomValidator::validate(QString& input, int& /*pos*/) const {
    return mode == 0 ? validateNumber(input) : validateBusWidth(input);
}

namespace varnolt {

// The warning is the field's name and the form's words for the rule it broke,
// the same words a refused config.ini value gets.
bool checkFieldValue(QLineEdit* edit, uint32_t* value, const QString& name, uint32_t max) {
    const QByteArray text = edit->text().toUtf8();
    const char* broken = nullptr;
    switch (
        parse_field_number(std::string_view(text.constData(), size_t(text.size())), max, *value)) {
    case NumberStatus::Ok:
        return true;
    case NumberStatus::Empty:
        broken = media::kEmptyFieldWarning;
        break;
    case NumberStatus::OutOfRange:
        broken = media::kOutOfRangeWarning;
        break;
    case NumberStatus::Malformed:
        return false; // *value is 0; no message
    }
    if (broken != nullptr)
        dialogs::showInputWarning(edit->parentWidget(), name + uiText(broken));
    return false;
}

} // namespace varnolt
