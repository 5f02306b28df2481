#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>

#include <string>

// The check a file command reached from a control (an OSC message, a MIDI
// mapping, a script) runs before it touches the disk. Any sender on the OSC
// port can drive /application/file/open, saveAs, import3dObject and the media
// commands, so the text it sends is only a wish:
// - "~/" at the start stands for the home folder; nothing else is expanded;
// - only absolute local paths: no URL, no relative path;
// - open wants an existing project file (".kor");
// - save-as wants a new ".kor" name in an existing folder: it never replaces
//   a file, nor follows a symbolic link, dangling or not;
// - an import wants an existing local file whose suffix the program reads.
// A refusal logs the node path and the text as sent, and answers an empty path.
namespace RemoteFilePath {

enum class Use {
    OpenProject,
    SaveProjectAs,
    Import
};

// The local path to act on, or empty when refused. acceptedSuffixes (lower
// case, without the dot) is for Import only: the kinds of file the command
// reads (the application's media extensions, "obj" and "3ds" for 3D objects).
QString check(Use use, const std::string &nodePath, const std::string &text,
    const QSet<QString> &acceptedSuffixes = QSet<QString>());

// Whether the file begins as a saved project does.
bool isProjectFile(const QString &path);

} // namespace RemoteFilePath
