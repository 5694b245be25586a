#pragma once

#include <QByteArray>
#include <QString>

namespace varnolt {

// A path typed or chosen in the window, as the back-end's file functions take
// it: the system's local 8-bit encoding. A path holding characters that this
// encoding cannot represent would name another file (each such character
// turns into '?'), so it comes back empty instead: opening "" fails, and the
// operation reports a failure rather than touching a wrong file.
QByteArray toLocal8Bit(const QString& path);

} // namespace varnolt
