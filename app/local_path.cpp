/*
 * Converts a path, then decodes it back; any difference yields an empty result.
 */
#include "local_path.h"

namespace varnolt {

QByteArray toLocal8Bit(const QString& path) {
    QByteArray local = path.toLocal8Bit();
    if (QString::fromLocal8Bit(local) != path)
        return QByteArray();
    return local;
}

} // namespace varnolt
