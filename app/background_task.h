#pragma once

// Work that may wait on its inputs or outputs (a FIFO whose writer never
// writes, one nobody reads) runs on a thread of its own, so the window never
// freezes: the window's events go on, and after a moment a box says what is
// under way, with a Cancel button that fires the CancelSignal the work waits
// on (common/cancel_signal.h). Input to every window is held meanwhile, so
// no second run starts while one is under way.
#include <QString>

#include <functional>

class QWidget;

namespace varnolt {

class CancelSignal;

// Runs `work` on a worker thread and returns once it has returned; the
// result comes back through what `work` captures. True when the user
// cancelled (the work has still returned: it ends its waits on the signal).
bool runInBackground(QWidget* parent, const QString& what,
                     const std::function<void(const CancelSignal&)>& work);

} // namespace varnolt
