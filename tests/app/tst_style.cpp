/*
 * Checks the application's style, its splash window and its key-sequence filter. The style is
 * installed for the whole application before the first test, so the menu and slider shown here are
 * drawn and driven by it; other tests make a KorStyle of their own and call it directly. Drawing
 * is judged by pixels, on transparent images or on a grab of the widget. Keys are sent as made-up
 * release events to a plain QObject, so the filter needs no window or focus. Each function ending
 * in _data supplies the rows for the test of the same name.
 */
#include "app/keysequencefilter.h"
#include "app/korstyle.h"
#include "app/splashscreen.h"
#include "tests/support/testmain.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>

#include <memory>

namespace {

QImage blank(const QSize &size = QSize(80, 60))
{
    QImage image(size, QImage::Format_ARGB32);
    // A QImage made from a size and format starts with undefined pixels; without the fill, two
    // blank images could differ and the comparisons below would mean nothing.
    image.fill(Qt::transparent);
    return image;
}

// The rows of the image that hold at least one opaque white pixel.
QList<int> whiteRows(const QImage &image)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == qRgba(255, 255, 255, 255)) {
                rows.append(y);
                // One white pixel is enough, so each row is listed once and the list comes out in
                // ascending order, ready to compare with the expected rows.
                break;
            }
        }
    }
    return rows;
}

void release(QObject *target, int key)
{
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the filter has already run when this returns.
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

class TestStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The application takes ownership of the style, so no test may delete it.
        QApplication::setStyle(new KorStyle);
    }

    // ---- KorStyle

    void theStyleIsAProxyNamedKorStyle()
    {
        KorStyle style;
        QCOMPARE(style.objectName(), QStringLiteral("KorStyle"));
        QVERIFY(style.baseStyle() != nullptr);
        // A proxy style passes on to its base what it does not handle; a base that was the style
        // itself would recurse without end.
        QVERIFY(style.baseStyle() != &style);
    }

    void everyColourGroupIsDark_data()
    {
        QTest::addColumn<int>("group");
        QTest::newRow("active") << int(QPalette::Active);
        QTest::newRow("inactive") << int(QPalette::Inactive);
        QTest::newRow("disabled") << int(QPalette::Disabled);
    }

    void everyColourGroupIsDark()
    {
        QFETCH(int, group);
        KorStyle style;
        // A palette built from red has red Window and Button colours, so the dark grey expected
        // below cannot be left over from the start.
        QPalette polished(Qt::red);
        style.polish(polished);
        // The same colours must come out both ways: from polishing an existing palette and from
        // the style's own standard palette.
        for (const QPalette &palette : {polished, style.standardPalette()}) {
            const QPalette::ColorGroup g = QPalette::ColorGroup(group);
            // A disabled widget's text is dimmed.
            const QColor text = g == QPalette::Disabled ? QColor(Qt::lightGray) : QColor(Qt::white);
            QCOMPARE(palette.color(g, QPalette::WindowText), text);
            QCOMPARE(palette.color(g, QPalette::Text), text);
            QCOMPARE(palette.color(g, QPalette::ButtonText), text);
            QCOMPARE(palette.color(g, QPalette::BrightText), QColor(Qt::white));
            // In the disabled group Light equals Window, so an etched shadow painted in Light
            // disappears into the background.
            QCOMPARE(palette.color(g, QPalette::Light), g == QPalette::Disabled ? QColor(Qt::darkGray) : QColor(Qt::white));
            QCOMPARE(palette.color(g, QPalette::Highlight), QColor(Qt::white));
            QCOMPARE(palette.color(g, QPalette::Window), QColor(Qt::darkGray));
            QCOMPARE(palette.color(g, QPalette::Base), QColor(Qt::darkGray));
            QCOMPARE(palette.color(g, QPalette::Button), QColor(Qt::darkGray));
            QCOMPARE(palette.color(g, QPalette::Mid), QColor(Qt::darkGray));
            QCOMPARE(palette.color(g, QPalette::Midlight), QColor(Qt::gray));
            QCOMPARE(palette.color(g, QPalette::Dark), QColor(Qt::black));
            QCOMPARE(palette.color(g, QPalette::Shadow), QColor(Qt::black));
            QCOMPARE(palette.color(g, QPalette::HighlightedText), QColor(Qt::black));
        }
        // Roles it does not set keep what the palette had.
        QCOMPARE(polished.color(QPalette::ColorGroup(group), QPalette::Link), QPalette(Qt::red).color(QPalette::ColorGroup(group), QPalette::Link));
    }

    // In a menu a disabled entry reads dimmer than an enabled one, the etched
    // shadow some base styles draw under disabled text included.
    void disabledMenuEntriesAreDimmer()
    {
        QMenu menu;
        // Both entries carry the same text, so they cover about the same pixels and a difference
        // in ink comes from the colour.
        QAction *enabled = menu.addAction(QStringLiteral("Import Media..."));
        QAction *disabled = menu.addAction(QStringLiteral("Import Media..."));
        disabled->setEnabled(false);
        // popup returns at once, where exec would block the test until the menu closed.
        menu.popup(QPoint(40, 40));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.repaint();
        // The menu as it paints itself: other tests' windows on the shared
        // screen cannot cover it.
        const QImage screen = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The picture is kept for a person to look at only when this variable names a folder;
        // otherwise nothing is written.
        const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            screen.save(QDir(folder).filePath(QStringLiteral("style-disabled-menu-entry.png")));
        }
        const int background = qGray(menu.palette().color(QPalette::Window).rgb());
        // The light the text adds to the entry's background.
        const auto ink = [&](QAction *action) {
            const QRect rect = menu.actionGeometry(action);
            // Pixels darker than the background count as zero, so a dark shadow or edge cannot
            // cancel out the light of the text.
            qint64 sum = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    sum += qMax(0, qGray(screen.pixel(x, y)) - background);
            return sum;
        };
        // The sums below are taken from the grabbed image, so the menu need not stay open for
        // them.
        menu.close();
        QVERIFY(ink(enabled) > 0);
        // With the palette above, the background is grey 128, a solid white pixel adds 127 and a
        // solid light grey one (192) adds 64. Disabled text therefore gives about half the ink,
        // well under the limit of three quarters.
        QVERIFY2(ink(disabled) < ink(enabled) * 3 / 4,
            qPrintable(QStringLiteral("disabled %1, enabled %2").arg(ink(disabled)).arg(ink(enabled))));
        // Being dimmer is not enough: an entry that vanished altogether would pass the check
        // above.
        QVERIFY(ink(disabled) > 0);
    }

    void styleHints()
    {
        KorStyle style;
        QCOMPARE(style.styleHint(QStyle::SH_TitleBar_ModifyNotification), 0);
        QCOMPARE(style.styleHint(QStyle::SH_Slider_AbsoluteSetButtons), int(Qt::LeftButton));
        QCOMPARE(style.styleHint(QStyle::SH_Slider_PageSetButtons), int(Qt::RightButton));
        // A hint outside the three above must get the base style's answer.
        QCOMPARE(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), style.baseStyle()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
    }

    void focusFramesAreNotDrawn()
    {
        KorStyle style;
        QStyleOptionFocusRect option;
        option.rect = QRect(5, 5, 60, 40);
        // Fusion draws its focus rectangle only with State_KeyboardFocusChange set, so the
        // comparison drawing at the end depends on this flag.
        option.state = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange | QStyle::State_Enabled;
        option.palette = style.standardPalette();

        QImage ours = blank();
        {
            // The inner block destroys the painter before the image is compared, so all its
            // drawing has finished by then.
            QPainter painter(&ours);
            style.drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
            style.drawControl(QStyle::CE_FocusFrame, &option, &painter);
        }
        QCOMPARE(ours, blank());

        // The base style does draw a focus frame, so the test would see one.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
        QImage theirs = blank();
        {
            QPainter painter(&theirs);
            fusion->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
        }
        QVERIFY(theirs != blank());
    }

    void dropIndicatorIsWhiteAndOnePixelTallerAtEachEnd_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QList<int>>("rows");
        // The rect has no height, so its top is 20 and its bottom 19; one pixel more at each end
        // gives rows 19 to 20.
        QTest::newRow("between rows: a bar two pixels high") << QRect(10, 20, 50, 0) << QList<int>{19, 20};
        // The rect covers rows 20 to 24, which grow to 19 to 25.
        QTest::newRow("on a row") << QRect(10, 20, 50, 5) << QList<int>{19, 20, 21, 22, 23, 24, 25};
    }

    void dropIndicatorIsWhiteAndOnePixelTallerAtEachEnd()
    {
        QFETCH(QRect, rect);
        QFETCH(QList<int>, rows);
        KorStyle style;
        QStyleOption option;
        option.rect = rect;
        QImage image = blank();
        {
            QPainter painter(&image);
            style.drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter);
        }
        QCOMPARE(whiteRows(image), rows);
        QCOMPARE(image.pixel(rect.left(), rows.first()), qRgba(255, 255, 255, 255));
        // The bar starts exactly at the rect's left edge: it grows up and down, but not to the
        // left.
        QCOMPARE(image.pixel(rect.left() - 1, rows.first()), qRgba(0, 0, 0, 0));
    }

    void messageBoxIconsComeFromTheResources()
    {
        KorStyle style;
        for (QStyle::StandardPixmap icon : {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical}) {
            const QIcon result = style.standardIconImplementation(icon);
            QVERIFY(!result.isNull());
            // availableSizes lists the pictures an icon holds, so an extra size fails here as well
            // as a missing one.
            QCOMPARE(result.availableSizes(), QList<QSize>{QSize(64, 64)});
        }
    }

    void aLeftClickOnTheGrooveJumpsThereARightClickPages()
    {
        QSlider slider(Qt::Horizontal);
        slider.setRange(0, 100);
        slider.setPageStep(10);
        slider.resize(220, 30);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        // The slider has no style of its own and takes the application's; without that, the clicks
        // below would test another style.
        QCOMPARE(slider.style()->objectName(), QStringLiteral("KorStyle"));

        // The click is at three quarters of the 220 pixel width, so the value lands near 75, with
        // some room for the handle's width. A page step from 0 would reach only 10.
        QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(165, 15));
        QVERIFY2(slider.value() >= 70 && slider.value() <= 80, qPrintable(QString::number(slider.value())));

        slider.setValue(20);
        // The press is to the right of the handle at 20, so it pages up once by 10 to 30; a jump
        // would end far higher.
        QTest::mousePress(&slider, Qt::RightButton, Qt::NoModifier, QPoint(200, 15));
        // Holding the button repeats the page step on a timer, so the value is read straight after
        // the press, and the release then ends the repeat.
        QCOMPARE(slider.value(), 30);
        QTest::mouseRelease(&slider, Qt::RightButton, Qt::NoModifier, QPoint(200, 15));
    }

    // ---- Splash

    void splashIsAFramelessPictureOnTop()
    {
        Splash splash;
        QVERIFY(splash.isWindow());
        QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(splash.testAttribute(Qt::WA_TranslucentBackground));
        const QPixmap picture = splash.pixmap(Qt::ReturnByValue);
        // Dividing by the pixel ratio gives the size on screen: at a ratio of 2, a picture of 960
        // by 720 still counts as 480 by 360.
        QCOMPARE(picture.size() / picture.devicePixelRatio(), QSize(480, 360));
    }

    void splashLabels()
    {
        Splash splash;
        QCOMPARE(splash.creditsLabel()->pos(), QPoint(37, 150));
        QCOMPARE(splash.creditsLabel()->font().pointSize(), 10);
        // Only the colour markup is looked for, so the wording of the credits can change without
        // breaking the test.
        QVERIFY(splash.creditsLabel()->text().contains(QStringLiteral("color=\"#0BD7F3\"")));
        QCOMPARE(splash.versionLabel()->geometry(), QRect(37, 275, 300, 75));
        QCOMPARE(splash.versionLabel()->font().pointSize(), 10);
        // The version is spelled out here and again in the test of showing the splash, so a new
        // number has to be changed in both.
        QVERIFY(splash.versionLabel()->text().contains(QStringLiteral("<b>Version 2.0.1 (5321)</b>")));
        QVERIFY(splash.versionLabel()->text().contains(QStringLiteral("color=\"#c1c1c1\"")));
        QCOMPARE(splash.thirdLabel()->geometry(), QRect(305, 65, 100, 18));
        QVERIFY(splash.thirdLabel()->text().isEmpty());
    }

    void showingTheSplashFillsItsTextsAgain()
    {
        Splash splash;
        // The constructor has already filled in the version, so stale text is put in its place;
        // only a refill on showing can bring the version back.
        splash.versionLabel()->setText(QStringLiteral("stale"));
        // The text is read without waiting for the window to appear, so the refill has to happen
        // within show itself.
        splash.show();
        QVERIFY(splash.versionLabel()->text().contains(QStringLiteral("Version 2.0.1 (5321)")));
    }

    void aClickHidesTheSplash()
    {
        Splash splash;
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        QTest::mouseClick(&splash, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        QVERIFY(!splash.isVisible());
    }

    // ---- Key-sequence filter

    void keySequences_data()
    {
        QTest::addColumn<QByteArray>("sequence");   // empty: the built-in one
        QTest::addColumn<QList<int>>("released");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("position");
        const QList<int> builtIn{Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right,
            Qt::Key_Left, Qt::Key_Right, Qt::Key_B, Qt::Key_A};
        // After a full match the position is back at 0, ready for the next round.
        QTest::newRow("the built-in sequence") << QByteArray() << builtIn << 1 << 0;
        // The third Up is wrong where Down is expected, but the last two Ups still form the start
        // of the sequence, so the position stays at 2.
        QTest::newRow("the first key three times") << QByteArray() << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up} << 0 << 2;
        // Down is wrong where the second Up is expected, and no start of the sequence ends in
        // Down, so the position falls to 0.
        QTest::newRow("a wrong key starts again") << QByteArray() << QList<int>{Qt::Key_Up, Qt::Key_Down} << 0 << 0;
        // After A, B, A the next B is wrong where C is expected, but the last A, B are a valid
        // start, so the position drops to 2, not 0. The following A and C then complete the match;
        // starting from nothing would miss it.
        QTest::newRow("an overlapping restart") << QByteArray("ABAC")
                                                << QList<int>{Qt::Key_A, Qt::Key_B, Qt::Key_A, Qt::Key_B, Qt::Key_A, Qt::Key_C} << 1 << 0;
        // Qt::Key_A has the code of the capital letter (65), while a lower-case a is 97, so a
        // sequence has to be written in capitals.
        QTest::newRow("lower-case letters never match") << QByteArray("ab") << QList<int>{Qt::Key_A, Qt::Key_B} << 0 << 0;
        QTest::newRow("twice in a row") << QByteArray("AB") << QList<int>{Qt::Key_A, Qt::Key_B, Qt::Key_A, Qt::Key_B} << 2 << 0;
    }

    void keySequences()
    {
        QFETCH(QByteArray, sequence);
        QFETCH(QList<int>, released);
        QFETCH(int, found);
        QFETCH(int, position);
        // The watched object is declared before the filter, so it outlives it: the filter is
        // destroyed first and drops out of the watched object's filter list.
        QObject watched;
        // An empty row becomes a null pointer, which selects the built-in sequence. Otherwise the
        // pointer refers into the row's byte array, which lives until the test ends.
        EasterEgg filter(&watched, sequence.isEmpty() ? nullptr : sequence.constData());
        watched.installEventFilter(&filter);
        int count = 0;
        // Sender and receiver share a thread, so the lambda runs during the release itself and the
        // count is complete when the loop ends.
        connect(&filter, &EasterEgg::found, &filter, [&count] { ++count; });
        for (int key : released)
            release(&watched, key);
        QCOMPARE(count, found);
        // The count alone cannot tell partial progress from a fresh start: two rows find nothing,
        // yet one ends at 2 and the other at 0.
        QCOMPARE(filter.position(), position);
    }

    void theFilterLetsEveryEventThrough()
    {
        QObject watched;
        // With a sequence of one key, the release below completes it, so the test also covers the
        // event that makes the match: it too must be passed on.
        EasterEgg filter(&watched, "A");
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QKeyEvent releaseEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
        QVERIFY(!filter.eventFilter(&watched, &press));
        QVERIFY(!filter.eventFilter(&watched, &releaseEvent));
    }
};

KORVALITE_TEST_MAIN(TestStyle)
#include "tst_style.moc"
