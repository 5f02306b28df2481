#include "outputs/matching.h"

#include "outputs/devicetree.h"
#include "outputs/output.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <memory>
#include <vector>

namespace {

const QString kTitleA = QStringLiteral(
    "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Position & Resolution) configuration");
const QString kTitleE = QStringLiteral("Find screens with identical Software (Position & Resolution) configuration");
const QString kTitleOrder = QStringLiteral("Find screens by the display number of an older file");
const QString kTitleH = QStringLiteral("Find screens with close geometric size");

// The displays, their device model and the outputs, matched on every rebuild
// as the output model does.
class Stage
{
public:
    FakeDisplays fake;

    OutputDeviceModel &model()
    {
        if (!m_model) {
            m_model = std::make_unique<OutputDeviceModel>(nullptr);
            QObject::connect(m_model.get(), &OutputDeviceModel::outputDevicesUpdated, m_model.get(),
                [this] { matchOutputsToScreens(outputs(), *m_model); });
        }
        return *m_model;
    }

    QList<Output *> outputs() const
    {
        QList<Output *> list;
        for (const auto &output : m_outputs)
            list.append(output.get());
        return list;
    }

    // An output the operator placed on a screen, remembering the screen's
    // identity, or the one a file of an earlier version holds.
    Output *placed(const QString &name, OutputScreen *screen, bool olderFile = false)
    {
        Output *output = automatic(name);
        output->setManuallySetup(true);
        output->setScreen(screen->type(), screen->geometry(),
            olderFile ? screen->olderScreenName() : screen->screenName(), screen);
        return output;
    }

    // An output the operator placed on a display that is not connected.
    Output *placedOnMissing(const QString &name, int type, const QRect &geometry, const QString &screenName)
    {
        Output *output = automatic(name);
        output->setManuallySetup(true);
        output->setScreen(type, geometry, screenName, nullptr);
        return output;
    }

    Output *automatic(const QString &name)
    {
        m_outputs.push_back(std::make_unique<Output>(name));
        return m_outputs.back().get();
    }

    // The whole screen of the n-th display.
    OutputScreen *wholeScreen(int display)
    {
        const OutputDisplay *d = model().displays().at(display);
        return d->screenAt(d->children().size() - 1);
    }

private:
    // Outputs go after the model: either order must be safe, this one is the
    // output model's.
    std::vector<std::unique_ptr<Output>> m_outputs;
    std::unique_ptr<OutputDeviceModel> m_model;
};

QStringList headings(const LogCapture &capture)
{
    QStringList result;
    // Searched, found and dump lines, and the assignments they bring.
    for (const QString &line : capture.texts())
        if (!line.startsWith(QStringLiteral("LOG:  - ")) && !line.startsWith(QStringLiteral("LOG:   - "))
            && !line.contains(QStringLiteral("ssign screen")))
            result.append(line.mid(5));
    return result;
}

QString address(const void *pointer)
{
    return QStringLiteral("0x%1").arg(quintptr(pointer), 0, 16);
}

} // namespace

class TestMatching : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A display unplugged and plugged back unchanged: first to the closest free
    // screen, then home again by the first pass.
    void replugFoundByFirstPass()
    {
        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        stage.fake.add(QRect(1920, 0, 1920, 1080), QStringLiteral("Side"));
        OutputDeviceModel &model = stage.model();
        const QString sideName = stage.wholeScreen(1)->screenName();
        Output *output = stage.placed(QStringLiteral("Projector 2"), stage.wholeScreen(1));

        const DisplayInfo side = stage.fake.displays.takeLast();
        model.updateOutputDevices();
        QCOMPARE(output->screen(), model.noneScreen());

        stage.fake.displays.append(side);
        LogCapture capture;
        model.updateOutputDevices();
        OutputScreen *home = stage.wholeScreen(1);
        QCOMPARE(output->screen(), home);
        QVERIFY(output->manuallySetup());
        // What the output remembers was never touched.
        QCOMPARE(output->screenType(), 2);
        QCOMPARE(output->geometry(), QRect(1920, 0, 1920, 1080));
        QCOMPARE(output->screenName(), sideName);

        const QStringList lines = capture.texts();
        const int title = lines.indexOf(QStringLiteral("LOG: ") + kTitleA);
        QVERIFY(title >= 0);
        QCOMPARE(lines.at(title + 1),
            QStringLiteral("LOG:  - Output searched :  2 1920 0 - 1920 x 1080 \"%1\"").arg(sideName));
        QCOMPARE(lines.at(title + 2),
            QStringLiteral("LOG:   - Screen found : %1 - Nothing changed for that device").arg(address(home)));
    }

    void changedDisplayFoundByItsPass_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("sameConnector");
        QTest::addColumn<bool>("olderFile");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("moved") << QRect(-1920, 0, 1920, 1080) << true << false
                               << "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Resolution) "
                                  "configuration"
                               << "- The screen was moved in the MacOsX Settings";
        QTest::newRow("resolution changed")
            << QRect(1920, 0, 1280, 1024) << true << false
            << "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Position) configuration"
            << "- The resolution was changed in the MacOsX Settings";
        QTest::newRow("moved and resolution changed")
            << QRect(-1280, 0, 1280, 1024) << true << false
            << "Find screens using identical Hardware (GPU/Slot/Screen) configuration"
            << "- The full software geometry (Position and Resolution) was changed in the MacOsX Settings";
        QTest::newRow("another connector, same place and size")
            << QRect(1920, 0, 1920, 1080) << false << false << kTitleE << QString();
        QTest::newRow("another connector, same place")
            << QRect(1920, 0, 1280, 1024) << false << false
            << "Find screens with identical Software (Position) configuration" << QString();
        QTest::newRow("another connector, same size")
            << QRect(-1920, 0, 1920, 1080) << false << false
            << "Find screens with identical Software (Resolution) configuration" << QString();
        // A file of an earlier version names a display with a product name by
        // its slot path and that name: still its hardware.
        QTest::newRow("older file, moved")
            << QRect(-1920, 0, 1920, 1080) << true << true
            << "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Resolution) configuration"
            << "- The screen was moved in the MacOsX Settings";
        QTest::newRow("older file, another connector, same place and size")
            << QRect(1920, 0, 1920, 1080) << false << true << kTitleE << QString();
    }

    void changedDisplayFoundByItsPass()
    {
        QFETCH(QRect, geometry);
        QFETCH(bool, sameConnector);
        QFETCH(bool, olderFile);
        QFETCH(QString, title);
        QFETCH(QString, verdict);

        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        stage.fake.add(QRect(1920, 0, 1920, 1080), QStringLiteral("Side"));
        OutputDeviceModel &model = stage.model();
        Output *output = stage.placed(QStringLiteral("Projector 2"), stage.wholeScreen(1), olderFile);

        DisplayInfo &side = stage.fake.displays.last();
        side.geometry = geometry;
        side.availableGeometry = geometry;
        if (!sameConnector)
            side.slotPath = QStringLiteral("/sys/devices/elsewhere/card1-HDMI-A-1");
        LogCapture capture;
        model.updateOutputDevices();
        OutputScreen *found = stage.wholeScreen(1);
        QCOMPARE(output->screen(), found);

        const QStringList lines = capture.texts();
        const int at = lines.indexOf(QStringLiteral("LOG: ") + title);
        QVERIFY(at >= 0);
        QVERIFY(lines.at(at + 1).startsWith(QStringLiteral("LOG:  - Output searched : ")));
        const QString expected = verdict.isEmpty()
            ? QStringLiteral("LOG:   - Screen found :  %1").arg(address(found))
            : QStringLiteral("LOG:   - Screen found : %1 %2").arg(address(found), verdict);
        QCOMPARE(lines.at(at + 2), expected);
        // Found once: the earlier passes had no hit.
        int found_lines = 0;
        for (const QString &line : lines)
            found_lines += line.startsWith(QStringLiteral("LOG:   - Screen found")) ? 1 : 0;
        QCOMPARE(found_lines, 1);
    }

    // A venue's displays without product names, as the dummy driver's or
    // many projectors' are: the control screen DUMMY0, DUMMY1 at 1280,0 and
    // DUMMY2 at 3200,0; "Small" placed on DUMMY2 and "Wide" on DUMMY1, each
    // remembering its display's identity or, from a file of an earlier
    // version, the display's order number ("/Ext.Disp. 3", "/Ext.Disp. 2").
    // The displays change step by step as the window system reports them
    // (a display switched on again is listed last); after the last step each
    // output is on the display named, or on the None screen for none.
    void venueDisplaysChange_data()
    {
        QTest::addColumn<bool>("olderFile");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("small");
        QTest::addColumn<QString>("wide");
        QTest::newRow("wide display goes") << false << QStringList{"remove DUMMY1"} << "DUMMY2" << "";
        QTest::newRow("wide display comes back last")
            << false << QStringList{"remove DUMMY1", "append DUMMY1"} << "DUMMY2" << "DUMMY1";
        QTest::newRow("small display goes") << false << QStringList{"remove DUMMY2"} << "" << "DUMMY1";
        QTest::newRow("small display comes back") << false << QStringList{"remove DUMMY2", "append DUMMY2"}
                                                  << "DUMMY2" << "DUMMY1";
        QTest::newRow("wide display made primary") << false << QStringList{"primary DUMMY1"} << "DUMMY2" << "DUMMY1";
        QTest::newRow("control screen goes, wide display made primary")
            << false << QStringList{"remove DUMMY0", "primary DUMMY1"} << "DUMMY2" << "DUMMY1";
        QTest::newRow("wide display moved while the small one is gone")
            << false << QStringList{"remove DUMMY2", "move DUMMY1 -1920 0 1920 1080"} << "" << "DUMMY1";
        QTest::newRow("older file, every display there") << true << QStringList{} << "DUMMY2" << "DUMMY1";
        QTest::newRow("older file, wide display missing") << true << QStringList{"remove DUMMY1"} << "DUMMY2" << "";
        QTest::newRow("older file, order changed") << true << QStringList{"remove DUMMY1", "append DUMMY1"}
                                                   << "DUMMY2" << "DUMMY1";
        QTest::newRow("older file, small display changed: its number last")
            << true << QStringList{"move DUMMY2 3300 100 800 600"} << "DUMMY2" << "DUMMY1";
    }

    void venueDisplaysChange()
    {
        QFETCH(bool, olderFile);
        QFETCH(QStringList, steps);
        QFETCH(QString, small);
        QFETCH(QString, wide);

        Stage stage;
        const QRect frames[] = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080), QRect(3200, 0, 1024, 768)};
        for (int i = 0; i < 3; ++i) {
            DisplayInfo &info = stage.fake.add(frames[i], QString(), i == 0);
            info.name = QStringLiteral("DUMMY%1").arg(i);
            info.slotPath.clear();
        }
        OutputDeviceModel &model = stage.model();
        Output *onSmall = nullptr;
        Output *onWide = nullptr;
        if (olderFile) {
            onSmall = stage.placedOnMissing(QStringLiteral("Small"), 2, frames[2], QStringLiteral("/Ext.Disp. 3"));
            onWide = stage.placedOnMissing(QStringLiteral("Wide"), 2, frames[1], QStringLiteral("/Ext.Disp. 2"));
        } else {
            onSmall = stage.placed(QStringLiteral("Small"), stage.wholeScreen(2));
            onWide = stage.placed(QStringLiteral("Wide"), stage.wholeScreen(1));
        }
        model.updateOutputDevices();

        QHash<QString, DisplayInfo> removed;
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            const QString &connector = words.at(1);
            int at = -1;
            for (int i = 0; i < stage.fake.displays.size(); ++i)
                if (stage.fake.displays.at(i).name == connector)
                    at = i;
            if (words.first() == QLatin1String("remove")) {
                removed.insert(connector, stage.fake.displays.takeAt(at));
            } else if (words.first() == QLatin1String("append")) {
                stage.fake.displays.append(removed.take(connector));
            } else if (words.first() == QLatin1String("primary")) {
                for (DisplayInfo &info : stage.fake.displays)
                    info.primary = info.name == connector;
            } else if (words.first() == QLatin1String("move")) {
                DisplayInfo &info = stage.fake.displays[at];
                info.geometry = QRect(words.at(2).toInt(), words.at(3).toInt(), words.at(4).toInt(), words.at(5).toInt());
                info.availableGeometry = info.geometry;
            }
            model.updateOutputDevices();
        }

        const auto placeOf = [&model](const Output *output) -> QString {
            const OutputScreen *screen = output->screen();
            if (!screen)
                return QStringLiteral("no screen");
            if (screen == model.noneScreen())
                return QString();
            return screen->display() ? screen->display()->connector() : QStringLiteral("?");
        };
        QCOMPARE(placeOf(onSmall), small);
        QCOMPARE(placeOf(onWide), wide);
        // Neither forgot the display the operator chose.
        QCOMPARE(onSmall->geometry(), frames[2]);
        QCOMPARE(onWide->geometry(), frames[1]);
        QCOMPARE(onSmall->screenType(), 2);
    }

    // A rebuild keeps the old records until the matching has moved the
    // outputs to the new ones: an output whose display stays goes straight
    // from its old record to the new one, and is never without a screen (its
    // window would go down and come up again, with the full-screen notice on
    // the main display).
    void outputsMoveStraightToTheirNewRecords_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another display goes") << "remove";
        QTest::newRow("another display comes") << "add";
        QTest::newRow("the primary display changes") << "primary";
        QTest::newRow("nothing changes") << "";
    }

    void outputsMoveStraightToTheirNewRecords()
    {
        QFETCH(QString, change);
        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        stage.fake.add(QRect(1920, 0, 1920, 1080), QStringLiteral("Side"));
        stage.fake.add(QRect(3840, 0, 1024, 768), QStringLiteral("Far"));
        OutputDeviceModel &model = stage.model();
        Output *onMain = stage.placed(QStringLiteral("On main"), stage.wholeScreen(0));
        Output *onSide = stage.placed(QStringLiteral("On side"), stage.wholeScreen(1));

        if (change == QLatin1String("remove")) {
            stage.fake.displays.removeLast();
        } else if (change == QLatin1String("add")) {
            stage.fake.add(QRect(4864, 0, 800, 600), QStringLiteral("New"));
        } else if (change == QLatin1String("primary")) {
            stage.fake.displays[0].primary = false;
            stage.fake.displays[1].primary = true;
        }
        LogCapture capture;
        model.updateOutputDevices();
        QCOMPARE(onMain->screen(), stage.wholeScreen(0));
        QCOMPARE(onSide->screen(), stage.wholeScreen(1));
        int released = 0;
        for (const QString &line : capture.texts())
            released += line.startsWith(QStringLiteral("LOG: Unassign screen to output (")) ? 1 : 0;
        QCOMPARE(released, 0);
        // Both went from the old record to the new one in one step each.
        QCOMPARE(capture.texts().filter(QStringLiteral("LOG: Assign screen (")).size(), 2);
    }

    // Within a pass the earlier row wins; the later one takes what is left.
    void contestedScreenGoesToTheEarlierRow()
    {
        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        stage.fake.add(QRect(1920, 0, 1920, 1080), QStringLiteral("Side"));
        OutputDeviceModel &model = stage.model();
        OutputScreen *side = stage.wholeScreen(1);
        Output *first = stage.placed(QStringLiteral("First"), side);
        Output *second = stage.placedOnMissing(QStringLiteral("Second"), side->type(), side->geometry(),
            side->screenName());

        model.updateOutputDevices();
        QCOMPARE(first->screen(), stage.wholeScreen(1));
        // The closest free screen that is not the main display's.
        QCOMPARE(second->screen(), model.noneScreen());
    }

    // The outputs the operator never placed take the other displays first,
    // then the main one; the rest go to the None screen, which takes them all,
    // or stay without a screen when they never had a display.
    void automaticOutputs()
    {
        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        stage.fake.add(QRect(1920, 0, 1920, 1080), QStringLiteral("Side"));
        stage.fake.add(QRect(3840, 0, 3840, 1080), QStringLiteral("Box"));
        OutputDeviceModel &model = stage.model();
        Output *o1 = stage.automatic(QStringLiteral("Main Projector"));
        Output *o2 = stage.automatic(QStringLiteral("Projector 2"));
        Output *o3 = stage.automatic(QStringLiteral("Projector 3"));
        Output *o4 = stage.automatic(QStringLiteral("Projector 4"));
        o4->setScreen(2, QRect(0, 0, 800, 600), QStringLiteral("/old/Display"), nullptr);
        Output *o5 = stage.automatic(QStringLiteral("Projector 5"));
        o5->setScreen(4, QRect(0, 0, 800, 600), QStringLiteral("/old/DH2Go"), nullptr);

        LogCapture capture;
        model.updateOutputDevices();
        QCOMPARE(o1->screen(), stage.wholeScreen(1));
        QCOMPARE(o2->screen(), stage.wholeScreen(0));
        QVERIFY(!o3->screen());
        QCOMPARE(o4->screen(), model.noneScreen());
        QCOMPARE(o5->screen(), model.noneScreen());
        QCOMPARE(model.noneScreen()->outputs(), (QList<Output *>{o4, o5}));
        for (Output *output : stage.outputs())
            QVERIFY(!output->manuallySetup());
        // The splitter box is never handed out automatically.
        for (const OutputScreen *screen : model.screens())
            if (screen->type() >= 4)
                QVERIFY(screen->isFree());

        QCOMPARE(headings(capture).mid(headings(capture).size() - 3),
            (QStringList{"Associate all the desktop screens to real outputs",
                "Associate all the desktop screens to real outputs", "Associate the last ones with the desktop output"}));
    }

    // The usual rig: the control screen and three projectors of one model
    // and mode (no product name, as the dummy driver's). The program put
    // "Main Projector" on the first projector itself; the operator placed the
    // other two on the second and third. The projectors go and come back
    // (a display switched on again is listed last); after every step each
    // output is on its own projector while that is there and on the None
    // screen while it is not, and the control screen shows none of them.
    void placedByTheProgramKeepsItsDisplay_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("first goes and comes back") << QStringList{"remove DUMMY1", "append DUMMY1"};
        QTest::newRow("second goes and comes back") << QStringList{"remove DUMMY2", "append DUMMY2"};
        QTest::newRow("third goes and comes back") << QStringList{"remove DUMMY3", "append DUMMY3"};
        QTest::newRow("first and second go, the first comes back first")
            << QStringList{"remove DUMMY1", "remove DUMMY2", "append DUMMY1", "append DUMMY2"};
        QTest::newRow("second and first go, the second comes back first")
            << QStringList{"remove DUMMY2", "remove DUMMY1", "append DUMMY2", "append DUMMY1"};
        QTest::newRow("first and third go, the third comes back first")
            << QStringList{"remove DUMMY1", "remove DUMMY3", "append DUMMY3", "append DUMMY1"};
        QTest::newRow("second and third go") << QStringList{"remove DUMMY2", "remove DUMMY3", "append DUMMY3", "append DUMMY2"};
        QTest::newRow("all three go") << QStringList{"remove DUMMY3", "remove DUMMY1", "remove DUMMY2", "append DUMMY2",
            "append DUMMY3", "append DUMMY1"};
    }

    void placedByTheProgramKeepsItsDisplay()
    {
        QFETCH(QStringList, steps);
        Stage stage;
        for (int i = 0; i < 4; ++i) {
            const QRect frame = i == 0 ? QRect(0, 0, 1280, 800) : QRect(1280 + (i - 1) * 1024, 0, 1024, 768);
            DisplayInfo &info = stage.fake.add(frame, QString(), i == 0);
            info.name = QStringLiteral("DUMMY%1").arg(i);
            info.slotPath.clear();
        }
        OutputDeviceModel &model = stage.model();
        // As a new show's first output is made: on the first free display
        // other than the primary one, remembering it, not placed by hand.
        Output *first = stage.automatic(QStringLiteral("Main Projector"));
        OutputScreen *given = model.findFreeScreenOfType(OutputScreen::OtherDisplay);
        QCOMPARE(given, stage.wholeScreen(1));
        first->setScreen(given->type(), given->geometry(), given->screenName(), given);
        Output *second = stage.placed(QStringLiteral("Projector 1"), stage.wholeScreen(2));
        Output *third = stage.placed(QStringLiteral("Projector 2"), stage.wholeScreen(3));
        const QHash<const Output *, QString> home{
            {first, QStringLiteral("DUMMY1")}, {second, QStringLiteral("DUMMY2")}, {third, QStringLiteral("DUMMY3")}};
        model.updateOutputDevices();

        QHash<QString, DisplayInfo> removed;
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            const QString &connector = words.at(1);
            if (words.first() == QLatin1String("remove")) {
                for (int i = 0; i < stage.fake.displays.size(); ++i)
                    if (stage.fake.displays.at(i).name == connector)
                        removed.insert(connector, stage.fake.displays.takeAt(i--));
            } else {
                stage.fake.displays.append(removed.take(connector));
            }
            model.updateOutputDevices();

            for (const Output *output : {first, second, third}) {
                const OutputScreen *screen = output->screen();
                QVERIFY2(screen, qPrintable(output->name()));
                const QString own = home.value(output);
                const QString shownOn = screen->display() ? screen->display()->connector() : QString();
                const QString expected = removed.contains(own) ? QString() : own;
                QVERIFY2(shownOn == expected,
                    qPrintable(QStringLiteral("after \"%1\": %2 is on \"%3\", not on \"%4\"")
                                   .arg(step, output->name(), shownOn, expected)));
            }
            QVERIFY2(stage.wholeScreen(0)->isFree(), qPrintable(QStringLiteral("after \"%1\"").arg(step)));
        }
        // Still the program's choice, remembering where it put the output.
        QVERIFY(!first->manuallySetup());
        QCOMPARE(first->geometry(), QRect(1280, 0, 1024, 768));
    }

    // The program takes the primary display (the control screen) for an
    // output of its own only when it has nothing else for it and had nothing
    // else before: on a machine with one display, or an output it had there
    // already. An output whose projector went goes to the None screen, and a
    // projector plugged in takes the output off the control screen.
    void placedByTheProgramOnTheControlScreen_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one display") << "DUMMY0" << QStringList{"resize DUMMY0"} << "DUMMY0";
        QTest::newRow("projector plugged in") << "DUMMY0" << QStringList{"append DUMMY1"} << "DUMMY1";
        QTest::newRow("projector plugged in and pulled again")
            << "DUMMY0" << QStringList{"append DUMMY1", "remove DUMMY1"} << "";
        QTest::newRow("its projector pulled") << "DUMMY1" << QStringList{"remove DUMMY1"} << "";
        QTest::newRow("its projector pulled, the control screen changed")
            << "DUMMY1" << QStringList{"remove DUMMY1", "resize DUMMY0"} << "";
        QTest::newRow("its projector pulled, another plugged in")
            << "DUMMY1" << QStringList{"remove DUMMY1", "append DUMMY2"} << "DUMMY2";
        QTest::newRow("its projector pulled, another plugged in, its own back")
            << "DUMMY1" << QStringList{"remove DUMMY1", "append DUMMY2", "append DUMMY1"} << "DUMMY1";
    }

    void placedByTheProgramOnTheControlScreen()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        Stage stage;
        QHash<QString, DisplayInfo> absent;
        for (int i = 0; i < 3; ++i) {
            const QRect frame = i == 0 ? QRect(0, 0, 1280, 800) : QRect(1280 + (i - 1) * 1024, 0, 1024, 768);
            DisplayInfo &info = stage.fake.add(frame, QString(), i == 0);
            info.name = QStringLiteral("DUMMY%1").arg(i);
            info.slotPath.clear();
        }
        // Only the starting displays are there when the output is made.
        for (int i = 0; i < stage.fake.displays.size(); ++i) {
            const QString name = stage.fake.displays.at(i).name;
            if (name != QLatin1String("DUMMY0") && name != start)
                absent.insert(name, stage.fake.displays.takeAt(i--));
        }
        OutputDeviceModel &model = stage.model();
        Output *output = stage.automatic(QStringLiteral("Main Projector"));
        OutputScreen *given = model.findFreeScreenOfType(OutputScreen::OtherDisplay);
        if (!given)
            given = model.findFreeScreenOfType(OutputScreen::MainDisplay);
        QVERIFY(given && given->display());
        QCOMPARE(given->display()->connector(), start);
        output->setScreen(given->type(), given->geometry(), given->screenName(), given);

        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            const QString &connector = words.at(1);
            if (words.first() == QLatin1String("remove")) {
                for (int i = 0; i < stage.fake.displays.size(); ++i)
                    if (stage.fake.displays.at(i).name == connector)
                        absent.insert(connector, stage.fake.displays.takeAt(i--));
            } else if (words.first() == QLatin1String("append")) {
                stage.fake.displays.append(absent.take(connector));
            } else {
                DisplayInfo &control = stage.fake.displays[0];
                control.geometry.setSize(QSize(1440, 900));
                control.availableGeometry = control.geometry;
            }
            model.updateOutputDevices();
        }
        const OutputScreen *screen = output->screen();
        QVERIFY(screen);
        QCOMPARE(screen->display() ? screen->display()->connector() : QString(), expected);
        QVERIFY(!output->manuallySetup());
    }

    // Pass h takes the free screen closest in size, never the main display's.
    void closestSizeSkipsTheMainDisplay()
    {
        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true).availableGeometry =
            QRect(0, 40, 1920, 1040);
        stage.fake.add(QRect(1920, 0, 3840, 1080), QStringLiteral("Box"));
        OutputDeviceModel &model = stage.model();
        Output *output = stage.placedOnMissing(QStringLiteral("Projector 2"), 2, QRect(5000, 0, 1920, 1080),
            QStringLiteral("/gone/Display"));

        LogCapture capture;
        model.updateOutputDevices();
        OutputScreen *part = model.displays().at(1)->screenAt(0);
        QCOMPARE(output->screen(), part);
        QVERIFY(output->manuallySetup());
        const QStringList lines = capture.texts();
        const int at = lines.indexOf(QStringLiteral("LOG: ") + kTitleH);
        QVERIFY(at >= 0);
        QCOMPARE(lines.at(at + 1), QStringLiteral("LOG:  - Output searched :  1920 x 1080"));

        // With the parts taken by their own outputs only the None screen is
        // left, and it takes every output that is left.
        Output *later = stage.placedOnMissing(QStringLiteral("Projector 3"), 2, QRect(5000, 0, 1920, 1080),
            QStringLiteral("/gone/Display"));
        stage.placed(QStringLiteral("Left part"), model.displays().at(1)->screenAt(0));
        stage.placed(QStringLiteral("Right part"), model.displays().at(1)->screenAt(1));
        model.updateOutputDevices();
        QCOMPARE(output->screen(), model.noneScreen());
        QCOMPARE(later->screen(), model.noneScreen());
        QVERIFY(stage.wholeScreen(0)->isFree());
    }

    // A splitter box as the control screen: its parts are never handed out
    // by likeness either.
    void closestSizeSkipsTheMainDisplaysParts()
    {
        Stage stage;
        stage.fake.add(QRect(0, 0, 3840, 1080), QStringLiteral("Main"), true);
        OutputDeviceModel &model = stage.model();
        Output *output = stage.placedOnMissing(QStringLiteral("Projector 2"), 2, QRect(5000, 0, 1920, 1080),
            QStringLiteral("/gone/Display"));
        model.updateOutputDevices();
        QCOMPARE(output->screen(), model.noneScreen());
        const OutputDisplay *control = model.displays().at(0);
        QVERIFY(control->children().size() > 1);
        for (int i = 0; i < control->children().size(); ++i)
            QVERIFY(control->screenAt(i)->isFree());
    }

    void noOutputs()
    {
        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        OutputDeviceModel &model = stage.model();
        LogCapture capture;
        model.updateOutputDevices();
        QStringList expected{"Remove all screen associations", "Dump Screens info :"};
        expected << kTitleA
                 << "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Resolution) configuration"
                 << "Find screens using identical Hardware (GPU/Slot/Screen) and Software (Position) configuration"
                 << "Find screens using identical Hardware (GPU/Slot/Screen) configuration"
                 << "Find screens of the outputs placed automatically using the Hardware (GPU/Slot/Screen) they were "
                    "given first"
                 << "Find screens of the outputs placed automatically using the Hardware (GPU/Slot/Screen) they were "
                    "shown on"
                 << kTitleE
                 << "Find screens with identical Software (Position) configuration"
                 << "Find screens with identical Software (Resolution) configuration" << kTitleOrder << kTitleH
                 << "Associate all the desktop screens to real outputs"
                 << "Associate all the desktop screens to real outputs"
                 << "Associate the last ones with the desktop output";
        const QStringList all = headings(capture);
        QCOMPARE(all.mid(all.indexOf(QStringLiteral("Remove all screen associations"))), expected);
        const QRegularExpression dump(QStringLiteral("^LOG:  -  0x[0-9a-f]+ QFlags\\(0x1\\) 0 , 0 - 1920 x 1080 \".*/Main on DP-1 of X screen 0\"$"));
        QVERIFY(!capture.texts().filter(dump).isEmpty());
    }

    // An output placed on the desktop by hand keeps whatever screen it has and
    // is never given one.
    void handSetDesktopOutputs()
    {
        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        OutputDeviceModel &model = stage.model();
        Output *kept = stage.placed(QStringLiteral("Kept"), model.noneScreen());
        QVERIFY(kept->isHandSetDesktop());
        matchOutputsToScreens(stage.outputs(), model);
        QCOMPARE(kept->screen(), model.noneScreen());

        // A rebuild takes the old None screen away: it gets no other.
        model.updateOutputDevices();
        QVERIFY(!kept->screen());
        QVERIFY(stage.wholeScreen(0)->isFree());
    }

    void screenForReturningOutput()
    {
        Stage stage;
        stage.fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        stage.fake.add(QRect(1920, 0, 1280, 1024), QStringLiteral("Side"));
        OutputDeviceModel &model = stage.model();
        OutputScreen *side = stage.wholeScreen(1);
        OutputScreen *main = stage.wholeScreen(0);

        LogCapture capture;
        Output *onSide = stage.placed(QStringLiteral("On side"), side);
        QCOMPARE(findScreenForOutput(onSide, model), side);
        QVERIFY(capture.contains(QStringLiteral("LOG: Return output screen : %1").arg(address(side))));

        Output *desktop = stage.placed(QStringLiteral("Desktop"), model.noneScreen());
        desktop->assignScreen(nullptr);
        QCOMPARE(findScreenForOutput(desktop, model), model.noneScreen());

        // Off its screen, it finds it again by the first pass.
        onSide->assignScreen(nullptr);
        QCOMPARE(findScreenForOutput(onSide, model), side);
        QVERIFY(!onSide->screen());

        // A display of the same kind, found by type alone after the seven passes.
        Output *gone = stage.placedOnMissing(QStringLiteral("Gone"), 2, QRect(5000, 0, 1920, 1080),
            QStringLiteral("/gone/Display"));
        capture.clear();
        QCOMPARE(findScreenForOutput(gone, model), side);
        QVERIFY(capture.contains(QStringLiteral("LOG: Find screens with identical type")));
        QVERIFY(!capture.contains(QStringLiteral("LOG: Associate the last ones with the desktop output")));

        // Nothing free of that kind: the None screen.
        side->setOutput(onSide);
        capture.clear();
        QCOMPARE(findScreenForOutput(gone, model), model.noneScreen());
        QVERIFY(capture.contains(QStringLiteral("LOG: Associate the last ones with the desktop output")));
        QVERIFY(!gone->screen());
        QVERIFY(main->isFree());
    }
};

KORVALITE_TEST_MAIN(TestMatching)
#include "tst_matching.moc"
