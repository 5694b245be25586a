#pragma once

// Files dropped from a file manager onto a widget that checks what it is
// given. Only widgets given a handler here take files; the others keep their
// own rules (the numeric fields refuse every drop).
#include <QString>

#include <functional>

class QWidget;

namespace varnolt {

// `target` takes drops of local files: the first file's path goes to
// `onFile`, called from the event loop once the drop has ended (so a box it
// opens is not shown inside the drag). Text and remote URLs are left to
// the widget.
void acceptFileDrops(QWidget* target, std::function<void(const QString&)> onFile);

} // namespace varnolt
