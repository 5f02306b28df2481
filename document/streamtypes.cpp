#include "document/streamtypes.h"

#include "core/filepath.h"
#include "core/variantstream.h"
#include "surface3d/surface3d.h"

#include <QtCore/QDataStream>

void registerStreamTypes()
{
    // Project files name these types in their variants; the names must not change.
    // Resource paths travel relative to the project folder and resolve again
    // when read (the outputs' background and mask pictures).
    qRegisterMetaTypeStreamOperators<FilePath>("FilePath");
    VariantStream::allowUserType("FilePath");
    qRegisterMetaTypeStreamOperators<IndexFloatMap>("IndexFloatMap");
    qRegisterMetaTypeStreamOperators<IndexIndexMap>("IndexIndexMap");
    qRegisterMetaTypeStreamOperators<Surface3D::MeshModifications>("Surface3D::MeshModifications");
    qRegisterMetaTypeStreamOperators<Surface3D::UvsModifications>("Surface3D::UvsModifications");
    // The short names are aliases of the same types: a variant still names the
    // full name in a stream, and either name reads back.
    qRegisterMetaType<Surface3D::MeshModifications>("MeshModifications");
    qRegisterMetaType<Surface3D::UvsModifications>("UvsModifications");

    // What the guarded reader of project files and clipboards lets through.
    for (const char *name : {"IndexFloatMap", "IndexIndexMap", "Surface3D::MeshModifications",
             "Surface3D::UvsModifications"})
        VariantStream::allowUserType(name);
}
