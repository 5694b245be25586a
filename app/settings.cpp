#include "settings.h"

#include "local_path.h"

#include "common/settings_file.h"
#include "common/shown_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <string>

namespace varnolt {

namespace {

// A widget takes part when its object name ends in its kind's suffix; the
// key is the name without it.
const QString kEditSuffix = QStringLiteral("Edit");
const QString kComboSuffix = QStringLiteral("Combo");
const QString kCheckSuffix = QStringLiteral("Check");

template <typename T> QList<T*> takingPart(QMainWindow* window, const QString& suffix) {
    QList<T*> widgets;
    if (!window->centralWidget())
        return widgets;
    for (T* widget : window->centralWidget()->findChildren<T*>()) {
        if (widget->objectName().endsWith(suffix, Qt::CaseSensitive))
            widgets.append(widget);
    }
    return widgets;
}

std::string keyOf(const QObject* widget, const QString& suffix) {
    const QString name = widget->objectName();
    return name.left(name.size() - suffix.size()).toUtf8().toStdString();
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A value is one line of the file: a line break pasted into a field is
// dropped rather than costing every other field its saved value.
std::string oneLine(const QString& text) {
    QString line = text;
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));
    return utf8(line);
}

// A key field's URI is saved without its PIN, which config.ini must never
// hold; module-path and the rest stay, so the saved URI still names the key.
std::string fieldValue(const QString& text) {
    return without_token_pins(oneLine(text));
}

} // namespace

void loadSettings(QMainWindow* window, const QString& fileName) {
    SettingsValues values;
    if (load_settings_file(toLocal8Bit(fileName).toStdString(), values) != SettingsLoadStatus::Ok)
        return;
    // Setting a text bypasses the validator and the editing-finished slots.
    for (QLineEdit* edit : takingPart<QLineEdit>(window, kEditSuffix)) {
        if (const auto value = values.get(keyOf(edit, kEditSuffix)))
            edit->setText(QString::fromStdString(*value));
    }
    // A new entry or check state runs the slots connected to it, so the
    // enabled states follow the loaded values.
    for (QComboBox* combo : takingPart<QComboBox>(window, kComboSuffix)) {
        const auto value = values.get(keyOf(combo, kComboSuffix));
        if (!value)
            continue;
        const int index = combo->findText(QString::fromStdString(*value),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            combo->setCurrentIndex(index);
    }
    for (QCheckBox* check : takingPart<QCheckBox>(window, kCheckSuffix)) {
        if (const auto value = values.get(keyOf(check, kCheckSuffix)))
            check->setChecked(QString::fromStdString(*value).toLower() == QStringLiteral("true"));
    }
}

void saveSettings(QMainWindow* window, const QString& fileName) {
    SettingsEntries entries;
    for (QLineEdit* edit : takingPart<QLineEdit>(window, kEditSuffix))
        entries.emplace_back(keyOf(edit, kEditSuffix), fieldValue(edit->text()));
    for (QComboBox* combo : takingPart<QComboBox>(window, kComboSuffix))
        entries.emplace_back(keyOf(combo, kComboSuffix), oneLine(combo->currentText()));
    for (QCheckBox* check : takingPart<QCheckBox>(window, kCheckSuffix))
        entries.emplace_back(keyOf(check, kCheckSuffix), check->isChecked() ? "true" : "false");
    // A file that cannot be written is skipped: closing goes on regardless.
    (void)save_settings_file(toLocal8Bit(fileName).toStdString(), entries);
}

} // namespace varnolt
