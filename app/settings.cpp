#include "settings.h"

namespace varnolt {

void loadSettings(QMainWindow* /*window*/, const QString& /*fileName*/) {}

void saveSettings(QMainWindow* /*window*/, const QString& /*fileName*/) {}

} // namespace varnolt
