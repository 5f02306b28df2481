#pragma once

#include "core/indexmaps.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtCore/QVector>

class MediaModel;
class QDebug;
class Surface;
class SurfaceGroup;

// One recallable state of the project's surfaces: deep copies of every
// surface, their grouping, the named selection groups, the stored attribute
// values of the visuals, the links of 3D surfaces to outputs and the visual
// being edited. A plain value: copies clone every surface, so two presets
// never share one. Main thread only.
class Preset
{
public:
    Preset() = default;
    Preset(const Preset &other);
    Preset &operator=(const Preset &other);
    // Takes the other's surfaces without cloning them; the other is left
    // without surfaces.
    Preset(Preset &&other) noexcept;
    Preset &operator=(Preset &&other) noexcept;
    ~Preset();

    // Replaces the owned surfaces by clones of the given ones, in order.
    void setSurfaces(const QVector<Surface *> &surfaces);
    // As above, and rebuilds surfacesRelations from the child-to-group map:
    // position of the child -> position of its group, -1 when the group is
    // not among the surfaces.
    void setSurfaces(const QList<Surface *> &surfaces, const QMap<Surface *, SurfaceGroup *> &relations);
    // Takes the given surfaces themselves, without cloning.
    void adoptSurfaces(const QVector<Surface *> &surfaces);
    void adoptSurfaces(const QVector<Surface *> &surfaces, const QMap<Surface *, Surface *> &relations);
    // Deletes the surface at that position; the relations and output links
    // follow the positions after it, and the members of a removed group go to
    // the top level. Nothing for a position outside the list.
    void removeSurfaceAt(int position);
    // The group position of a surface position, -1 when it has none.
    int parentIndex(int index) const;
    int parentOf(int position) const { return parentIndex(position); }

    void setSelectionGroups(const QMap<QString, QStringList> &groups) { selectionGroups = groups; }
    void setMediasPropValues(const QMap<int, QVariantMap> &values) { mediasPropValues = values; }
    void setSurface3DOutputRelations(const IndexIndexMap &relations) { surface3DoutputRelations = relations; }

    QVariantMap toVariantMap() const;
    // Reads the stored form, resolving visual ids against the media model.
    // Meant for a fresh preset; always true.
    bool fromVariantMap(const QVariantMap &map, MediaModel *media);

    QString name;
    // The edited visual when the preset was captured; -1 for none.
    int visualId = -1;
    // Owned, in document row order.
    QVector<Surface *> surfaces;
    // Child position -> group position in surfaces.
    QMap<int, int> surfacesRelations;
    // Group name -> member surface names.
    QMap<QString, QStringList> selectionGroups;
    // Visual id -> its stored attribute values.
    QMap<int, QVariantMap> mediasPropValues;
    // 3D surface position -> output row; -1 when the output was not found.
    IndexIndexMap surface3DoutputRelations;

private:
    void deleteSurfaces();
    void copyFrom(const Preset &other);
};

QDebug operator<<(QDebug debug, const Preset &preset);
