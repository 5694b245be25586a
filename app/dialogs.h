#pragma once

// The only place that opens file dialogs and message boxes. Every handler
// reports through these, so each kind of box keeps its one title and its
// single OK button.
#include <QString>

class QWidget;

namespace varnolt::dialogs {

// Modal open-file dialog titled "选择输入文件", one filter, no start directory.
// Returns the chosen path, or an empty string when the user cancels.
QString chooseInputFile(QWidget* parent, const QString& filter);

// Modal save-file dialog titled "选择输出文件", one filter, proposing
// `startPath` (a bare name opens in the working directory; empty proposes
// nothing). A name accepted without an extension gets the filter's one
// ("burnimage" becomes "burnimage.bin"). Returns the chosen path, or an empty
// string when cancelled.
QString chooseOutputFile(QWidget* parent, const QString& startPath, const QString& filter);

// The extension of a filter's first pattern: "bin" for "二进制文件 (*.bin)",
// empty when the filter names none.
QString filterSuffix(const QString& filter);

// A text as a box shows it: no token PIN in a "pkcs11:" URI, no control
// characters (shown_text); every fixed text of the window passes unchanged.
QString shownText(const QString& text);

// An operation succeeded: information box titled "提示". Every box shows its
// text through shownText(); `details`, when given, goes below the text as
// the box's informative text (why it failed, which file), through
// shownText() too.
void showSuccess(QWidget* parent, const QString& text, const QString& details = QString());

// A back-end operation failed or produced a result the handler rejects:
// warning box titled "错误".
void showFailure(QWidget* parent, const QString& text, const QString& details = QString());

// Input is unusable or has been replaced by a default: warning box titled
// "警告".
void showInputWarning(QWidget* parent, const QString& text, const QString& details = QString());

// A secret typed in a modal box that echoes nothing, titled `title`, asked by
// `label`; the busy cursor is lifted while it is shown. False when
// cancelled.
bool askSecret(QWidget* parent, const QString& title, const QString& label, QString& secret);

} // namespace varnolt::dialogs
