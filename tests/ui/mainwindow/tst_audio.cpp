// The input preview's audio switch: enabled, it turns the sound of the media
// edited in the input preview on and off and keeps the choice in the settings;
// and the master panel's audio input level reaches the program object.
#include "core/applicationservices.h"
#include "core/installable.h"
#include "document/document.h"
#include "editor/graphicssceneuv.h"
#include "media/library/visualdisplayer.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QSettings>
#include <QtWidgets/QAction>

namespace {

// Matches on the displayed text, so a reworded or translated entry yields nullptr; the caller
// verifies the result before using it.
QAction *audioSwitch(const MainWindow &window)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == QStringLiteral("Enable audio in Input Preview"))
            return action;
    return nullptr;
}

// Keeps the reported levels in order of arrival, so a test can catch a repeated report as well as
// a wrong value.
class LevelRecorder : public ApplicationServices
{
public:
    QSet<QString> mediaExtensions() const override { return {}; }
    void beforeSceneRendering() override {}
    void onPresetRequest(QObject *, std::function<void()>) override {}
    void onAudioInputLevelChanged(double level) override { levels.append(level); }
    QList<double> levels;
};

} // namespace

class TestAudioSwitch : public QObject
{
    Q_OBJECT

private slots:
    // With both start values run, one of them must differ from the built-in default, so ignoring
    // the setting cannot pass.
    void switchTogglesPreviewSound_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored off") << false;
        QTest::newRow("stored on") << true;
    }

    void switchTogglesPreviewSound()
    {
        QFETCH(bool, stored);
        {
            QSettings settings;
            // Has to be stored before the window is constructed, since the first checks expect it
            // to be applied already.
            settings.setValue(QStringLiteral("enableAudioInUv"), stored);
        }
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction *action = audioSwitch(window);
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        // Applied at start.
        QCOMPARE(action->isChecked(), stored);
        QCOMPARE(window.uvScene()->editedVisualDisplayer()->isAudioEnabled(), stored);

        // Flips the checkable action as a click would: from stored false, the action, the
        // displayer and the setting must all read true.
        action->trigger();
        QCOMPARE(action->isChecked(), !stored);
        QCOMPARE(window.uvScene()->editedVisualDisplayer()->isAudioEnabled(), !stored);
        QCOMPARE(QSettings().value(QStringLiteral("enableAudioInUv")).toBool(), !stored);
        TestArtifacts::saveScreen(QStringLiteral("audio-switch-%1").arg(stored ? "on" : "off"));

        // Now the other direction: the setter is called directly, and the action and the setting
        // must follow it back.
        window.setEnableAudioInUv(stored);
        QCOMPARE(action->isChecked(), stored);
        QCOMPARE(QSettings().value(QStringLiteral("enableAudioInUv")).toBool(), stored);
    }

    void levelReachesTheProgram()
    {
        LevelRecorder recorder;
        // Installed ahead of the window, so a level reported during construction would also land
        // in the list and fail the comparison.
        CFInstallable<ApplicationServices>::install(&recorder);
        {
            MainWindow window;
            window.document()->setAudioInputLevel(0.37);
            QCOMPARE(recorder.levels, QList<double>{0.37});
        }
        CFInstallable<ApplicationServices>::install(nullptr);
    }
};

KORVALITE_TEST_MAIN(TestAudioSwitch)
#include "tst_audio.moc"
