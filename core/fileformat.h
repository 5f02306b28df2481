#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QWidget;

// The path a save dialog gave, with ".suffix" added when the name the user
// typed has no suffix at all, so that the open dialog's filter of the format
// lists the file again. A name with a suffix of its own is kept as typed (the
// imports read their files by content). suffix comes without its dot:
// "korart".
QString withFormatSuffix(const QString &path, const QString &suffix);

// The path an export writes for the name typed in its save dialog: the name
// completed with the format's suffix. The dialog asked about the name as
// typed only, so a file of the completed name is replaced only when the user
// says so (asked with the dialog's title); empty when the export is not to
// happen. Main thread only: it may ask.
QString exportPathWithSuffix(QWidget *parent, const QString &title, const QString &typed, const QString &suffix);

// Whether the file begins with the 32-bit big-endian magic number of one of
// the program's own binary formats (a project, a fixture library): how an
// import knows its files whatever their names.
bool fileStartsWithMagic(const QString &path, qint32 magic);
