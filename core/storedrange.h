#pragma once

class QString;
class QVariant;

// An integer read from a file that sizes a loop or an allocation, held to the
// range its control offers: a value below low or above high (or one that is
// no number) becomes the nearest end, with a log line naming `what` and the
// value read.
int storedIntInRange(const QVariant &value, int low, int high, const QString &what);
