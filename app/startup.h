#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

// Pieces of the start-up in main that are worth testing on their own.
namespace Startup {

// The build number in a build text: the part before the first ":", of that the
// part before the first "M", as a decimal integer ("5321:5400" and "5321M" both
// give 5321); 0 when that part is not a number.
int buildNumber(const QString &buildText);

// The plug-in folder of a relocated bundle beside the program
// (<program dir>/../PlugIns) when it holds platform plug-ins Qt would need;
// empty otherwise, which is the normal case: Qt finds its own plug-ins.
QString bundlePluginFolder(const QString &programPath);

// The arguments handed to the application object: the received ones, then, when
// a plug-in folder is given, "-platformpluginpath" and the folder in the local
// 8-bit encoding. Each text is held in storage of its own size, so a folder of
// any length arrives whole. The object must outlive the application object,
// which keeps references to the count and the vector.
class ExtendedArguments
{
public:
    ExtendedArguments(int argc, char **argv, const QString &pluginFolder);
    ExtendedArguments(const ExtendedArguments &) = delete;
    ExtendedArguments &operator=(const ExtendedArguments &) = delete;

    int &count() { return m_count; }
    // Null-terminated, like the vector main receives.
    char **vector() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_texts;
    std::vector<char *> m_pointers;
    int m_count = 0;
};

} // namespace Startup
