#pragma once

#include <QtCore/QMap>
#include <QtCore/QMetaType>

// Channel index to level, as fixtures store their per-channel values.
typedef QMap<int, float> IndexFloatMap;
Q_DECLARE_METATYPE(IndexFloatMap)

// Index to index, as presets store their relations of 3D surfaces to outputs.
typedef QMap<int, int> IndexIndexMap;
Q_DECLARE_METATYPE(IndexIndexMap)
