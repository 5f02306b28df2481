/*
 * Keeps a set of surfaces together with their grouping, selection groups, media property values
 * and output links, and converts the whole to and from a variant map. The preset owns the surfaces
 * in its vector: they are cloned or adopted on the way in and deleted when replaced or when the
 * preset goes. Grouping and output links refer to surfaces by position in that vector, not by
 * pointer. Code that removes or leaves out a surface therefore has to renumber both maps, as
 * removeSurfaceAt and fromVariantMap do.
 */
#include "control/controllers/preset.h"

#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/surface.h"
#include "surfaces/surfacegroup.h"

#include <QtCore/QDebug>

#include <utility>

Preset::Preset(const Preset &other)
{
    copyFrom(other);
}

Preset &Preset::operator=(const Preset &other)
{
    // Without this test a self-assignment would delete the surfaces in setSurfaces before cloning
    // them.
    if (this != &other)
        copyFrom(other);
    return *this;
}

// Delegates to the move assignment; the surfaces vector is still empty here, so the deletion there
// finds nothing.
Preset::Preset(Preset &&other) noexcept
{
    *this = std::move(other);
}

Preset &Preset::operator=(Preset &&other) noexcept
{
    if (this == &other)
        return *this;
    // The surfaces held so far must go before the vector is overwritten, since nothing else would
    // delete them.
    deleteSurfaces();
    name = std::move(other.name);
    visualId = other.visualId;
    surfaces = std::move(other.surfaces);
    // Leaves the source without surfaces, so that its destructor cannot delete those that now
    // belong to this preset.
    other.surfaces.clear();
    surfacesRelations = std::move(other.surfacesRelations);
    selectionGroups = std::move(other.selectionGroups);
    mediasPropValues = std::move(other.mediasPropValues);
    surface3DoutputRelations = std::move(other.surface3DoutputRelations);
    return *this;
}

Preset::~Preset()
{
    deleteSurfaces();
}

void Preset::copyFrom(const Preset &other)
{
    name = other.name;
    visualId = other.visualId;
    selectionGroups = other.selectionGroups;
    mediasPropValues = other.mediasPropValues;
    // Clones the surfaces in the same order, so the position-based maps of the other preset can be
    // copied unchanged.
    setSurfaces(other.surfaces);
    surfacesRelations = other.surfacesRelations;
    surface3DoutputRelations = other.surface3DoutputRelations;
}

void Preset::deleteSurfaces()
{
    qDeleteAll(surfaces);
    // Clearing right after the deletion keeps the vector from holding dangling pointers, and makes
    // a second call harmless.
    surfaces.clear();
}

// Stores clones, so the caller keeps ownership of what it passed; the pointers must not be null.
// The relations are left to the caller, as in copyFrom.
void Preset::setSurfaces(const QVector<Surface *> &given)
{
    deleteSurfaces();
    surfaces.reserve(given.size());
    for (const Surface *surface : given)
        surfaces.append(surface->clone());
}

void Preset::setSurfaces(const QList<Surface *> &given, const QMap<Surface *, SurfaceGroup *> &relations)
{
    setSurfaces(given.toVector());
    surfacesRelations.clear();
    // The relations are keyed by the caller's pointers, so they are looked up in the given list
    // and not among the clones, which sit at the same positions. With {A, G, B} and B in group G,
    // the entry stored is 2 to 1. A group that is not in the list gives -1, which parentIndex also
    // returns for a surface without an entry.
    for (int i = 0; i < given.size(); ++i) {
        const auto found = relations.constFind(given.at(i));
        if (found != relations.constEnd())
            surfacesRelations.insert(i, given.indexOf(found.value()));
    }
}

// Takes the pointers over without cloning: from here on the preset deletes them, and the caller
// must not.
void Preset::adoptSurfaces(const QVector<Surface *> &given)
{
    deleteSurfaces();
    surfaces = given;
}

void Preset::adoptSurfaces(const QVector<Surface *> &given, const QMap<Surface *, Surface *> &relations)
{
    adoptSurfaces(given);
    surfacesRelations.clear();
    for (int i = 0; i < given.size(); ++i) {
        const auto found = relations.constFind(given.at(i));
        if (found != relations.constEnd())
            surfacesRelations.insert(i, given.indexOf(found.value()));
    }
}

int Preset::parentIndex(int index) const
{
    return surfacesRelations.value(index, -1);
}

QVariantMap Preset::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("visualId"), visualId);
    QVariantList surfaceMaps;
    QVariantList relations;
    // Relations are written as a list parallel to the surfaces, with -1 for the top level. Three
    // surfaces with the last one inside the second give [-1, -1, 1].
    for (int i = 0; i < surfaces.size(); ++i) {
        surfaceMaps.append(surfaces.at(i)->toVariantMap());
        relations.append(parentIndex(i));
    }
    map.insert(QStringLiteral("surfaces"), surfaceMaps);
    map.insert(QStringLiteral("surfacesRelations"), relations);
    QVariantMap groups;
    for (auto it = selectionGroups.constBegin(); it != selectionGroups.constEnd(); ++it) {
        QVariantList members;
        for (const QString &member : it.value())
            members.append(member);
        groups.insert(it.key(), members);
    }
    map.insert(QStringLiteral("selectionGroups"), groups);
    QVariantMap values;
    // The keys of a QVariantMap are strings, so the integer ids are written in decimal;
    // fromVariantMap turns them back with toInt.
    for (auto it = mediasPropValues.constBegin(); it != mediasPropValues.constEnd(); ++it)
        values.insert(QString::number(it.key(), 10), it.value());
    map.insert(QStringLiteral("mediasPropValues"), values);
    map.insert(QStringLiteral("surface3DoutputRelations"), QVariant::fromValue(surface3DoutputRelations));
    return map;
}

// Rebuilds the surfaces first, then corrects their visuals, and finally translates the stored
// positions. Without a media model both visual steps are skipped and the stored ids stay.
bool Preset::fromVariantMap(const QVariantMap &map, MediaModel *media)
{
    name = map.value(QStringLiteral("name")).toString();
    visualId = map.value(QStringLiteral("visualId"), -1).toInt();
    // A stored surface the factory cannot build is left out; the relations and
    // output links count stored positions, so they are carried over to the
    // positions of the surfaces kept (savedToKept: -1 for one left out).
    QVector<Surface *> created;
    QVector<int> savedToKept;
    // Surfaces are created one at a time so that a failure can be tied to its stored position. If
    // the second of three fails, savedToKept becomes {0, -1, 1}.
    for (const QVariant &stored : map.value(QStringLiteral("surfaces")).toList()) {
        const QList<Surface *> one = Surface::create(QVariantList{stored});
        savedToKept.append(one.isEmpty() ? -1 : created.size());
        for (Surface *surface : one)
            created.append(surface);
    }
    auto keptPosition = [&savedToKept](int saved) { return saved >= 0 && saved < savedToKept.size() ? savedToKept.at(saved) : -1; };

    // Presets of older projects named their visual instead of giving its id.
    if (map.contains(QStringLiteral("mediaType")) && media) {
        const QString mediaName = map.value(QStringLiteral("mediaName")).toString();
        if (!mediaName.isEmpty()) {
            if (KVVisual *visual = media->visualByName(mediaName)) {
                visualId = visual->id();
                for (Surface *surface : created)
                    surface->setVisualId(visualId);
            }
        }
    }

    // A surface whose visual is gone shows the default test card.
    if (media) {
        KVVisual *fallback = media->visualByUrl(QStringLiteral(":4x4.png"));
        for (Surface *surface : created) {
            if (!media->visualById(surface->visualId(), false) && fallback)
                surface->setVisualId(fallback->id());
        }
    }

    QMap<int, int> relations;
    const QVariantList storedRelations = map.value(QStringLiteral("surfacesRelations")).toList();
    // Both ends of a relation are translated. With savedToKept {0, -1, 1} and stored relations
    // [-1, -1, 0], the third surface yields child 1 and parent 0, kept if surface 0 is a group.
    for (int i = 0; i < storedRelations.size(); ++i) {
        const int child = keptPosition(i);
        const int parent = keptPosition(storedRelations.at(i).toInt());
        // A parent left out, out of range, the surface itself or no group: the
        // surface stays at the top level.
        if (child >= 0 && parent >= 0 && parent != child && dynamic_cast<SurfaceGroup *>(created.at(parent)))
            relations.insert(child, parent);
    }
    adoptSurfaces(created);
    surfacesRelations = relations;

    const QVariantMap groups = map.value(QStringLiteral("selectionGroups")).toMap();
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        QStringList &members = selectionGroups[it.key()];
        for (const QVariant &member : it.value().toList())
            members.append(member.toString());
    }

    if (map.contains(QStringLiteral("mediasPropValues"))) {
        const QVariantMap values = map.value(QStringLiteral("mediasPropValues")).toMap();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            mediasPropValues.insert(it.key().toInt(), it.value().toMap());
    }
    if (map.contains(QStringLiteral("surface3DoutputRelations"))) {
        const IndexIndexMap stored = map.value(QStringLiteral("surface3DoutputRelations")).value<IndexIndexMap>();
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            // The key is a surface position and gets translated; the value is carried over as
            // stored. Links of surfaces left out are dropped.
            const int position = keptPosition(it.key());
            if (position >= 0)
                surface3DoutputRelations.insert(position, it.value());
        }
    }
    return true;
}

// Removes and deletes one surface and closes the gap in both position maps; a position out of
// range changes nothing.
void Preset::removeSurfaceAt(int position)
{
    if (position < 0 || position >= surfaces.size())
        return;
    Surface *removed = surfaces.takeAt(position);
    // Positions behind the removed one move down by one. Removing position 1 from the relations {2
    // to 0, 3 to 1} leaves {1 to 0}: the first entry is renumbered, the second loses its group.
    auto shifted = [position](int p) { return p > position ? p - 1 : p; };
    QMap<int, int> relations;
    for (auto it = surfacesRelations.constBegin(); it != surfacesRelations.constEnd(); ++it) {
        // Members of a removed group go to the top level.
        if (it.key() != position && it.value() != position)
            relations.insert(shifted(it.key()), shifted(it.value()));
    }
    surfacesRelations = relations;
    IndexIndexMap outputs;
    for (auto it = surface3DoutputRelations.constBegin(); it != surface3DoutputRelations.constEnd(); ++it) {
        // Just the key is a surface position here, so the value is neither compared nor shifted.
        if (it.key() != position)
            outputs.insert(shifted(it.key()), it.value());
    }
    surface3DoutputRelations = outputs;
    delete removed;
}

QDebug operator<<(QDebug debug, const Preset &preset)
{
    // Restores the stream's spacing when the function returns, so nospace() does not affect what
    // the caller prints next.
    QDebugStateSaver saver(debug);
    debug.nospace() << "Preset(" << preset.name << "," << preset.visualId << ")";
    for (const Surface *surface : preset.surfaces)
        debug << "," << surface->name();
    debug << ")";
    return debug;
}
