#pragma once

// Shared by the preferences tests: a stand-in for the running program that
// records what it is asked to redo (and what the store held at that moment),
// and the dialog shown on screen over the loopback Art-Net interface.
#include "core/installable.h"
#include "core/settingskeys.h"
#include "dmx/artnetinterfaceregistry.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/loopbackartnet.h"
#include "ui/preferences/preferencesdialog.h"
#include "ui/preferences/preferencesservices.h"

#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <memory>

class RecordingServices : public PreferencesServices
{
public:
    RecordingServices() { CFInstallable<PreferencesServices>::install(this); }
    ~RecordingServices() override { CFInstallable<PreferencesServices>::install(nullptr); }

    bool linearFiltering() const override { return linear; }
    void setLinearFiltering(bool on) override
    {
        linear = on;
        calls << QStringLiteral("linear");
    }
    LedRoutingTable *ledRoutingTable() const override { return table; }
    // Each re-apply notes the stored value of one key it depends on, so that
    // a test sees whether it ran after the key was written.
    void loadOscAndMidiSettings() override { note(QStringLiteral("osc"), SettingsKeys::OscPort.name); }
    void configureDmxInput() override { note(QStringLiteral("dmxin"), SettingsKeys::DmxInDevice.name); }
    void configureLedRouting() override { note(QStringLiteral("ledrouting"), SettingsKeys::DmxOutDevice.name); }
    void configureHid() override { note(QStringLiteral("hid"), SettingsKeys::DisableHID.name); }
    void setMakeyMakeyForwarding(bool on) override { calls << QStringLiteral("makey %1").arg(on); }

    bool linear = true;
    LedRoutingTable *table = nullptr;
    QStringList calls;
    QVariantMap seen;

private:
    void note(const QString &call, const char *key)
    {
        calls << call;
        seen.insert(call, QSettings().value(QLatin1String(key)));
    }
};

// The dialog on screen with an empty store (unless the test stored keys
// first) and the loopback interface as the machine's only one.
struct ShownDialog
{
    ShownDialog()
    {
        listOnlyLoopbackArtNet();
        ArtNetInterfaceRegistry::instance()->refreshInterfaces();
        dialog = std::make_unique<PreferencesDialog>();
        dialog->move(60, 60);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            qWarning("the preferences dialog was not shown");
    }
    void ok() { QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton); }
    void cancel() { QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Cancel), Qt::LeftButton); }
    // Closing as the main window does after exec: the dialog goes.
    void close() { dialog.reset(); }
    void chooseDmxOutput(const QString &text)
    {
        const int row = dialog->dmxOutDevComboBox->findText(text);
        QVERIFY2(row >= 0, qPrintable(text));
        dialog->tabWidget->setCurrentWidget(dialog->dmxout_tab);
        dialog->dmxOutDevComboBox->setCurrentIndex(row);
    }

    std::unique_ptr<PreferencesDialog> dialog;
};

// A check box clicked on its indicator, as the user does.
inline void clickBox(QAbstractButton *box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}
