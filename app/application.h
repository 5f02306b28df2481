#pragma once

#include "core/applicationservices.h"
#include "core/applicationshell.h"
#include "core/controlevents.h"
#include "core/namedobject.h"
#include "core/observers.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QApplication>

#include <string>
#include <vector>

class ArtNetInDevice;
class ArtNetInterface;
class ArtNetInterfaceRegistry;
class CFValue;
class ControlDevice;
class ControlDeviceRegistry;
class DMXTransmitter;
class FixtureDefinitionsLibrary;
class LedRoutingTable;
class MainWindow;
class QDateTime;
class QSettings;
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
class Application : public QApplication,
                    public CFContainerObserver<ControlDeviceRegistry, ControlDevice>,
                    public CFContainerObserver<ArtNetInterfaceRegistry, ArtNetInterface>,
                    public CFNamedObject,
                    public CFUrlEventObserver<ControlDevice>,
                    public ApplicationServices,
                    public ApplicationShell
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
    // ApplicationServices: the three sets together.
    QSet<QString> mediaExtensions() const override;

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
    QString latestLogFilePath(const QDateTime &from, const QDateTime &to) const override;
    // The hand-over to a mail program, under way (see CrashLog::MailHandOver).
    CrashLog::MailHandOver *sendCrashLogMail(const QString &subject, const QString &content, const QStringList &attachments);
    // ApplicationShell: sendCrashLogMail, the hand-over left to run on its own.
    void sendLogMail(const QString &subject, const QString &content, const QStringList &attachments) override;

    // The splash while it exists (the About action shows it again).
    Splash *splash() const;

    // The one library of fixture definitions, shared by every project: made
    // and installed at construction, a child of the application.
    FixtureDefinitionsLibrary *fixtureDefinitionsLibrary() const { return m_fixtureDefinitionsLibrary; }

    // ---- Control services. Each reads the settings afresh, so start-up, the
    // preferences and devices plugged in later share them.

    // Makey Makey boards type space, tab, escape and the arrows: with
    // forwarding on those keys reach the mappings, otherwise the keyboard
    // device drops them.
    void setMakeyMakeyForwarding(bool on);
    // The ignored key names of the first keyboard device; nothing without one.
    void setKeyboardIgnoredKeys(const std::vector<std::string> &names);
    // Creates the default OSC device when there is none, applies the OSC
    // port and feedback settings (only when exactly one OSC device exists),
    // pairs the MIDI inputs with their feedback outputs and starts or stops
    // them as the user chose.
    void loadOscAndMidiSettings();
    // Applies the Art-Net input settings to "ArtNet In" and points the
    // virtual DMX input at the device named by "dmxInDevice" ("None": no
    // source), starting it when needed.
    void configureDmxInput();
    // Starts or stops the game-pad service and its pads ("disableHID").
    void configureHid();
    // Puts a device's saved attribute values back (a map of attribute key to
    // settings value); the device hears of the changed keys once.
    void restoreDeviceAttributes(ControlDevice *device, const QVariantMap &settings);
    // The registry's added-device callback: sets a new device up by its kind.
    void onControlDeviceAdded(ControlDevice &device);
    // The Art-Net routing tables of the setting "artNetRoutingTables" (interface
    // name to the list of that interface's rows): true when every current
    // interface's table was there and read whole. Every interface is tried.
    bool loadArtNetRoutingTables(const QVariantMap &tables);
    // One interface's table; false, leaving the table as it is, when the map
    // lacks the interface's name.
    bool loadArtNetRoutingTable(ArtNetInterface *interface, const QVariantMap &tables);
    // The Art-Net registry's added-interface callback: loads its saved table.
    void onArtNetInterfaceAdded(ArtNetInterface &interface);
    // Direct control: an OSC address that is the path of a mappable control
    // node drives the node without a mapping.
    void onOscUrlEvent(ControlDevice &device, const std::string &address);
    // ---- DMX output
    // Makes the LED routing table at the first call (rows from
    // "ledRoutingTable"), applies "dmxOutDevice" ("None" stops the DMX
    // output, any other text sets the transmitter up), restores the LED
    // devices' "ledDevicesSettings", then tells the window the transmitter
    // changed.
    void configureLedRouting();
    // The live LED routing table; null before the first configureLedRouting.
    LedRoutingTable *ledRoutingTable() const { return m_ledRoutingTable; }
    // An LED device's entry of "ledDevicesSettings", by its URL.
    void restoreLedDeviceSettings(ControlDevice *device, const QVariantMap &ledDevicesSettings);
    // Makes the transmitter when there is none and lets it read its settings.
    void setUpDmxTransmitter();
    // Stops the transmitter's output; the transmitter itself stays.
    void disableDmxOutput();
    // The transmitter while it has an output to send to, else null. Only
    // then is it installed as the FixtureRenderer.
    DMXTransmitter *dmxTransmitterIfActive() const override;
    // The Art-Net interface the settings name for the DMX output, when the
    // output is "ArtNet" and the interface exists; else null.
    static ArtNetInterface *selectedArtNetOutputInterface();
    // That interface sends to the nodes of its routing table only.
    static bool isArtNetOutputUnicast();

    // ApplicationServices: request follows changePresetIfNeeded.
    void onPresetRequest(QObject *context, std::function<void()> request) override;
    // ApplicationServices: callback follows artNetTransmitterChanged.
    void onArtNetTransmitterChanged(QObject *context, std::function<void()> callback) override;

Q_SIGNALS:
    void artNetTransmitterChanged();
    // Once per 5 ms control tick, after the mapped values were applied.
    void changePresetIfNeeded();
    void controlDeviceStarted(ControlDevice *device);

public Q_SLOTS:
    void showSplashScreen() override;
    void closeSplashScreen();
    // Run by the keep-awake timer: reports user activity so that the screen
    // saver and idle sleep stay away while the program runs.
    void onPreventScreenSaverOrSleepTime();
    // The 5 ms control tick: drains every device's input, steps learn mode,
    // applies the pending mapped values. Nothing before the main window exists.
    void triggerControlDevices();
    // Every 2 s: the services look for hardware plugged in since.
    void checkForNewControlDevices();
    // Called by the render tick before the views are drawn: the same as the
    // control tick without the LED controllers, the DMX output and the
    // preset request.
    void beforeSceneRendering() override;
    // Every live audio input takes level × level as its gain.
    void onAudioInputLevelChanged(double level) override;
    // After Reset to Factory defaults: nothing is written back, the build
    // number at exit included.
    void onSettingsErased() override { m_settingsErased = true; }
    // At exit: stores the number of this build, for the next start to read.
    void recordBuildAtExit() const;

private:
    void construct();
    void loadAdditionalResources();
    void loadStyleSheet();
    void createFixtureDefinitionsLibrary();
    void fillMediaExtensions();
    void loadServices();
    void installCameraServices();
    // One line for the log and scripts/run: the services started and the
    // devices they found, as they are now.
    QString startedServicesSummary() const;
    // The window whose document the control ticks feed; null before it exists.
    static MainWindow *controlledWindow();
    // Installs the transmitter as the FixtureRenderer while it is active and
    // takes it out again when it is not.
    void installFixtureRenderer();

    QPointer<Splash> m_splash;
    bool m_anisotropic = true;
    bool m_mipmap = true;
    bool m_linear = true;
    bool m_quitting = false;
    bool m_settingsErased = false;
    bool m_debugOctree = false;
    FixtureDefinitionsLibrary *m_fixtureDefinitionsLibrary = nullptr; // child of this
    QSet<QString> m_imageExtensions;
    QSet<QString> m_movieExtensions;
    QSet<QString> m_quartzExtensions;
    // Made by the first DMX output set-up, deleted by the destructor.
    DMXTransmitter *m_dmxTransmitter = nullptr;
    // "ArtNet In", made at start-up; owned by the control-device registry,
    // null when it could not be opened.
    ArtNetInDevice *m_artNetInputDevice = nullptr;

    // Made by the first configureLedRouting, before the transmitter that
    // routes through it; deleted by the destructor after the transmitter.
    LedRoutingTable *m_ledRoutingTable = nullptr;
    QTimer *m_keepAwakeTimer = nullptr;   // child of this
    QTimer *m_deviceRescanTimer = nullptr; // child of this
    QTimer *m_deviceTriggerTimer = nullptr; // child of this
    bool m_keepAwakeToolMissingReported = false;
    bool m_keepAwakeFailureReported = false;
    // The screen-saver tool started last, until it has ended and been
    // collected; 0 when none runs.
    qint64 m_keepAwakeTool = 0;
    bool m_keepAwakeToolStopped = false;   // its session was killed, not yet collected
    // Pads closed by configureHid: the family never deletes a pad, so the
    // same objects open again when the service is switched back on.
    std::vector<ControlDevice *> m_closedHidDevices;
};
