/*
 * Builds a picture's path from an environment variable and writes the primary screen there; with
 * no folder set, it still runs the pending events but grabs nothing.
 */
#include "tests/support/screenshots.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>

namespace TestArtifacts {

QString picturePath(const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return QString();
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

void saveScreen(const QString &name)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QString path = picturePath(name);
    if (path.isEmpty())
        return;
    QScreen *screen = QGuiApplication::primaryScreen();
    const bool saved = screen && screen->grabWindow(0).save(path);
    // A missing screen counts as not saved. Unlike the QVERIFY macro, this direct call records the
    // failure without returning from the calling test function.
    QTest::qVerify(saved, "saveScreen", qPrintable(QStringLiteral("the screen picture ") + path + " was not written"),
        __FILE__, __LINE__);
}

} // namespace TestArtifacts
