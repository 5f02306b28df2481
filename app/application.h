#pragma once

#include "core/namedobject.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QApplication>

class QDateTime;
class QTimer;
class Splash;
namespace CrashLog {
class MailHandOver;
}

// The program's QApplication; main constructs the one instance on its stack.
// Its constructor sets the look (additional resources, style sheet, font), fixes
// the file extensions that count as media and starts the services; the rest of
// the program reaches it through Application::instance(). Lives on the main
// thread.
class Application : public QApplication, public CFNamedObject
{
    Q_OBJECT
    Q_PROPERTY(bool linear READ linear WRITE setLinear)
    Q_PROPERTY(bool anisotropic READ anisotropic WRITE setAnisotropic)
    Q_PROPERTY(bool debugOctree READ debugOctree WRITE setDebugOctree)

public:
    // argc is taken by reference and, like argv, must outlive the object.
    Application(int &argc, char **argv);
    Application(int &argc, char **argv, int flags);
    ~Application() override;

    // The running application object, null when there is none or it is of
    // another class.
    static Application *instance();

    // CFNamedObject: the object name in UTF-8.
    std::string name() const override;

    // Marks a close request sent to the application itself before handing the
    // event on; output windows refuse to close until then.
    bool notify(QObject *receiver, QEvent *event) override;
    bool isQuitting() const { return m_quitting; }

    // The folder of the additional resources, the style sheet and the
    // translations: <program dir>/../share/korvalite.
    static QString resourcesFolder();

    // ---- Media file extensions, lower case; a file counts by its lower-cased
    // suffix (mediaSuffix), so "X.GIF" is a movie.
    QSet<QString> imageExtensions() const { return m_imageExtensions; }
    QSet<QString> movieExtensions() const { return m_movieExtensions; }
    QSet<QString> quartzExtensions() const { return m_quartzExtensions; }
    static QString mediaSuffix(const QString &fileName);

    // The path with "@2x" appended when the primary screen has a device pixel
    // ratio of at least 2 and such a file exists; otherwise the path.
    static QString highResolutionImagePath(const QString &path);

    // ---- Texture filtering, read at start-up and written back at exit.
    void loadTextureFilteringSettings();
    void saveTextureFilteringSettings() const;
    bool linear() const { return m_linear; }
    void setLinear(bool on) { m_linear = on; }
    bool anisotropic() const { return m_anisotropic; }
    void setAnisotropic(bool on) { m_anisotropic = on; }
    bool mipmap() const { return m_mipmap; }
    bool debugOctree() const { return m_debugOctree; }
    void setDebugOctree(bool on) { m_debugOctree = on; }

    // ---- Crash reports of the previous run (see crashlog.h).
    void checkCrashLogAtStartup();
    QString latestLogFilePath(const QDateTime &from, const QDateTime &to) const;
    // The hand-over to a mail program, under way (see CrashLog::MailHandOver).
    CrashLog::MailHandOver *sendCrashLogMail(const QString &subject, const QString &content, const QStringList &attachments);

    // The splash while it exists (the About action shows it again).
    Splash *splash() const;

Q_SIGNALS:
    void artNetTransmitterChanged();
    void changePresetIfNeeded();

public Q_SLOTS:
    void showSplashScreen();
    void closeSplashScreen();
    // Run by the keep-awake timer: reports user activity so that the screen
    // saver and idle sleep stay away while the program runs.
    void onPreventScreenSaverOrSleepTime();

private:
    void construct();
    void loadAdditionalResources();
    void loadStyleSheet();
    void fillMediaExtensions();
    void loadServices();
    void installCameraServices();

    QPointer<Splash> m_splash;
    bool m_anisotropic = true;
    bool m_mipmap = true;
    bool m_linear = true;
    bool m_quitting = false;
    bool m_debugOctree = false;
    QSet<QString> m_imageExtensions;
    QSet<QString> m_movieExtensions;
    QSet<QString> m_quartzExtensions;
    QTimer *m_keepAwakeTimer = nullptr;   // child of this
    bool m_keepAwakeToolMissingReported = false;
};
