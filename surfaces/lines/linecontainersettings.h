#pragma once

#include <QtCore/QVariant>
#include <QtCore/QVector>

// How a line container draws its lines and runs its three animation slots.
// A plain value: the container holds one, the inspector builds and copies
// them, the undo commands keep the old and the new one. Every slot list holds
// exactly three entries, slot 0, 1, 2, whatever the number of lines.
class LineContainerSettings
{
public:
    // Textured and blur come from the last values the user chose (user
    // settings "lineTextured" and "lineBlur"); the slots start disabled.
    LineContainerSettings();

    bool operator==(const LineContainerSettings &other) const;
    bool operator!=(const LineContainerSettings &other) const { return !(*this == other); }

    QVariantMap toVariantMap() const;
    // Every key is read with QVariantMap::value, so a missing one reads as
    // false or 0, not as the default. A negative speed means a reversed slot.
    // Never fails.
    bool fromVariantMap(const QVariantMap &map);

    // Whether every field lies in the range its control edits: types 0 to 12,
    // blur, speed and offset 0 to 1, repeat counts 0 (a missing key) to 20.
    // Project files are read as they are; a pasted payload outside these
    // ranges is refused like a damaged one, since a speed of 1e30 or two
    // billion repeats would only stall the drawing.
    bool isWithinEditingRanges() const;

    // The lines show the input visual through their texture coordinates.
    bool textured = false;
    // Share of each half-width over which the edge fades out; 0 is a hard edge.
    float blur = 0.25f;
    // Per slot: the animation index (0 is none), see LineAnimation::create.
    QVector<int> animType;
    // Per slot: the clock moves by 4 x speed^3 x repeat count per second.
    QVector<float> speed;
    QVector<bool> reverse;
    // Per slot: phase added to the clock.
    QVector<float> offset;
    // Per slot: one run along the whole path (true) or one per line (false).
    QVector<bool> chained;
    // Per slot: how often the pattern repeats along the path or line.
    QVector<int> subdivisions;
};
