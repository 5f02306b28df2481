#include "capture/edserror.h"

namespace {

const char *errorName(EdsError error)
{
    switch (error) {
#define KORVALITE_EDS_ERROR_CASE(code, name) \
    case code:                               \
        return #name;
        KORVALITE_EDS_ERRORS(KORVALITE_EDS_ERROR_CASE)
#undef KORVALITE_EDS_ERROR_CASE
    }
    return nullptr;
}

} // namespace

QString edsErrorToString(EdsError error)
{
    const char *name = errorName(error);
    // The misspelling is the text the logs have always carried.
    return QStringLiteral("(0x%1) ").arg(error, 0, 16) + QLatin1String(name ? name : "unkwnown");
}
