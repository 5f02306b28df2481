#pragma once

#include <QtCore/QMap>
#include <QtCore/QMetaType>

// Channel index to level, as fixtures store their per-channel values.
typedef QMap<int, float> IndexFloatMap;
Q_DECLARE_METATYPE(IndexFloatMap)

// Index to index, as presets store their relations of 3D surfaces to outputs.
typedef QMap<int, int> IndexIndexMap;
Q_DECLARE_METATYPE(IndexIndexMap)

// Registers the metatypes and stream operators of every value type that travels
// inside a QVariant into a file. Called once by main and by every test before
// anything is read or written.
void registerStreamTypes();
