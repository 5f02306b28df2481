/*
 * Checks the tree model of displays and their screens, from the rows a view sees down to the
 * pairing of screens with outputs. A typical test fills a FakeDisplays and then builds an
 * OutputDeviceModel, whose constructor already reads the list; later edits of the list take effect
 * with updateOutputDevices(). That call replaces the records, so screens and displays are fetched
 * from the model again after it. Where a pairing must happen once or silently, the captured log
 * lines are counted.
 */
#include "outputs/devicetree.h"

#include "outputs/output.h"
#include "tests/outputs/fakedisplays.h"
#include "tests/support/logcapture.h"
#include "tests/support/testmain.h"

#include <QtCore/QHash>
#include <QtCore/QItemSelectionModel>

#include <memory>

namespace {

// The role hands the pointer out as void *, so the compiler can't check this cast; an invalid
// QVariant comes out as a null pointer.
OutputScreen *screenAt(const OutputDeviceModel &model, const QModelIndex &index)
{
    return static_cast<OutputScreen *>(model.data(index, OutputDeviceModel::OutputScreenPointerRole).value<void *>());
}

int countStartingWith(const LogCapture &capture, const QString &start)
{
    int count = 0;
    for (const QString &line : capture.texts())
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the slot of the same name. The class has no fields: what a test needs
// lives in its own local variables.
class TestDeviceTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows, columns and roles ---------------------------------------------------------

    void undividedDisplayRows()
    {
        // The fake has to be declared before the model. The model reads the list while it is
        // constructed, and since locals are destroyed in reverse order the fake stays installed
        // until the model is gone.
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("DELL U2412M"), true);
        OutputDeviceModel model(nullptr);

        // Row 0 is the None screen and row 1 the display. The graphics card has no row of its own;
        // its name appears in the second column.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 3);
        const QModelIndex none = model.index(0, 0);
        const QModelIndex display = model.index(1, 0);
        QCOMPARE(model.rowCount(display), 0);
        QVERIFY(!model.parent(display).isValid());
        QCOMPARE(model.rowCount(model.index(1, 1)), 0);

        QCOMPARE(model.data(none).toString(), QStringLiteral("None"));
        QVERIFY(!model.data(model.index(0, 2)).isValid());
        QCOMPARE(model.data(display).toString(), QStringLiteral("DELL U2412M"));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("GeForce GTX 1080/PCIe/SSE2 1"));
        QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("1920x1080"));
        QCOMPARE(model.data(model.index(1, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
        QCOMPARE(model.data(model.index(1, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
        QVERIFY(!model.data(display, Qt::DecorationRole).isValid());
        QVERIFY(!model.data(QModelIndex()).isValid());

        // The display row stands for its whole screen.
        OutputScreen *whole = screenAt(model, display);
        QCOMPARE(whole, model.screens().at(1));
        QCOMPARE(whole->label(), QStringLiteral("Screen"));
        QCOMPARE(screenAt(model, none), model.noneScreen());
        QCOMPARE(model.displayFromIndex(display), model.displays().first());
        // The display row yields a display but no screen here, and the None row a screen but no
        // display. The pointer role is different: it gives a screen for both rows.
        QVERIFY(!model.screenFromIndex(display));
        QCOMPARE(model.screenFromIndex(none), model.noneScreen());
        QVERIFY(!model.displayFromIndex(none));

        QVERIFY(model.flags(display) & Qt::ItemIsSelectable);
        QVERIFY(model.flags(display) & Qt::ItemIsEnabled);
        QVERIFY(!(model.flags(QModelIndex()) & Qt::ItemIsSelectable));
        QVERIFY(!model.index(2, 0).isValid());
        QVERIFY(!model.index(0, 3).isValid());
        QCOMPARE(model.selectionModel()->model(), &model);
    }

    void splitterRowsAndLookups()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        // 3072 / 768 = 4 is above the ratio of 3.75 from which a wide display is cut in three, so
        // this one becomes a box with three parts. A box is named after the cut, so the empty
        // product name doesn't show.
        fake.add(QRect(1920, 0, 3072, 768), QString());
        OutputDeviceModel model(nullptr);

        const QModelIndex box = model.index(2, 0);
        QCOMPARE(model.data(box).toString(), QStringLiteral("TH2Go"));
        // The box has six screens but five child rows: the span over all three parts is
        // represented by the box's own row.
        QCOMPARE(model.rowCount(box), 5);
        QStringList rows;
        for (int row = 0; row < model.rowCount(box); ++row) {
            const QModelIndex child = model.index(row, 0, box);
            QCOMPARE(model.parent(child), box);
            rows.append(model.data(child).toString());
        }
        QCOMPARE(rows, (QStringList{"Screen 1", "Screen 2", "Screen 3", "Screen 1+2", "Screen 2+3"}));
        QCOMPARE(model.data(model.index(0, 2, box)).toString(), QStringLiteral("1024x768"));

        const OutputDisplay *display = model.displays().at(1);
        // screenAt() counts in creation order: the parts are 0 to 2, the pairs 3 and 4, and the
        // whole span 5. Numbers outside that range give null, as checked below for 6 and -1.
        OutputScreen *all = display->screenAt(5);
        OutputScreen *twoThree = display->screenAt(4);
        QCOMPARE(all->label(), QStringLiteral("Screen 1+2+3"));
        QCOMPARE(model.indexOfScreen(all), box);
        const QModelIndex twoThreeIndex = model.indexOfScreen(twoThree);
        QCOMPARE(twoThreeIndex.row(), 4);
        QCOMPARE(twoThreeIndex.parent(), box);
        QCOMPARE(model.noneScreenIndex(), model.index(0, 0));
        QVERIFY(!display->screenAt(6));
        QVERIFY(!display->screenAt(-1));
        QCOMPARE(display->title(), QStringLiteral("2 TH2Go"));
        QCOMPARE(model.indexOfMatchingScreen(8, display->screenAt(1)->geometry(), display->screenAt(1)->screenName()),
            model.index(1, 0, box));

        // Records of an earlier rebuild are no rows of the new tree.
        model.updateOutputDevices();
        QVERIFY(!model.indexOfScreen(nullptr).isValid());
        // The pointers fetched before the rebuild belong to replaced records, so the display and
        // its screen are looked up anew instead of reusing `all`.
        QCOMPARE(model.indexOfScreen(model.displays().at(1)->screenAt(5)), model.index(2, 0));
    }

    // Identity ------------------------------------------------------------------------

    void screenIdentity()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        // 3840 / 1080 = 3.56 lies between 2.5 and 3.75, so this display is cut in two. The screens
        // list is then None, the main screen, the two parts and their span.
        fake.add(QRect(1920, 0, 3840, 1080), QStringLiteral("Box"));
        OutputDeviceModel model(nullptr);
        OutputScreen *none = model.noneScreen();
        OutputScreen *main = model.screens().at(1);
        OutputScreen *part1 = model.screens().at(2);
        OutputScreen *part2 = model.screens().at(3);

        QCOMPARE(none->screenName(), QStringLiteral("Desktop"));
        QCOMPARE(main->screenName(), fake.displays.at(0).slotPath + QStringLiteral("/Main on DP-1 of X screen 0"));
        // Both parts name their display; the rectangle tells them apart.
        QCOMPARE(part1->screenName(), fake.displays.at(1).slotPath + QStringLiteral("/DH2Go on DP-2 of X screen 0"));
        QCOMPARE(part1->screenName(), part2->screenName());
        QVERIFY(part1->isSame(4, part1->geometry(), part1->screenName()));
        QVERIFY(!part1->isSame(4, part2->geometry(), part2->screenName()));
        // The given type is not compared, except that two None screens match.
        QVERIFY(part2->isSame(2, part2->geometry(), part2->screenName()));
        QVERIFY(none->isSame(0, QRect(5, 5, 1, 1), QStringLiteral("anything")));
        QVERIFY(!main->isSame(0, QRect(5, 5, 1, 1), QStringLiteral("anything")));
        QCOMPARE(model.findScreen(0, QRect(), QString()), none);
        QCOMPARE(model.findScreen(8, part2->geometry(), part2->screenName()), part2);
        QVERIFY(OutputScreen::sameScreen(0, QRect(), "a", 0, QRect(1, 1, 2, 2), "b"));
        // One None type is not enough for a match regardless of place: with 2 against 0 the
        // rectangle and the name decide, and here they agree.
        QVERIFY(OutputScreen::sameScreen(2, QRect(), "a", 0, QRect(), "a"));
        QVERIFY(!OutputScreen::sameScreen(2, QRect(), "a", 2, QRect(), "b"));
        QCOMPARE(part1->device(), model.devices().first());
        QCOMPARE(part1->display(), model.displays().at(1));
    }

    // What a display's identity is made of, and what files of earlier
    // versions hold of it. The display looked at comes second, after a
    // named main display.
    void displayIdentity_data()
    {
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("connector");
        QTest::addColumn<int>("xScreen");
        QTest::addColumn<QString>("slotPath");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("olderIdentity");
        // True where the older identity ends in an order number. Such a name can pass to another
        // display when the list changes, so it is kept apart from names that stay with their
        // display.
        QTest::addColumn<bool>("olderIsOrder");
        const QString slot = QStringLiteral("/sys/devices/pci0000:00/0000:00:02.0/drm/card0/card0-HDMI-A-1");
        // The identity is made of the slot path, a slash, the name, the connector and the X
        // screen; the older form ends after the name.
        QTest::newRow("product name and slot path")
            << "EPSON PJ" << "HDMI-1" << 0 << slot << QSize(1920, 1080) << slot + "/EPSON PJ on HDMI-1 of X screen 0"
            << slot + "/EPSON PJ" << false;
        // The number is 1 although this display is second in the list, because the named main
        // display before it uses up no number.
        QTest::newRow("no product name: no order number either")
            << "" << "DUMMY1" << 0 << "" << QSize(1920, 1080) << "/Ext.Disp. on DUMMY1 of X screen 0"
            << "/Ext.Disp. 1" << true;
        QTest::newRow("separate X screen") << "" << "screen" << 1 << "" << QSize(1024, 768)
                                           << "/Ext.Disp. on screen of X screen 1" << "/Ext.Disp. 1" << true;
        // A box has no order number in its older name, so that name counts as a plain one even
        // without a product name.
        QTest::newRow("splitter box without product name")
            << "" << "DP-3" << 0 << "" << QSize(3840, 1080) << "/DH2Go on DP-3 of X screen 0" << "/DH2Go" << false;
        QTest::newRow("no connector name") << "" << "" << 0 << "" << QSize(1920, 1080) << "/Ext.Disp. on X screen 0"
                                           << "/Ext.Disp. 1" << true;
    }

    void displayIdentity()
    {
        QFETCH(QString, productName);
        QFETCH(QString, connector);
        QFETCH(int, xScreen);
        QFETCH(QString, slotPath);
        QFETCH(QSize, size);
        QFETCH(QString, identity);
        QFETCH(QString, olderIdentity);
        QFETCH(bool, olderIsOrder);
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        // The reference points into the fake's list, and another add() could move the list's
        // storage. The fields are therefore changed at once, before the model reads them.
        DisplayInfo &info = fake.add(QRect(QPoint(1920, 0), size), productName);
        info.name = connector;
        info.glScreen = xScreen;
        info.slotPath = slotPath;
        OutputDeviceModel model(nullptr);

        const OutputDisplay *display = model.displays().at(1);
        QCOMPARE(display->identity(), identity);
        QCOMPARE(display->olderIdentity(), olderIdentity);
        QCOMPARE(display->olderIdentityIsOrder(), olderIsOrder);
        // Every screen of the display goes by it.
        for (const OutputItem *child : display->children()) {
            const auto *screen = dynamic_cast<const OutputScreen *>(child);
            QVERIFY(screen);
            QCOMPARE(screen->screenName(), identity);
            QCOMPARE(screen->olderScreenName(), olderIdentity);
            QVERIFY(screen->hasName(identity));
            // The two queries divide the older names between them: a numbered one is recognised by
            // hasOrderName() alone, a plain one by hasName() alone. The newer identity is accepted
            // by hasName() in either case.
            QCOMPARE(screen->hasName(olderIdentity), !olderIsOrder);
            QCOMPARE(screen->hasOrderName(olderIdentity), olderIsOrder);
            QVERIFY(!screen->hasOrderName(identity));
            // Either identity with the screen's rectangle is the screen.
            QVERIFY(screen->isSame(screen->type(), screen->geometry(), identity));
            QVERIFY(screen->isSame(screen->type(), screen->geometry(), olderIdentity));
            // The rectangle is compared exactly: a shift of one pixel is enough to make it another
            // screen.
            QVERIFY(!screen->isSame(screen->type(), screen->geometry().translated(1, 0), olderIdentity));
        }
    }

    // Displays without a product name switched off and on: Qt lists one that
    // comes back last. Its order number changes and takes the others' with
    // it; the identity of each stays.
    void identityOutlivesTheOrder()
    {
        FakeDisplays fake;
        for (int i = 0; i < 3; ++i) {
            DisplayInfo &info = fake.add(QRect(i * 2000, 0, 1920, 1080), QString(), i == 0);
            info.name = QStringLiteral("DUMMY%1").arg(i);
            // Without slot paths and product names, the connector is the one part of the identity
            // that tells these three displays apart.
            info.slotPath.clear();
        }
        OutputDeviceModel model(nullptr);
        // Keyed by connector because positions change in this test. The map holds strings rather
        // than display pointers, so `before` stays usable after the rebuilds.
        const auto identities = [&model] {
            QHash<QString, QString> byConnector;
            for (const OutputDisplay *display : model.displays())
                byConnector.insert(display->connector(), display->identity());
            return byConnector;
        };
        const QHash<QString, QString> before = identities();
        QCOMPARE(before.size(), 3);
        QCOMPARE(model.displays().at(2)->olderIdentity(), QStringLiteral("/Ext.Disp. 3"));

        // With the middle display gone, DUMMY2 moves from the third place to the second, and its
        // older name drops from number 3 to number 2.
        const DisplayInfo middle = fake.displays.takeAt(1);
        model.updateOutputDevices();
        QCOMPARE(model.displays().at(1)->connector(), QStringLiteral("DUMMY2"));
        QCOMPARE(model.displays().at(1)->olderIdentity(), QStringLiteral("/Ext.Disp. 2"));
        QCOMPARE(model.displays().at(1)->identity(), before.value(QStringLiteral("DUMMY2")));

        // The order is now DUMMY0, DUMMY2, DUMMY1, so the older name with number 3, which DUMMY2
        // had at first, belongs to DUMMY1.
        fake.displays.append(middle);
        model.updateOutputDevices();
        QCOMPARE(model.displays().at(2)->olderIdentity(), QStringLiteral("/Ext.Disp. 3"));
        QCOMPARE(identities(), before);

        // The primary display moved: the screens' types follow it, the
        // identities do not.
        fake.displays[0].primary = false;
        fake.displays[2].primary = true;
        model.updateOutputDevices();
        QCOMPARE(model.displays().at(2)->screenAt(0)->type(), int(OutputScreen::MainDisplay));
        QCOMPARE(model.displays().at(0)->screenAt(0)->type(), int(OutputScreen::OtherDisplay));
        QCOMPARE(identities(), before);
    }

    // Whole displays are alike whichever is primary; parts only match parts
    // of the same place.
    void screenKinds_data()
    {
        // Type 0 is the None screen, 1 the whole main display and 2 another whole display. Parts
        // are 4, 8 and 16, and a span is the sum of its parts, so 12 = 4 + 8 is the span of the
        // first two.
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("primary and other display") << 1 << 2 << true;
        QTest::newRow("other and primary display") << 2 << 1 << true;
        QTest::newRow("the same display type") << 2 << 2 << true;
        QTest::newRow("whole display and first part") << 2 << 4 << false;
        QTest::newRow("primary display and None screen") << 1 << 0 << false;
        QTest::newRow("first and second part") << 4 << 8 << false;
        QTest::newRow("span and its first part") << 12 << 4 << false;
        QTest::newRow("the same span") << 12 << 12 << true;
    }

    void screenKinds()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(bool, same);
        QCOMPARE(OutputScreen::sameKind(a, b), same);
    }

    // Pairing screens and outputs -------------------------------------------------------

    void pairAndRelease()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        OutputDeviceModel model(nullptr);
        OutputScreen *screen = model.screens().at(1);
        Output output(QStringLiteral("Main Projector"));

        LogCapture capture;
        screen->setOutput(&output);
        QCOMPARE(output.screen(), screen);
        QCOMPARE(screen->output(), &output);
        QVERIFY(!screen->isFree());
        QCOMPARE(countStartingWith(capture, QStringLiteral("LOG: Assign screen (")), 1);

        // Pairing again changes nothing and logs nothing.
        screen->setOutput(&output);
        // The same pair is requested once from each side, and the count stays at the one line of
        // the first pairing.
        output.assignScreen(screen);
        QCOMPARE(countStartingWith(capture, QStringLiteral("LOG: Assign screen (")), 1);

        screen->setOutput(nullptr);
        QVERIFY(!output.screen());
        QVERIFY(screen->isFree());
        QCOMPARE(countStartingWith(capture, QStringLiteral("LOG: Unassign screen to output (")), 1);
    }

    // An occupied real screen given to another output moves to it; the None
    // screen shows any number of outputs.
    void occupiedScreenMoves()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        fake.add(QRect(1920, 0, 1920, 1080), QStringLiteral("Side"));
        OutputDeviceModel model(nullptr);
        OutputScreen *main = model.screens().at(1);
        OutputScreen *side = model.screens().at(2);
        Output a(QStringLiteral("A"));
        Output b(QStringLiteral("B"));

        main->setOutput(&b);
        // Capturing starts after b has been paired, so the two lines counted below come from the
        // takeover alone.
        LogCapture capture;
        main->setOutput(&a);
        QCOMPARE(main->output(), &a);
        QCOMPARE(main->outputs().size(), 1);
        QCOMPARE(a.screen(), main);
        QVERIFY(!b.screen());
        const QStringList lines = capture.texts();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("LOG: Assign screen (")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("LOG: Unassign screen to output (")));

        // Directly through the output: the same rule.
        b.assignScreen(main);
        QCOMPARE(main->output(), &b);
        QVERIFY(!a.screen());

        // An output given a second screen leaves the first one free.
        b.assignScreen(side);
        QVERIFY(main->isFree());
        QCOMPARE(side->output(), &b);

        OutputScreen *none = model.noneScreen();
        none->setOutput(&a);
        b.assignScreen(none);
        QCOMPARE(a.screen(), none);
        QCOMPARE(b.screen(), none);
        QVERIFY(side->isFree());
        // The outputs are listed in the order in which they came, whether the pairing was
        // requested through the screen or through the output.
        QCOMPARE(none->outputs(), (QList<Output *>{&a, &b}));
        // isFree() stays true for the None screen even with two outputs on it, unlike a real
        // screen, which is taken by a single one.
        QVERIFY(none->isFree());
        // Releasing the None screen releases every output on it.
        none->setOutput(nullptr);
        QVERIFY(!a.screen());
        QVERIFY(!b.screen());
        QVERIFY(none->outputs().isEmpty());
    }

    // setScreen remembers the display and pairs silently; telling the entry
    // afterwards, as the output model does, changes nothing.
    void setScreenPairsSilently()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        OutputDeviceModel model(nullptr);
        OutputScreen *screen = model.screens().at(1);
        Output output(QStringLiteral("Main Projector"));

        LogCapture capture;
        output.setScreen(screen->type(), screen->geometry(), screen->screenName(), screen);
        // setScreen() has already joined the two, so this call finds the pair complete and logs no
        // assignment.
        screen->setOutput(&output);
        QCOMPARE(output.screen(), screen);
        QCOMPARE(screen->output(), &output);
        QCOMPARE(output.screenType(), 1);
        QCOMPARE(output.geometry(), screen->geometry());
        QCOMPARE(output.screenName(), screen->screenName());
        QCOMPARE(countStartingWith(capture, QStringLiteral("LOG: Assign screen (")), 0);
    }

    // No pointer outlives its record: a rebuild releases the outputs of the old
    // screens, and a deleted output frees its screen.
    void lifetimes()
    {
        FakeDisplays fake;
        fake.add(QRect(0, 0, 1920, 1080), QStringLiteral("Main"), true);
        OutputDeviceModel model(nullptr);
        Output kept(QStringLiteral("Kept"));
        model.screens().at(1)->setOutput(&kept);
        model.updateOutputDevices();
        QVERIFY(!kept.screen());
        // A pairing is not carried over: the new record of the same display starts out free.
        QVERIFY(model.screens().at(1)->isFree());

        OutputScreen *screen = model.screens().at(1);
        LogCapture capture;
        {
            Output gone(QStringLiteral("Gone"));
            gone.assignScreen(screen);
            gone.assignScreen(nullptr);
            gone.assignScreen(model.noneScreen());
            kept.assignScreen(model.noneScreen());
            Output alsoGone(QStringLiteral("Also gone"));
            screen->setOutput(&alsoGone);
        }
        QVERIFY(screen->isFree());
        QCOMPARE(model.noneScreen()->outputs(), QList<Output *>{&kept});
        // The first line comes from assignScreen(nullptr). At the end of the block alsoGone is
        // destroyed first and leaves the real screen, then gone leaves the None screen, which
        // makes 3. The output kept stays where it is and adds none.
        QCOMPARE(countStartingWith(capture, QStringLiteral("LOG: Unassign screen to output (")), 3);

        // The model goes before the output.
        auto doomed = std::make_unique<OutputDeviceModel>(nullptr);
        // Leaving the first model's None screen, kept now sits on a screen of another model. The
        // unique_ptr lets that model be destroyed while the output lives on; with plain locals
        // declared in the usual order the output would go first.
        doomed->screens().at(1)->setOutput(&kept);
        doomed.reset();
        QVERIFY(!kept.screen());
    }
};

KORVALITE_TEST_MAIN(TestDeviceTree)
#include "tst_devicetree.moc"
