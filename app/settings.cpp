#include "settings.h"

#include "local_path.h"
#include "reason_words.h"
#include "ui_text.h"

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

// Why the file was not read, in the window's words.
QString refusalReason(SettingsLoadStatus status, FileKind kind, const QString& osReason) {
    switch (status) {
    case SettingsLoadStatus::NotRegular:
        switch (kind) {
        case FileKind::Folder:
            return uiText("它是文件夹, 不是普通文件");
        case FileKind::Fifo:
            return uiText("它是 FIFO (命名管道), 不是普通文件");
        case FileKind::Socket:
            return uiText("它是套接字, 不是普通文件");
        default:
            return uiText("它是设备, 不是普通文件");
        }
    case SettingsLoadStatus::OpenFailed:
        return uiText("无法打开或读取 (%1)").arg(osReason);
    case SettingsLoadStatus::TooLarge:
        return uiText("文件大于 %1 字节").arg(kSettingsFileLimit.max);
    case SettingsLoadStatus::NotText:
        return uiText("其中有不是 UTF-8 的字节 (UTF-16 或二进制文件)");
    default:
        return uiText("无法作为 INI 文本载入");
    }
}

// A key field's URI is saved without its PIN, which config.ini must never
// hold; module-path and the rest stay, so the saved URI still names the key.
std::string fieldValue(const QString& text) {
    return without_token_pins(oneLine(text));
}

} // namespace

SettingsStart loadSettings(QMainWindow* window, const QString& fileName) {
    SettingsStart start;
    start.saveFile = fileName;
    SettingsValues values;
    const SettingsLoad load = read_settings(toLocal8Bit(fileName).toStdString(), values);
    const SettingsLoadStatus status = load.status;
    const FileKind kind = load.kind;
    const QString osReason = reasonText(load.reason);
    if (status == SettingsLoadStatus::Missing)
        return start;
    if (status != SettingsLoadStatus::Ok) {
        // Saving the defaults over a file the window could not read would
        // lose every value in it: the fields go beside it, or nowhere.
        const QString beside = fileName + QStringLiteral(".new");
        const bool besideFree = file_kind(toLocal8Bit(beside).toStdString()) == FileKind::Missing;
        start.warning =
            uiText("未读取设置文件 %1: %2。").arg(fileName, refusalReason(status, kind, osReason)) +
            QLatin1Char('\n');
        if (besideFree) {
            start.warning += uiText("窗口以默认值启动; 关闭时不会改动 %1, 各字段将保存到 %2。")
                                 .arg(fileName, beside);
            start.saveFile = beside;
            start.existing = Existing::Keep;
        } else {
            start.warning +=
                uiText("窗口以默认值启动; 关闭时不会改动 %1; %2 已存在, 因此不会保存各字段。")
                    .arg(fileName, beside);
            start.saveFile.clear();
        }
        return start;
    }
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
    return start;
}

void saveSettings(QMainWindow* window, const QString& fileName, Existing existing) {
    SettingsEntries entries;
    for (QLineEdit* edit : takingPart<QLineEdit>(window, kEditSuffix))
        entries.emplace_back(keyOf(edit, kEditSuffix), fieldValue(edit->text()));
    for (QComboBox* combo : takingPart<QComboBox>(window, kComboSuffix))
        entries.emplace_back(keyOf(combo, kComboSuffix), oneLine(combo->currentText()));
    for (QCheckBox* check : takingPart<QCheckBox>(window, kCheckSuffix))
        entries.emplace_back(keyOf(check, kCheckSuffix), check->isChecked() ? "true" : "false");
    // A file that cannot be written is skipped: closing goes on regardless.
    // Only a regular file is replaced: a FIFO put there since the start would
    // hold the close until some reader came.
    const std::string path = toLocal8Bit(fileName).toStdString();
    const FileKind kind = file_kind(path);
    if (existing == Existing::Replace && kind != FileKind::Regular && kind != FileKind::Missing)
        return;
    (void)save_settings_file(path, entries, existing);
}

} // namespace varnolt
