/*
 * Builds each suffix set anew on every call and extracts suffixes in the form the sets use.
 */
#include "media/mediasuffixes.h"

#include <QtCore/QFileInfo>

namespace MediaSuffixes {

namespace {

QSet<QString> setOf(std::initializer_list<const char *> suffixes)
{
    QSet<QString> set;
    for (const char *suffix : suffixes)
        set.insert(QLatin1String(suffix));
    return set;
}

} // namespace

QSet<QString> images()
{
    return setOf({"jpg", "jpeg", "bmp", "png", "psd", "exr", "raw", "tiff", "tif", "sgi", "ico", "tga", "webp"});
}

QSet<QString> movies()
{
    return setOf({"mov", "mpeg", "mpg", "mp4", "m4v", "mkv", "avi", "wmv", "asf", "gif", "mts", "m2ts", "vob", "ts",
        "h264", "flv"});
}

QSet<QString> quartzCompositions()
{
    return setOf({"qtz"});
}

QString of(const QString &fileName)
{
    // Only the part after the last dot counts: "a.tar.gz" gives "gz". A name without a dot gives
    // an empty string, which no set holds.
    return QFileInfo(fileName).suffix().toLower();
}

} // namespace MediaSuffixes
