#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

// The lower-case file suffixes the program accepts as media. The application
// object hands out copies of these sets; the views that take dropped files
// read them here, below the application's floor.
namespace MediaSuffixes {

QSet<QString> images();
// "gif" plays as a movie, not as a still image.
QSet<QString> movies();
QSet<QString> quartzCompositions();
// A file's suffix as the sets hold it: lower case, "X.MOV" gives "mov".
QString of(const QString &fileName);

} // namespace MediaSuffixes
