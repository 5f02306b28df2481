#pragma once

#include "platform/camerasdk/edserrors.h"

#include <QtCore/QString>

// "(0x<code in lower-case hex>) <name>", or "(0x<code>) unkwnown" for a code
// outside the list: the text every still-camera failure warning ends with.
QString edsErrorToString(EdsError error);
