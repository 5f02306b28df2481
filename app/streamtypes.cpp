#include "app/streamtypes.h"

#include "surface3d/surface3d.h"

#include <QtCore/QDataStream>

void registerStreamTypes()
{
    // Project files name these types in their variants; the names must not change.
    qRegisterMetaTypeStreamOperators<IndexFloatMap>("IndexFloatMap");
    qRegisterMetaTypeStreamOperators<IndexIndexMap>("IndexIndexMap");
    qRegisterMetaTypeStreamOperators<Surface3D::MeshModifications>("Surface3D::MeshModifications");
    qRegisterMetaTypeStreamOperators<Surface3D::UvsModifications>("Surface3D::UvsModifications");
    // The short names are aliases of the same types: a variant still names the
    // full name in a stream, and either name reads back.
    qRegisterMetaType<Surface3D::MeshModifications>("MeshModifications");
    qRegisterMetaType<Surface3D::UvsModifications>("UvsModifications");
}
