/*
 * Prepares values for program start: a build number, a plugin folder and an argument list. An
 * empty result from bundlePluginFolder() leaves the argument list as it was.
 */
#include "app/startup.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

// Keeps what precedes the first colon, then the first M: "12:15M" gives 12, "15M" gives 15. Text
// that is no valid int gives 0.
int Startup::buildNumber(const QString &buildText)
{
    const QString beforeColon = buildText.section(QLatin1Char(':'), 0, 0);
    const QString beforeMark = beforeColon.section(QLatin1Char('M'), 0, 0);
    bool ok = false;
    const int number = beforeMark.toInt(&ok, 10);
    return ok ? number : 0;
}

QString Startup::bundlePluginFolder(const QString &programPath)
{
    QDir folder = QFileInfo(programPath).dir();
    if (!folder.cdUp() || !folder.cd(QStringLiteral("PlugIns")))
        return QString();
    if (!QFileInfo(folder.filePath(QStringLiteral("platforms"))).isDir())
        return QString();
    return folder.absolutePath();
}

Startup::ExtendedArguments::ExtendedArguments(int argc, char **argv, const QString &pluginFolder)
{
    m_texts.reserve(size_t(argc) + 2);
    for (int i = 0; i < argc; ++i)
        m_texts.emplace_back(argv[i]);
    if (!pluginFolder.isEmpty()) {
        m_texts.emplace_back("-platformpluginpath");
        m_texts.push_back(pluginFolder.toLocal8Bit());
    }
    // The texts are not touched again, so their data stays where it is.
    for (QByteArray &text : m_texts)
        m_pointers.push_back(text.data());
    // Ends the array as argv does; m_count leaves this null out.
    m_pointers.push_back(nullptr);
    m_count = int(m_texts.size());
}
