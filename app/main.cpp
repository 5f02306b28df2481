#include "app/streamtypes.h"
#include "core/log.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

int main(int argc, char **argv)
{
    registerStreamTypes();
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1 (%2)").arg(QStringLiteral("2.0.1"), QStringLiteral("5321")));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication application(argc, argv);
    // Log lines carry their own level prefix; the console shows them as they are.
    qSetMessagePattern(QStringLiteral("%{message}"));
    qLogMsg() << "Starting" << QCoreApplication::applicationName() << QCoreApplication::applicationVersion();

    QMainWindow window;
    window.setWindowTitle(QCoreApplication::applicationName());
    window.resize(1280, 800);
    window.show();
    qLogMsg() << "Main window shown";

    const int result = application.exec();
    qLogMsg() << "Event loop returned" << result;
    return result;
}
