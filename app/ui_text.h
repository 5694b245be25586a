#pragma once

// Every visible text of the window goes through the translation lookup under
// the context of the main window, also from code outside the class.
#include <QCoreApplication>
#include <QString>

namespace varnolt {

inline QString uiText(const char* text) {
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace varnolt
