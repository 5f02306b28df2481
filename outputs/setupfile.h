#pragma once

#include <QtCore/QVariantMap>

class QIODevice;

// The output set-up file (".koros"): nothing but the set-up map of the output
// model ("outputs", "backgrounds", "masks") in a big-endian data stream. The
// stream version is fixed, so that files do not change with the Qt library
// the program runs on. There is no magic and no file version; what makes a
// file a set-up is that it holds exactly such a map.
namespace OutputSetupFile {

// The keys of the set-up map: the list of output maps, and the lists of the
// background and mask pictures.
inline constexpr char OutputsKey[] = "outputs";
inline constexpr char BackgroundsKey[] = "backgrounds";
inline constexpr char MasksKey[] = "masks";

// Qt 5.4's stream format, the one the files have always had.
extern const int StreamVersion;

// Writes the map; false when the device reports an error.
bool write(QIODevice *device, const QVariantMap &setup);

// Reads a set-up map through the guarded variant reader: a damaged or foreign
// file (a broken stream, or a map without a list of output maps under
// "outputs") gives false and leaves *setup untouched. The device must be
// seekable.
bool read(QIODevice *device, QVariantMap *setup);

// Whether the map has the shape of a set-up: "outputs" holds a list of maps,
// and "backgrounds" and "masks", when present, hold lists.
bool isSetupMap(const QVariantMap &map);

} // namespace OutputSetupFile
