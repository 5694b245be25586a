#pragma once

// Why each check of the image check came out as it did, in the window's
// language: the report window's reasons, phrased by the window from the
// check's outcome and numbers, as the command line phrases its own. They
// speak of the page's fields, never of the command line's options.
#include "image/image_inspect.h"

#include <QString>

namespace varnolt {

QString checkReasonText(const image::CheckResult& check, const image::VerifyReport& report);

} // namespace varnolt
