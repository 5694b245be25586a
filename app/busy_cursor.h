#pragma once

// The wait cursor while an operation runs on the window's thread: the window
// neither repaints nor takes input until it returns, so the pointer says so.
#include <QApplication>
#include <QCursor>

namespace varnolt {

// Sets the override cursor for its lifetime; every way out of the scope,
// early returns included, restores the previous one.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Lifts every override cursor for its lifetime and sets the wait cursor back
// afterwards: a message box shown while an operation's cursor is up answers
// to the normal pointer.
class NormalCursor {
  public:
    NormalCursor() {
        while (QApplication::overrideCursor() != nullptr) {
            QApplication::restoreOverrideCursor();
            ++lifted_;
        }
    }
    ~NormalCursor() {
        for (int i = 0; i < lifted_; ++i)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

  private:
    int lifted_ = 0;
};

} // namespace varnolt
