#include "core/storedrange.h"

#include "core/log.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cmath>

int storedIntInRange(const QVariant &value, int low, int high, const QString &what)
{
    // Read as a double so that a count beyond the int range is held to the end
    // instead of wrapping; every int is exact in a double.
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (ok && !std::isnan(number) && number >= double(low) && number <= double(high))
        return int(std::trunc(number));
    const int held = ok && !std::isnan(number) && number > double(high) ? high : low;
    qLogMsg().noquote() << what << "of" << value.toString() << "is outside" << QStringLiteral("%1..%2").arg(low).arg(high)
                        << "and is held to" << held;
    return held;
}
