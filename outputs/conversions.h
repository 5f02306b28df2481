#pragma once

class QString;
class QUrl;

// Small bridges between the program and the desktop it runs on, used by the
// drop handlers, the media panel and the crash-log mail.

// The program's name as the desktop shows it (the display name when one is
// set, else the application name).
QString applicationLocalizedName();

// Opens the folder holding the file (or the folder itself) in the desktop's
// file manager. False when the path does not exist or no file manager took it.
bool revealInFinder(const QString &path);

// A dropped URL as a plain local-file URL: unchanged when its file or folder
// exists; a local-file URL that names nothing is returned in its plain form
// (for the caller to find missing); any other URL gives an empty QUrl.
QUrl resolveDroppedFileUrl(const QUrl &url);
