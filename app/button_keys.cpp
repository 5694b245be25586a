#include "button_keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace varnolt {

namespace {

// Sees every key press of the application before its widget does. A dialog
// would press its focused button itself; pressed here, it is pressed once
// all the same, since the key goes no further.
class EnterPressesButton : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button == nullptr || !button->hasFocus() || !button->isEnabled() ||
            !button->isVisible())
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

void installEnterPressesButtons() {
    static QObject* installed = nullptr;
    if (installed != nullptr || qApp == nullptr)
        return;
    installed = new EnterPressesButton(qApp);
    qApp->installEventFilter(installed);
}

} // namespace varnolt
