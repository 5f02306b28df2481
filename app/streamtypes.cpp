#include "app/streamtypes.h"

#include <QtCore/QDataStream>

void registerStreamTypes()
{
    // Project files name this type in their variants; the name must not change.
    qRegisterMetaTypeStreamOperators<IndexFloatMap>("IndexFloatMap");
}
