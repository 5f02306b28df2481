/*
 * Follows display data from the hardware level up to the screens of the device model: how wide or
 * tall displays are cut into parts, how cards, displays and screens are named and numbered, and
 * how a rebuild is announced. Here too the fake list is filled first and the model built from it,
 * except in the Xvfb test, which reads the machine's own displays. The last tests call platform
 * and desktop functions directly, with a small DRM tree and EDID blocks made on the spot and with
 * dropped file URLs.
 */
#include "outputs/devicetree.h"

#include "outputs/conversions.h"
#include "outputs/displays.h"
#include "platform/displays/displays.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QSignalSpy>

namespace {

QStringList labels(const QVector<OutputScreen *> &screens)
{
    QStringList result;
    for (const OutputScreen *screen : screens)
        result.append(screen->label());
    return result;
}

QList<int> types(const QVector<OutputScreen *> &screens)
{
    QList<int> result;
    for (const OutputScreen *screen : screens)
        result.append(screen->type());
    return result;
}

// The screens of one display, in creation order.
QVector<OutputScreen *> screensOf(const OutputDisplay *display)
{
    QVector<OutputScreen *> result;
    // children() holds the items under their base type, so it serves for the count alone, and
    // screenAt() gives the typed pointers.
    for (int i = 0; i < display->children().size(); ++i)
        result.append(display->screenAt(i));
    return result;
}

// A minimal EDID base block naming the monitor in its second descriptor.
QByteArray edidNamed(const QByteArray &name, char serial)
{
    QByteArray edid(128, '\0');
    edid.replace(0, 8, QByteArray::fromHex("00ffffffffffff00"));
    // The serial byte keeps two blocks different even if they carry the same name.
    edid[12] = serial;
    // The descriptors are 18 bytes long and start at byte 54, so the second one begins at 72. Its
    // type tag is at offset 3 and its text fills the 13 bytes from offset 5, here 77 to 89.
    const int at = 54 + 18;
    edid[at + 3] = char(0xFC);
    // A name shorter than the field is closed by a line feed and padded with blanks: 10 characters
    // get one line feed and two blanks. A name of 13 characters fills the field and has no
    // terminator.
    QByteArray text = name.left(13);
    if (text.size() < 13)
        text.append('\n');
    while (text.size() < 13)
        text.append(' ');
    edid.replace(at + 5, 13, text);
    return edid;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A partial write counts as a failure too. The file is closed when `file` goes out of scope,
    // so its contents can be read once the function has returned.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// A test with a _data slot runs once for each row, and since fake and model are locals of the
// test, one row can't influence the next.
class TestDisplays : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Splitter boxes -----------------------------------------------------------

    void splitRule_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("direction");
        const int across = Qt::Horizontal;
        const int upright = Qt::Vertical;
        // For a wide display the ratio is width over height, and a limit belongs to the larger
        // cut: 2500 / 1000 = 2.5 is already cut, 2499 / 1000 = 2.499 is not. The same holds for
        // 3000 / 800 = 3.75 and three parts.
        QTest::newRow("2500x1000, ratio exactly 2.5, is cut in two") << QSize(2500, 1000) << 2 << across;
        QTest::newRow("2499x1000, just below 2.5, is not cut") << QSize(2499, 1000) << 1 << across;
        QTest::newRow("3840x1080, ratio 3.56, is cut in two") << QSize(3840, 1080) << 2 << across;
        QTest::newRow("3000x800, ratio exactly 3.75, is cut in three") << QSize(3000, 800) << 3 << across;
        QTest::newRow("3072x768, ratio 4, is cut in three") << QSize(3072, 768) << 3 << across;
        // An upright display goes by height over width. Two parts again start at 2.5, but three
        // need more than in the wide case: 3072 / 768 = 4 still gives two, 3840 / 768 = 5 gives
        // three.
        QTest::newRow("1000x2500, upright 2.5, is stacked in two") << QSize(1000, 2500) << 2 << upright;
        QTest::newRow("1000x2499 is not cut") << QSize(1000, 2499) << 1 << across;
        QTest::newRow("768x3072, upright 4, is stacked in two, not three") << QSize(768, 3072) << 2 << upright;
        QTest::newRow("768x3840, upright 5, is stacked in three") << QSize(768, 3840) << 3 << upright;
        QTest::newRow("1920x1080 is a plain display") << QSize(1920, 1080) << 1 << across;
    }

    // Through the whole rebuild: the display's name and screens follow the cut.
    void splitRule()
    {
        QFETCH(QSize, size);
        QFETCH(int, parts);
        QFETCH(int, direction);
        const DisplaySplit split = displaySplit(size.width(), size.height());
        QCOMPARE(split.parts, parts);
        // The direction says nothing about a display left whole, so the value in those rows is a
        // filler and is not compared.
        if (parts > 1)
            QCOMPARE(int(split.direction), direction);

        FakeDisplays fake;
        fake.add(QRect(QPoint(0, 0), size), QStringLiteral("Wall"), true);
        OutputDeviceModel model(nullptr);
        QCOMPARE(model.displays().size(), 1);
        const OutputDisplay *display = model.displays().first();
        const QVector<OutputScreen *> screens = screensOf(display);
        const QStringList names{QStringLiteral("Wall"), QStringLiteral("DH2Go"), QStringLiteral("TH2Go")};
        // A display left whole keeps its product name, while a cut one is called after the box,
        // whatever the product name says.
        QCOMPARE(display->name(), names.at(parts - 1));
        // Two parts and their span make 3 screens; three parts, two neighbouring pairs and the
        // whole make 6.
        QCOMPARE(screens.size(), parts == 1 ? 1 : parts == 2 ? 3 : 6);
        // The last screen covers the whole display.
        QCOMPARE(screens.last()->geometry(), QRect(QPoint(0, 0), size));
        if (parts > 1) {
            const QRect first = screens.first()->geometry();
            QCOMPARE(direction == Qt::Horizontal ? first.width() : first.height(),
                (direction == Qt::Horizontal ? size.width() : size.height()) / parts);
        }
    }

    void splitterScreens_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<QRect>>("geometries");
        // Spans join neighbouring parts, so there is no span of the first and third. Their types
        // are sums: 4 + 8 = 12, 8 + 16 = 24 and 4 + 8 + 16 = 28. The parts are 3072 / 3 = 1024
        // wide and start at 100, 1124 and 2148, keeping the display's own offset.
        QTest::newRow("TH2Go 3072x768")
            << QRect(100, 50, 3072, 768)
            << QStringList{"Screen 1", "Screen 2", "Screen 3", "Screen 1+2", "Screen 2+3", "Screen 1+2+3"}
            << QList<int>{4, 8, 16, 12, 24, 28}
            << QList<QRect>{QRect(100, 50, 1024, 768), QRect(1124, 50, 1024, 768), QRect(2148, 50, 1024, 768),
                   QRect(100, 50, 2048, 768), QRect(1124, 50, 2048, 768), QRect(100, 50, 3072, 768)};
        // A QRect built from two points includes both corners, so a right edge of 1920 + 1919
        // means a width of 1920.
        QTest::newRow("DH2Go 3840x1080")
            << QRect(1920, 0, 3840, 1080) << QStringList{"Screen 1", "Screen 2", "Screen 1+2"} << QList<int>{4, 8, 12}
            << QList<QRect>{QRect(QPoint(1920, 0), QPoint(1920 + 1919, 1079)),
                   QRect(QPoint(1920 + 1920, 0), QPoint(1920 + 3839, 1079)), QRect(1920, 0, 3840, 1080)};
        // 2501 / 2 = 1250: the last column belongs to no part, nor to the span.
        QTest::newRow("uneven DH2Go 2501x1000")
            << QRect(0, 0, 2501, 1000) << QStringList{"Screen 1", "Screen 2", "Screen 1+2"} << QList<int>{4, 8, 12}
            << QList<QRect>{QRect(0, 0, 1250, 1000), QRect(1250, 0, 1250, 1000), QRect(0, 0, 2500, 1000)};
        // An upright box is cut along its height: both parts keep the full width of 768, and the
        // second starts at 3072 / 2 = 1536.
        QTest::newRow("stacked DH2Go 768x3072")
            << QRect(0, 0, 768, 3072) << QStringList{"Screen 1", "Screen 2", "Screen 1+2"} << QList<int>{4, 8, 12}
            << QList<QRect>{QRect(0, 0, 768, 1536), QRect(0, 1536, 768, 1536), QRect(0, 0, 768, 3072)};
    }

    void splitterScreens()
    {
        QFETCH(QRect, frame);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, types);
        QFETCH(QList<QRect>, geometries);

        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        // The rate differs from the 60.0 that add() fills in for the main display, so a rate taken
        // from the wrong display would be noticed.
        fake.add(frame, QString()).currentMode.refreshRate = 59.94;
        OutputDeviceModel model(nullptr);
        const QVector<OutputScreen *> screens = screensOf(model.displays().at(1));
        // The fetched columns hide the helper functions of the same names, hence the leading
        // colons.
        QCOMPARE(::labels(screens), labels);
        QCOMPARE(::types(screens), types);
        for (int i = 0; i < screens.size(); ++i) {
            QCOMPARE(screens.at(i)->geometry(), geometries.at(i));
            const bool span = !screens.at(i)->parts().isEmpty();
            // Spans come after the parts: with 3 screens index 2 is the one span, with 6 screens
            // the spans are at 3, 4 and 5.
            QCOMPARE(span, i >= screens.size() - (screens.size() == 3 ? 1 : 3));
            // Parts keep the display's rate; spans have none.
            QCOMPARE(screens.at(i)->refreshRate(), span ? 0.0 : 59.94);
        }
        // The screens list holds the None screen, the main display's screen,
        // then these in creation order.
        QCOMPARE(model.screens().size(), 2 + screens.size());
        QCOMPARE(model.screens().mid(2), screens);
    }

    // Displays, cards and names --------------------------------------------------------

    void singleDisplay()
    {
        FakeDisplays fake;
        DisplayInfo &info = fake.add(QRect(0, 0, 1440, 900), QStringLiteral("Color LCD"), true);
        // 27 of the 900 rows are reserved at the top, which leaves 873. Frame and available area
        // now differ, so the checks below can tell that the None screen takes the available area
        // and the display's own screen the full frame.
        info.availableGeometry = QRect(0, 27, 1440, 873);
        info.currentMode.refreshRate = 60.0;
        OutputDeviceModel model(nullptr);

        QCOMPARE(model.screens().size(), 2);
        OutputScreen *none = model.screens().first();
        QCOMPARE(none->type(), 0);
        QCOMPARE(none->label(), QStringLiteral("None"));
        QCOMPARE(none->geometry(), QRect(0, 27, 1440, 873));
        QCOMPARE(none->refreshRate(), 0.0);
        QCOMPARE(model.noneScreen(), none);

        QCOMPARE(model.displays().size(), 1);
        const OutputDisplay *display = model.displays().first();
        QCOMPARE(display->index(), 1u);
        QCOMPARE(display->name(), QStringLiteral("Color LCD"));
        QVERIFY(display->isMain());
        QCOMPARE(display->geometry(), QRect(QPoint(0, 0), QPoint(1439, 899)));
        OutputScreen *screen = model.screens().at(1);
        QCOMPARE(screen->label(), QStringLiteral("Screen"));
        QCOMPARE(screen->type(), 1);
        QCOMPARE(screen->geometry(), QRect(QPoint(0, 0), QPoint(1439, 899)));
        QCOMPARE(screen->refreshRate(), 60.0);
        QCOMPARE(screen->display(), display);
        QCOMPARE(model.mainScreen(), screen);
        QCOMPARE(model.extraDisplayCount(), 0);
    }

    void secondDisplayIsTypeTwo()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1440, 900), QStringLiteral("Color LCD"), true);
        fake.add(QRect(1440, -180, 1920, 1080), QStringLiteral("DELL U2412M"));
        OutputDeviceModel model(nullptr);
        QCOMPARE(model.displays().size(), 2);
        QCOMPARE(model.displays().at(1)->index(), 2u);
        QVERIFY(!model.displays().at(1)->isMain());
        QCOMPARE(model.screens().at(2)->type(), 2);
        // Negative positions are kept as they are. The inclusive corner follows from 1440 + 1920 -
        // 1 = 3359 and -180 + 1080 - 1 = 899.
        QCOMPARE(model.screens().at(2)->geometry(), QRect(QPoint(1440, -180), QPoint(3359, 899)));
        QCOMPARE(model.extraDisplayCount(), 1);
    }

    // Without a primary display the one at the desktop's origin is the main one;
    // without any display nothing is.
    void mainDisplayChoice()
    {
        FakeDisplays fake;
        fake.add(QRect(-1920, 0, 1920, 1080), QStringLiteral("Left"));
        fake.add(QRect(0, 0, 1280, 1024), QStringLiteral("Origin"));
        {
            OutputDeviceModel model(nullptr);
            // The display on the left comes first in the list, so this also shows that the list
            // order doesn't decide which one is main.
            QVERIFY(!model.displays().at(0)->isMain());
            QVERIFY(model.displays().at(1)->isMain());
            QCOMPARE(model.mainScreen()->display()->name(), QStringLiteral("Origin"));
            // The None screen follows the display that was chosen as the main one, even when no
            // display is marked as primary.
            QCOMPARE(model.noneScreen()->geometry(), QRect(0, 0, 1280, 1024));
        }
        fake.displays.clear();
        OutputDeviceModel empty(nullptr);
        QCOMPARE(empty.screens().size(), 1);
        // These corners are those of a default QRect, whose width and height are 0.
        QCOMPARE(empty.noneScreen()->geometry(), QRect(QPoint(0, 0), QPoint(-1, -1)));
        QVERIFY(!empty.mainScreen());
    }

    void cardsAreSharedAndNumbered()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("A"), true).rendererName =
            QStringLiteral("ATI Radeon X1600 OpenGL Engine");
        fake.displays.last().cardId = QStringLiteral("0000:01:00.0");
        fake.add(QRect(1920, 0, 1920, 1080), QStringLiteral("B")).rendererName =
            QStringLiteral("ATI Radeon X1600 OpenGL Engine");
        fake.displays.last().cardId = QStringLiteral("0000:01:00.0");
        fake.add(QRect(3840, 0, 1920, 1080), QStringLiteral("C")).rendererName =
            QStringLiteral("NVIDIA GeForce GT 120 OpenGL Engine");
        fake.displays.last().cardId = QStringLiteral("0000:02:00.0");

        // The log lines come from the model's constructor, so capturing has to begin before the
        // model is made.
        LogCapture capture;
        OutputDeviceModel model(nullptr);
        // Devices are told apart by card ID: the displays A and B share one and therefore a
        // device, and C gets the second. The number at the end of a device's name counts devices,
        // not displays.
        QCOMPARE(model.devices().size(), 2);
        QCOMPARE(model.devices().at(0)->name(), QStringLiteral("X1600 1"));
        QCOMPARE(model.devices().at(1)->name(), QStringLiteral("GeForce GT 120 2"));
        QCOMPARE(model.displays().at(0)->device(), model.devices().at(0));
        QCOMPARE(model.displays().at(1)->device(), model.devices().at(0));
        QCOMPARE(model.displays().at(2)->device(), model.devices().at(1));
        QCOMPARE(model.findDevice(QStringLiteral("0000:02:00.0")), model.devices().at(1));
        QVERIFY(!model.findDevice(QStringLiteral("0000:03:00.0")));

        int newDevices = 0;
        for (const QString &line : capture.texts())
            newDevices += line.startsWith(QStringLiteral("LOG: New device detected : ")) ? 1 : 0;
        // A new device is logged once per card, so three displays on two cards give 2 lines.
        QCOMPARE(newDevices, 2);
        QVERIFY(capture.contains(QStringLiteral("LOG: Clean name:  \"X1600\"")));
        QVERIFY(capture.contains(QStringLiteral("LOG: Card ID :  \"0000:02:00.0\"")));
        QVERIFY(capture.contains(
            QStringLiteral("LOG: Display created using  \"X1600 1\"  named  \"2 B\" ( 2  -  \"B\" )")));
    }

    void rendererNames_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<QString>("clean");
        QTest::newRow("ATI Radeon with the engine suffix") << "ATI Radeon HD 5770 OpenGL Engine" << "HD 5770";
        QTest::newRow("NVIDIA with the engine suffix") << "NVIDIA GeForce 9400M OpenGL Engine" << "GeForce 9400M";
        // The vendor prefix is removed only together with the blank after it. Here a letter
        // follows instead, so the prefix stays while the engine suffix still goes.
        QTest::newRow("ATI Radeon without a blank stays") << "ATI RadeonX OpenGL Engine" << "ATI RadeonX";
        QTest::newRow("Mesa's renderer string is kept") << "llvmpipe (LLVM 15.0.6, 256 bits)"
                                                        << "llvmpipe (LLVM 15.0.6, 256 bits)";
        QTest::newRow("no context") << "" << "";
    }

    void rendererNames()
    {
        QFETCH(QString, renderer);
        QFETCH(QString, clean);
        // The renderer name is the one field filled in; the cleaning can be tested on it without a
        // fake list or a model.
        DisplayInfo info;
        info.rendererName = renderer;
        QCOMPARE(cleanRendererName(displayRendererName(info)), clean);
    }

    // A card without a renderer name is a blank and its number; a display
    // without a card or a slot still gets screens, named after an empty path.
    void unknownHardware()
    {
        FakeDisplays fake;
        DisplayInfo &info = fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Panel"), true);
        info.cardId.clear();
        info.slotPath.clear();
        info.rendererName.clear();
        LogCapture capture;
        OutputDeviceModel model(nullptr);
        // A display without a card ID still gets a device, whose ID is empty, so displays of
        // unknown hardware have one to belong to as well.
        QCOMPARE(model.devices().size(), 1);
        QCOMPARE(model.devices().first()->cardId(), QString());
        QCOMPARE(model.devices().first()->name(), QStringLiteral(" 1"));
        // The slash stands even when the slot path before it is empty. The connector name is the
        // one add() gave the display.
        QCOMPARE(model.screens().at(1)->screenName(), QStringLiteral("/Panel on DP-1 of X screen 0"));
        QCOMPARE(model.screens().at(1)->olderScreenName(), QStringLiteral("/Panel"));
        QVERIFY(capture.contains(QStringLiteral(
            "LOG: Couldn't get the parent of the device, no GPU processor found for that display.")));
        QVERIFY(capture.contains(
            QStringLiteral("LOG: Couldn't get the parent of the device, no GPU Slot found for that display.")));
    }

    void externalDisplayNames()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QString(), true);
        fake.add(QRect(1920, 0, 3840, 1080), QString());
        fake.add(QRect(5760, 0, 1280, 1024), QString());
        fake.add(QRect(7040, 0, 1280, 1024), QStringLiteral("Named"));
        LogCapture capture;
        OutputDeviceModel model(nullptr);
        QStringList names;
        for (const OutputDisplay *display : model.displays())
            names.append(display->name());
        // The splitter box uses up number 2.
        QCOMPARE(names, (QStringList{"Ext.Disp. 1", "DH2Go", "Ext.Disp. 3", "Named"}));
        QVERIFY(capture.contains(QStringLiteral("LOG: Screen Name :  \"Named\"  - Geometry :  7040 0 ( 1280 x 1024 )")));
    }

    // Each rebuild replaces every record and announces itself after the reset.
    void rebuildAnnouncesItself()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("A"), true);
        OutputDeviceModel model(nullptr);
        // The constructor has already done its own rebuild by now, so the list records just the
        // signals of the explicit one below.
        QStringList events;
        connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [&] { events << "aboutToReset"; });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { events << "reset"; });
        connect(&model, &OutputDeviceModel::outputDevicesUpdated, this, [&] {
            // The number of displays is read while the signal is handled, so "updated 2" proves
            // that the new records are in place by then.
            events << QStringLiteral("updated %1").arg(model.displays().size());
        });
        fake.add(QRect(1920, 0, 1280, 1024), QStringLiteral("B"));
        model.updateOutputDevices();
        QCOMPARE(events, (QStringList{"aboutToReset", "reset", "updated 2"}));
        QCOMPARE(model.screens().size(), 3);
    }

    // The machine's own displays under Xvfb: one screen of 1920 x 1080.
    void systemDisplaysUnderXvfb()
    {
        // On another Qt platform there is no X server to ask, so the test is skipped rather than
        // failed.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server (run under xvfb-run)");
        // Starts as false, so the check below passes only if the call has reported success itself.
        bool ok = false;
        const QVector<DisplayInfo> displays = activeDisplays(&ok);
        QVERIFY(ok);
        QCOMPARE(displays.size(), QGuiApplication::screens().size());
        const DisplayInfo &first = displays.first();
        // The primary display is expected at the front of the list.
        QCOMPARE(first.geometry, QGuiApplication::primaryScreen()->geometry());
        QVERIFY(first.primary);
        QCOMPARE(first.currentMode.width, first.geometry.width());
        QCOMPARE(first.currentMode.height, first.geometry.height());
        QVERIFY2(!first.rendererName.isEmpty(), "an OpenGL context could be made");

        // No fake is installed in this test, so the model reads the same displays as the direct
        // call above.
        OutputDeviceModel model(nullptr);
        QCOMPARE(model.displays().size(), displays.size());
        QCOMPARE(model.mainScreen()->geometry(), first.geometry);
    }

    // Platform: the kernel's DRM tree --------------------------------------------------

    void drmConnectorByEdid()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The tree copies the kernel's layout on a small scale: the real directories lie under
        // devices, and the entries under drm are links to them, as in /sys/class/drm.
        const QString devices = dir.path() + "/devices";
        const QString drm = dir.path() + "/drm";
        const QString gpu = devices + "/0000:01:00.0";
        QVERIFY(QDir().mkpath(gpu + "/drm/card0/card0-HDMI-A-1"));
        QVERIFY(QDir().mkpath(gpu + "/drm/card0/card0-DP-1"));
        QVERIFY(QDir().mkpath(drm));
        // Written as in sysfs, with the 0x prefix and a line feed at the end, so reading the
        // number has to cope with both.
        QVERIFY(writeFile(gpu + "/vendor", "0x10de\n"));
        QVERIFY(writeFile(gpu + "/device", "0x1b80\n"));
        // As in sysfs, the card's device link leads back to the directory of the graphics card.
        // Its name is the card ID expected below, and it holds the vendor and device files.
        QVERIFY(QFile::link(gpu, gpu + "/drm/card0/device"));
        QVERIFY(QFile::link(gpu + "/drm/card0", drm + "/card0"));
        QVERIFY(QFile::link(gpu + "/drm/card0/card0-HDMI-A-1", drm + "/card0-HDMI-A-1"));
        QVERIFY(QFile::link(gpu + "/drm/card0/card0-DP-1", drm + "/card0-DP-1"));
        const QByteArray hdmi = edidNamed("DELL U2412M", 1);
        const QByteArray dp = edidNamed("LG ULTRAFINE", 2);
        QVERIFY(writeFile(gpu + "/drm/card0/card0-HDMI-A-1/edid", hdmi));
        QVERIFY(writeFile(gpu + "/drm/card0/card0-DP-1/edid", dp + QByteArray(128, '\x02')));

        // The connector whose EDID base block matches, with an extension block
        // on one side only.
        const DrmConnectorInfo found = findDrmConnector(dp, drm);
        // The slot path is the resolved directory, not the link under drm through which it was
        // found.
        QCOMPARE(found.slotPath, QFileInfo(gpu + "/drm/card0/card0-DP-1").canonicalFilePath());
        QCOMPARE(found.cardId, QStringLiteral("0000:01:00.0"));
        QCOMPARE(found.vendorId, 0x10deu);
        QCOMPARE(found.deviceId, 0x1b80u);

        // No connector matches: the only card is still named.
        const DrmConnectorInfo unknown = findDrmConnector(edidNamed("OTHER", 3), drm);
        QCOMPARE(unknown.slotPath, QString());
        QCOMPARE(unknown.cardId, QStringLiteral("0000:01:00.0"));

        // With two cards an unknown display belongs to neither.
        const QString gpu2 = devices + "/0000:02:00.0";
        // The second card needs neither ID files nor connectors: its presence alone rules out
        // naming "the only card".
        QVERIFY(QDir().mkpath(gpu2 + "/drm/card1"));
        QVERIFY(QFile::link(gpu2, gpu2 + "/drm/card1/device"));
        QVERIFY(QFile::link(gpu2 + "/drm/card1", drm + "/card1"));
        QCOMPARE(findDrmConnector(QByteArray(), drm).cardId, QString());
        // A directory that doesn't exist gives an empty result, even for the EDID of a connector
        // that is present in the other tree.
        QCOMPARE(findDrmConnector(hdmi, dir.path() + "/missing").cardId, QString());
    }

    void edidNames_data()
    {
        QTest::addColumn<QByteArray>("edid");
        QTest::addColumn<QString>("name");
        QTest::newRow("name ended by a line feed") << edidNamed("DELL U2412M", 1) << "DELL U2412M";
        // Without a line feed to end it, the name has to stop at the end of the 13-byte field.
        QTest::newRow("name filling all 13 bytes") << edidNamed("ABCDEFGHIJKLM", 1) << "ABCDEFGHIJKLM";
        QTest::newRow("no name descriptor") << QByteArray(128, '\x01') << "";
        // The name descriptor, bytes 72 to 89, is still complete within these 100 bytes, but a
        // block shorter than 128 bytes gives no name.
        QTest::newRow("truncated block") << edidNamed("DELL", 1).left(100) << "";
    }

    void edidNames()
    {
        QFETCH(QByteArray, edid);
        QFETCH(QString, name);
        QCOMPARE(edidProductName(edid), name);
    }

    // Desktop conversions ----------------------------------------------------------------

    void droppedUrls()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Blanks and umlauts have to be percent-encoded in a URL, so a slip in converting between
        // path and URL would show here.
        const QString path = dir.path() + QString::fromUtf8("/Bühne mit Lücke.png");
        QVERIFY(writeFile(path, "x"));
        const QUrl existing = QUrl::fromLocalFile(path);
        QCOMPARE(resolveDroppedFileUrl(existing), existing);

        const QUrl missing = QUrl::fromLocalFile(dir.path() + "/gone file.png");
        // A missing local file keeps its path, so the caller can still name it. The empty result
        // is what the web address below gets.
        QCOMPARE(resolveDroppedFileUrl(missing).toLocalFile(), dir.path() + "/gone file.png");
        QVERIFY(resolveDroppedFileUrl(QUrl(QStringLiteral("https://example.invalid/a.png"))).isEmpty());

        QVERIFY(!revealInFinder(dir.path() + "/gone file.png"));
        QVERIFY(!revealInFinder(QString()));
        QCOMPARE(applicationLocalizedName(), QCoreApplication::applicationName());
    }
};

KORVALITE_TEST_MAIN(TestDisplays)
#include "tst_displays.moc"
