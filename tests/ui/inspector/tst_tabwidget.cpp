/*
 * Drives TabWidget through mouse clicks and index calls, and checks that the page buttons, the
 * current page, the visible page and the signals agree. Each test has its own widget, fills it,
 * mostly through addThreePages(), and shows it before it reads visibility or button positions.
 * pageButtons() turns screen positions into page indexes, so the tests can name a button by its
 * page. Where a signal spy is created matters: before filling it also counts the signals of adding
 * pages, after filling only those of the action tested.
 */
#include "ui/inspector/tabwidget.h"

#include "tests/support/testmain.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

// A failed grab or save fails the running test. mkpath() also succeeds when the folder is already
// there.
void saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = QString::fromLocal8Bit(qgetenv("KORVALITE_TEST_ARTIFACTS"));
    // An unset variable and an empty one both give an empty string here, and both fall back to the
    // temporary folder.
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/korvalite-test-images");
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// The page buttons in page order (the collapse button left out).
QList<QToolButton *> pageButtons(TabWidget &tabs)
{
    QList<QToolButton *> buttons;
    for (QToolButton *button : tabs.findChildren<QToolButton *>()) {
        // The collapse button is known only by its object name, matched exactly, including the
        // small b in "button".
        if (button->objectName() != QLatin1String("collapseToolbutton"))
            buttons.append(button);
    }
    // findChildren() returns the buttons in the order of the object tree, which need not be the
    // order on screen. x() is settled only once the layout has run, so call this after the widget
    // has been shown.
    std::sort(buttons.begin(), buttons.end(),
        [](QToolButton *a, QToolButton *b) { return a->x() < b->x(); });
    return buttons;
}

// Gives the whole pattern from left to right, so one comparison shows both that the right button
// is checked and that no other is.
QList<bool> checkedStates(TabWidget &tabs)
{
    QList<bool> states;
    for (QToolButton *button : pageButtons(tabs))
        states.append(button->isChecked());
    return states;
}

QIcon twoStateIcon(const QColor &off, const QColor &on)
{
    QPixmap offPixmap(32, 32);
    offPixmap.fill(off);
    QPixmap onPixmap(32, 32);
    onPixmap.fill(on);
    QIcon icon;
    // The Off pixmap is drawn for an unchecked button and the On pixmap for a checked one, so the
    // screenshots show the state by colour.
    icon.addPixmap(offPixmap, QIcon::Normal, QIcon::Off);
    icon.addPixmap(onPixmap, QIcon::Normal, QIcon::On);
    return icon;
}

// Three labelled pages, as a side panel is filled; returns the pages.
QList<QWidget *> addThreePages(TabWidget &tabs)
{
    QList<QWidget *> pages;
    const QStringList names{QStringLiteral("Media"), QStringLiteral("Surface"), QStringLiteral("Fixture")};
    for (const QString &name : names) {
        auto *page = new QLabel(name);
        pages.append(page);
        tabs.addTab(page, twoStateIcon(QColor(70, 70, 70), QColor(11, 215, 243)), name,
            QStringLiteral("Manage ") + name);
    }
    return pages;
}

} // namespace

class TestTabWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addingPagesMakesTheLastCurrent()
    {
        TabWidget tabs(nullptr, true);
        // Created before the pages are added, because the signals under test are sent while
        // adding.
        QSignalSpy changed(&tabs, &TabWidget::currentIndexChanged);
        const QList<QWidget *> pages = addThreePages(tabs);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));

        // Three pages give two signals: the first page becomes current without one, and the next
        // two report 1 and 2.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toInt(), 1);
        QCOMPARE(changed.at(1).at(0).toInt(), 2);
        QCOMPARE(checkedStates(tabs), (QList<bool>{false, false, true}));
        QCOMPARE(tabs.count(), 3);
        QCOMPARE(tabs.currentIndex(), 2);
        QVERIFY(pages.at(2)->isVisible());
        QVERIFY(!pages.at(0)->isVisible());
        QCOMPARE(pageButtons(tabs).at(1)->statusTip(), QStringLiteral("Manage Surface"));
        saveScreenshot(&tabs, QStringLiteral("tabwidget-three-pages"));
    }

    void singlePageIsShownAndChecked()
    {
        TabWidget tabs(nullptr, true);
        QSignalSpy changed(&tabs, &TabWidget::currentIndexChanged);
        auto *page = new QLabel(QStringLiteral("Media"));
        QCOMPARE(tabs.addTab(page, QStringLiteral("Media"), QStringLiteral("Manage Media Input")), 0);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        // The first page brings no signal, so its page and its checked button must be right
        // without any listener's help.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(checkedStates(tabs), (QList<bool>{true}));
        QVERIFY(page->isVisible());
    }

    void clickingAButtonSwitchesPage()
    {
        TabWidget tabs(nullptr, true);
        const QList<QWidget *> pages = addThreePages(tabs);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        // Created after filling, so the two signals from adding pages are not counted.
        QSignalSpy changed(&tabs, &TabWidget::currentIndexChanged);
        // The signal comes before the page changes.
        int currentWhenSignalled = -2;
        // The lambda runs inside the emission and so reads the index in the middle of the change.
        // The expected 2 is the old page; the starting value -2 would remain if it never ran.
        connect(&tabs, &TabWidget::currentIndexChanged, &tabs,
            [&] { currentWhenSignalled = tabs.currentIndex(); });

        QTest::mouseClick(pageButtons(tabs).at(0), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 0);
        QCOMPARE(currentWhenSignalled, 2);
        QCOMPARE(tabs.currentIndex(), 0);
        QCOMPARE(checkedStates(tabs), (QList<bool>{true, false, false}));
        QVERIFY(pages.at(0)->isVisible());
        QVERIFY(!pages.at(2)->isVisible());

        // The current page's button changes nothing.
        QTest::mouseClick(pageButtons(tabs).at(0), Qt::LeftButton);
        tabs.setCurrentIndex(0);
        QCOMPARE(changed.count(), 1);
        // A checkable button would normally pop out on a second click; the current page's button
        // must stay in.
        QCOMPARE(checkedStates(tabs), (QList<bool>{true, false, false}));
    }

    void tabVisibility_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("inRange");
        QTest::newRow("first page") << 0 << true;
        QTest::newRow("current page") << 2 << true;
        // Indexes outside 0 to 2 must change nothing, and isTabVisible() must answer false for
        // them before and after.
        QTest::newRow("negative") << -1 << false;
        QTest::newRow("one past the last") << 3 << false;
        QTest::newRow("far past the last") << 1000 << false;
    }

    void tabVisibility()
    {
        QFETCH(int, index);
        QFETCH(bool, inRange);
        TabWidget tabs(nullptr, true);
        const QList<QWidget *> pages = addThreePages(tabs);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));

        tabs.setTabVisible(index, false);
        QVERIFY(!tabs.isTabVisible(index));
        // For an index out of range, i != index holds for every page, so the same loop checks that
        // no tab was hidden by mistake.
        for (int i = 0; i < tabs.count(); ++i)
            QCOMPARE(tabs.isTabVisible(i), i != index);
        // A hidden tab keeps its button object; only its visibility changes, so three are still
        // found.
        QCOMPARE(pageButtons(tabs).size(), 3);
        // Hiding the current page's tab keeps it current but hides the page.
        QCOMPARE(tabs.currentIndex(), 2);
        // Page 2 is the current one: hiding tab 0 leaves it on screen, hiding tab 2 takes it away.
        QCOMPARE(pages.at(2)->isVisible(), index != 2);

        tabs.setTabVisible(index, true);
        QCOMPARE(tabs.isTabVisible(index), inRange);
        for (int i = 0; i < tabs.count(); ++i)
            QVERIFY(tabs.isTabVisible(i));
        // The current page comes back with its tab, without another setCurrentIndex().
        QVERIFY(pages.at(2)->isVisible());
        // A page that is not current stays hidden when its tab is shown.
        QVERIFY(!pages.at(0)->isVisible());
    }

    void collapseButtonTriggersTheAction_data()
    {
        QTest::addColumn<bool>("collapseAfterButtons");
        QTest::newRow("collapse button at the right") << true;
        QTest::newRow("collapse button at the left") << false;
    }

    void collapseButtonTriggersTheAction()
    {
        QFETCH(bool, collapseAfterButtons);
        TabWidget tabs(nullptr, collapseAfterButtons);
        addThreePages(tabs);
        // Setting no action first checks that this is accepted and that a real action can still
        // follow.
        tabs.setCollapseAction(nullptr);
        QAction collapse(QStringLiteral("Collapse"));
        // Without this the action has no checked state, and the two clicks could not report true
        // and then false.
        collapse.setCheckable(true);
        tabs.setCollapseAction(&collapse);
        // Sized to the hint, which must be 256 wide on whichever side the collapse button stands.
        tabs.resize(tabs.sizeHint().width(), 300);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QCOMPARE(tabs.sizeHint().width(), 256);

        auto *collapseButton = tabs.findChild<QToolButton *>(QStringLiteral("collapseToolbutton"));
        QVERIFY(collapseButton);
        QCOMPARE(collapseButton->iconSize(), QSize(14, 14));
        const QList<QToolButton *> buttons = pageButtons(tabs);
        if (collapseAfterButtons)
            QVERIFY(collapseButton->x() > buttons.last()->x());
        else
            QVERIFY(collapseButton->x() < buttons.first()->x());

        QSignalSpy toggled(&tabs, &TabWidget::collapseToggled);
        QTest::mouseClick(collapseButton, Qt::LeftButton);
        QTest::mouseClick(collapseButton, Qt::LeftButton);
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        // Each data row has its own image name, so the second run does not overwrite the picture
        // of the first.
        saveScreenshot(&tabs, collapseAfterButtons ? QStringLiteral("tabwidget-collapse-right")
                                                   : QStringLiteral("tabwidget-collapse-left"));
    }
};

KORVALITE_TEST_MAIN(TestTabWidget)
#include "tst_tabwidget.moc"
