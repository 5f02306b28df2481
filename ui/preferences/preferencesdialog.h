#pragma once

#include "core/observers.h"
#include "ui_preferencesdialog.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QDialog>

class ArtNetInterface;
class ArtNetInterfaceRegistry;
class ControlDevice;

// The program-wide settings: MIDI devices, OSC ports and feedback address,
// DMX input (with the Art-Net input interface and universe) and the DMX
// fixture, DMX output (with the Art-Net output interface, its unicast routing
// table and the LED routing), media and start-up switches. Every control is
// read from the settings store when the dialog is built; OK (applyChanges)
// writes them all, has the program redo what it can at once and accepts.
// Cancel writes nothing but the open tab, which every closing remembers.
//
// While "Use Unicast" shows an interface's routing table the dialog holds one
// acquisition of that interface and updates it every 500 ms, so that nodes
// answering the polls fill the table. Main thread only.
class PreferencesDialog : public QDialog,
                          public CFContainerObserver<ArtNetInterfaceRegistry, ArtNetInterface>,
                          public Ui::PreferencesDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget *parent = nullptr);
    // Releases the bound interface, remembers the open tab and warns when
    // Art-Net is both the DMX input and the DMX output.
    ~PreferencesDialog() override;

    // The settings map of one LED device: "active" (started), then each of
    // its attributes by key in stored form.
    static QVariantMap ledDeviceSettingsMap(ControlDevice *device);
    // The routing table of every interface, by interface name, in stored
    // form.
    static QVariantMap artNetRoutingTablesMap();

    // The address shown in the feedback field while "Auto" is chosen.
    static const char *const DefaultFeedbackAddress;

    // The interface whose routing table the dialog shows, null when none.
    ArtNetInterface *boundArtNetInterface() const { return m_boundInterface; }
    bool holdsArtNetInterface() const { return m_boundInterface && m_acquired; }
    const QTimer &artNetTimer() const { return m_artNetTimer; }

public Q_SLOTS:
    void applyChanges();
    void showFullscreenWarning(bool on);
    void dmxInTypeChanged();
    void dmxOutTypeChanged();
    void onArtNetTimer();

protected:
    bool event(QEvent *event) override;

private:
    void onArtNetInterfacesChanged();
    void refreshArtNetInterfaces();
    bool isArtNetInputSelected() const;
    void warnIfArtNetConflict();
    void releaseArtNetInterface();
    // With the Art-Net output chosen, says under the choosers why the chosen
    // interface's sockets last failed to open, if they did; hidden otherwise.
    void showArtNetOutputProblem(bool artNet);
    void fillDmxDevices(QComboBox *chooser, int kind, bool useShowJockey);

    ArtNetInterface *m_boundInterface = nullptr;
    // Whether the acquisition of the bound interface succeeded: only a
    // successful one is released.
    bool m_acquired = false;
    // Set while the choosers are refilled: the registry's notifications
    // raised by the refill itself are not taken up again.
    bool m_refreshingInterfaces = false;
    QTimer m_artNetTimer;
};
