// The media tab form: the widget tree the media panel is built on, its names,
// texts, ranges, page order, button groups and focus chain.
#include "tests/support/testmain.h"
#include "tests/support/screenshots.h"
#include "ui/control/loopwidget.h"
#include "ui/control/qmappabletoolbutton.h"
#include "ui/control/seekslider.h"
#include "ui/control/slider.h"
#include "ui/mainwindow/korsplitter.h"
#include "ui/media/qdynamicgroupbox.h"

#include "ui_mediatab.h"

#include <QtCore/QDir>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>

namespace {

using TestArtifacts::saveScreen;

// Owns the top widget together with the generated pointers into it. Those pointers lead to
// children of widget, which deletes them, so a test has to keep its Form in scope for as long as
// it uses ui.
struct Form
{
    Form()
    {
        ui.setupUi(&widget);
    }
    QWidget widget;
    Ui::MediaTab ui;
};

} // namespace

// Checks the form by itself, with no document and no panel class behind it: what the buttons do
// here comes from the widgets and their button groups. Every test builds its own form, so a
// checked button or a changed page cannot reach the next test.
class TestMediaTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formName_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        // A null name stands for a widget the caller never named, and setupUi then gives it the
        // form's own name. In the second row the name set beforehand has to survive.
        QTest::newRow("unnamed") << QString() << QStringLiteral("MediaTab");
        QTest::newRow("named") << QStringLiteral("mediaWidget") << QStringLiteral("mediaWidget");
    }
    void formName()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QWidget widget;
        // The name must be in place before setupUi, which looks at the name it finds to decide
        // whether to give its own. Size, title and status tip are set either way, so both rows
        // expect the same values.
        widget.setObjectName(given);
        Ui::MediaTab ui;
        ui.setupUi(&widget);
        QCOMPARE(widget.objectName(), expected);
        QCOMPARE(widget.size(), QSize(354, 1284));
        QCOMPARE(widget.windowTitle(), QStringLiteral("Media"));
        QCOMPARE(widget.statusTip(), QStringLiteral("Select input media"));
    }

    void tree()
    {
        Form form;
        const Ui::MediaTab &ui = form.ui;
        // The splitter holds the bar, the list and the inspector, top to bottom.
        QVERIFY(qobject_cast<KorSplitter *>(ui.splitter));
        QCOMPARE(ui.splitter->orientation(), Qt::Vertical);
        QCOMPARE(ui.splitter->handleWidth(), 4);
        QVERIFY(!ui.splitter->childrenCollapsible());
        // The order matters beyond this test: sizes() of this splitter lists the heights in the
        // same order, bar at 0, list at 1 and inspector at 2, and a saved splitter state goes by
        // position too.
        QCOMPARE(ui.splitter->count(), 3);
        QCOMPARE(ui.splitter->widget(0), ui.previousNextMediaWidget);
        // QCOMPARE needs the same type on both sides, so the list, declared as a subclass, is cast
        // to the QWidget pointer that widget() returns.
        QCOMPARE(ui.splitter->widget(1), static_cast<QWidget *>(ui.mediaListWidget));
        QCOMPARE(ui.splitter->widget(2), ui.mediaTabBottomWidget);
        QCOMPARE(ui.previousNextMediaWidget->maximumHeight(), 22);

        // The inspector's grid: target bar, preview box, scroll area.
        int row = 0, column = 0, rows = 0, columns = 0;
        // Returns the grid cell of w as QPoint(column, row), so x is the column and y the row:
        // QPoint(0, 1) is column 0, second row. The four captured variables keep the full result,
        // spans included, until the next call.
        const auto placeOf = [&](QGridLayout *grid, QWidget *w) {
            grid->getItemPosition(grid->indexOf(w), &row, &column, &rows, &columns);
            return QPoint(column, row);
        };
        QCOMPARE(placeOf(ui.gridLayout_2, ui.controlsDestinationWidget), QPoint(0, 0));
        QCOMPARE(placeOf(ui.gridLayout_2, ui.mediaPreviewGroupBox), QPoint(0, 1));
        QCOMPARE(placeOf(ui.gridLayout_2, ui.mediaScrollArea), QPoint(0, 2));
        QCOMPARE(ui.gridLayout_2->contentsMargins(), QMargins(7, 12, 7, 17));
        QCOMPARE(ui.mediaScrollArea->widget(), ui.mediaScrollAreaWidgetContents);
        QVERIFY(ui.mediaScrollArea->widgetResizable());
        QCOMPARE(ui.mediaPreviewGroupBox->layout(), static_cast<QLayout *>(ui.verticalLayout_8));
        QCOMPARE(ui.verticalLayout_8->indexOf(ui.enableMediaPreviewCheckBox), 0);
        QVERIFY(ui.mediaPreviewGroupBox->alignment() & Qt::AlignHCenter);

        // One page per kind of media, the movie page current.
        const QList<QWidget *> pages{ui.testcardPage, ui.imagePage, ui.moviePage, ui.syphonPage, ui.quartzPage, ui.liveInputPage};
        // The count is compared first because the loop runs over the expected pages: a page added
        // to the end of the form would pass the loop unseen. Index 2 below is the movie page by
        // this same order.
        QCOMPARE(ui.mediaStackedWidget->count(), pages.size());
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(ui.mediaStackedWidget->widget(i), pages.at(i));
        QCOMPARE(ui.mediaStackedWidget->currentIndex(), 2);
        QCOMPARE(ui.verticalLayout_6->indexOf(ui.mediaNameGroupBox), 0);
        QCOMPARE(ui.verticalLayout_6->indexOf(ui.mediaStackedWidget), 1);

        // The transport grid.
        QCOMPARE(placeOf(ui.gridLayout_11, ui.playBackwardToolButton), QPoint(2, 0));
        QCOMPARE(placeOf(ui.gridLayout_11, ui.pauseToolButton), QPoint(3, 0));
        QCOMPARE(placeOf(ui.gridLayout_11, ui.playForwardToolButton), QPoint(4, 0));
        QCOMPARE(placeOf(ui.gridLayout_11, ui.gotoBeginToolButton), QPoint(7, 0));
        QCOMPARE(placeOf(ui.gridLayout_11, ui.prevFrameToolButton), QPoint(9, 0));
        QCOMPARE(placeOf(ui.gridLayout_11, ui.nextFrameToolButton), QPoint(11, 0));
        QCOMPARE(placeOf(ui.gridLayout_11, ui.loopToolButton), QPoint(2, 1));
        QCOMPARE(placeOf(ui.gridLayout_11, ui.playOnceToolButton), QPoint(3, 1));
        QCOMPARE(ui.gridLayout_11->horizontalSpacing(), 0);
        // The movie values span three columns.
        placeOf(ui.gridLayout_8, ui.movieCodecLabel);
        // The call above is made for its side effect, filling the four variables, which are packed
        // here as x, y, width and height. QRect(1, 5, 3, 1) reads as column 1, row 5, three
        // columns wide and one row high.
        QCOMPARE(QRect(column, row, columns, rows), QRect(1, 5, 3, 1));

        // The QC inputs box is the run-time filled one and starts empty.
        QVERIFY(qobject_cast<QDynamicGroupBox *>(ui.qcInputsGroupBox));
        QCOMPARE(ui.qcInputsGroupBox->layout(), static_cast<QLayout *>(ui.gridLayout_6));
        // The panel puts one editor per composition input into this box at run time, so an item
        // left in by the form would sit among them. The two live-input combo boxes are empty for a
        // like reason: their entries come from the device.
        QCOMPARE(ui.gridLayout_6->count(), 0);
        QCOMPARE(ui.liveInputConnectionComboBox->count(), 0);
        QCOMPARE(ui.liveInputVideoFormatComboBox->count(), 0);
    }

    void mappableWidgets()
    {
        Form form;
        const Ui::MediaTab &ui = form.ui;
        // The casts give the braces one common element type, without which the loop does not
        // compile. qobject_cast gives null for a plain QToolButton, so a button that lost its
        // promotion in the form fails here, and the message names it.
        for (QWidget *w : {static_cast<QWidget *>(ui.previousButton), static_cast<QWidget *>(ui.selectButton),
                           static_cast<QWidget *>(ui.nextButton), static_cast<QWidget *>(ui.playBackwardToolButton),
                           static_cast<QWidget *>(ui.pauseToolButton), static_cast<QWidget *>(ui.playForwardToolButton),
                           static_cast<QWidget *>(ui.gotoBeginToolButton), static_cast<QWidget *>(ui.prevFrameToolButton),
                           static_cast<QWidget *>(ui.nextFrameToolButton), static_cast<QWidget *>(ui.loopToolButton),
                           static_cast<QWidget *>(ui.playOnceToolButton)})
            QVERIFY2(qobject_cast<QMappableToolButton *>(w), qPrintable(w->objectName()));
        QVERIFY(qobject_cast<SeekSlider *>(ui.seekSlider));
        QVERIFY(qobject_cast<Slider *>(ui.speedSlider));
        QVERIFY(qobject_cast<Slider *>(ui.audioLevelSlider));
        QVERIFY(qobject_cast<LoopWidget *>(ui.loopRangeWidget));
        QVERIFY(qobject_cast<QMappableRowListView *>(ui.mediaListWidget));
        // The plain ones stay plain.
        for (QWidget *w : {static_cast<QWidget *>(ui.quartzInteractiveButton), static_cast<QWidget *>(ui.revealInFinderButton),
                           static_cast<QWidget *>(ui.mapToSelectedToolButton), static_cast<QWidget *>(ui.uvNoFlipToolButton)})
            QVERIFY2(!qobject_cast<QMappableToolButton *>(w), qPrintable(w->objectName()));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("statusTip");
        // In the text column a null string and an empty one differ: none skips the text check, for
        // widgets such as sliders, while "" demands an empty text, as for the reveal button. In
        // the tool tip and status tip columns none means that the tip must be empty.
        const QString none;
        QTest::newRow("previous") << "previousButton" << "Previous" << none << none;
        QTest::newRow("name caption") << "nameLabel" << "Name:" << none << none;
        QTest::newRow("reveal") << "revealInFinderButton" << "" << "Show In Finder" << "Reveal in Finder";
        QTest::newRow("quartz interactive") << "quartzInteractiveButton" << "..." << none
                                            << "Switch to QC interactive mode: pass Keyboard and Mouse data to the QC composition";
        // Texts are compared whole, so the trailing space counts here and in the audio row.
        QTest::newRow("play caption") << "label_19" << "Play " << none << none;
        QTest::newRow("pause") << "pauseToolButton" << "||" << "Pause playback" << "Pause the current movie";
        QTest::newRow("forward") << "playForwardToolButton" << ">>" << none << "Play the movie forward";
        QTest::newRow("backward") << "playBackwardToolButton" << "<" << none << "Play movie backward";
        QTest::newRow("once") << "playOnceToolButton" << ">" << none << "Play the movie to the end of the loop and pause";
        QTest::newRow("next frame") << "nextFrameToolButton" << "" << "Go to next frame" << "Goto next frame";
        QTest::newRow("loop range") << "loopRangeWidget" << none << "Movie loop" << "Sets the In & Out loop points";
        QTest::newRow("seek") << "seekSlider" << none << "Movie playback position" << "Seek in the current movie";
        QTest::newRow("audio") << "audioEnabledCheckBox" << "Audio " << "Enables movie audio tracks"
                               << "Active/deactivate audio playback for this visual";
        QTest::newRow("hardware") << "preferAVFoundationCheckBox" << "Use Hardware Acceleration if possible"
                                  << "To use hardware acceleration, Korvalite decodes the videos with AVFoundation, it gives better "
                                     "performances but may not be as accurate when setting loop points and playing backward"
                                  << "To use hardware acceleration, Korvalite decodes the videos with AVFoundation, it gives better "
                                     "performances but may not be as accurate when setting loop points and playing backward";
        QTest::newRow("quartz width") << "quartzWidthSpinBox" << none << "Sets Quarts rendering resolution" << none;
        QTest::newRow("quartz fps") << "quartzFPSSpinBox" << none << "Sets Quarts rendering FPS" << none;
        QTest::newRow("keep running") << "liveInputKeepRunningcheckBox" << "Keep camera running (uses more CPU)"
                                      << "If check, the camera will always be ready, but the CPU will always decompress the stream" << none;
        QTest::newRow("xy flip") << "uvXYFlipToolButton" << "..." << none << "Change the surface UV flip (Horizontal and Vertical Flip)";
        QTest::newRow("relative") << "mapToSelectedToolButton" << "RELATIVE" << none << none;
        QTest::newRow("this media") << "mapToThisMediaToolButton" << "THIS MEDIA" << none << none;
        QTest::newRow("controls target") << "label" << "Controls target:" << none << none;
        QTest::newRow("preview") << "enableMediaPreviewCheckBox" << "Enable Preview" << "Enable/Disable media preview"
                                 << "Enable/Disable media preview";
    }
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        QFETCH(QString, statusTip);
        Form form;
        // The lookup goes by object name through all levels of children. A renamed widget gives
        // null and ends the row at the next check instead of being dereferenced.
        QWidget *w = form.widget.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        // Reading text as a Qt property lets one line serve labels, tool buttons and check boxes,
        // which have no common base class with a text() method.
        if (!text.isNull())
            QCOMPARE(w->property("text").toString(), text);
        QCOMPARE(w->toolTip(), toolTip.isNull() ? QString() : toolTip);
        QCOMPARE(w->statusTip(), statusTip.isNull() ? QString() : statusTip);
    }

    void sliderStatusTips()
    {
        Form form;
        // The sign is made from its code point, which keeps the test independent of the encoding
        // of the source file, and is then put in place of %1.
        const QString option(QChar(0x2325));
        QCOMPARE(form.ui.audioLevelSlider->statusTip(), QStringLiteral("Audio level (Press %1 for fine tunning)").arg(option));
        QCOMPARE(form.ui.speedSlider->statusTip(), QStringLiteral("Press %1 for fine tunning").arg(option));
    }

    void quartzRanges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("initial");
        // Width and height start at 1 because a spin box raises its value to the minimum when 0
        // lies below it. The frame rate has a start value of its own, 30, inside its range of 0 to
        // 60.
        QTest::newRow("width") << "quartzWidthSpinBox" << 1 << 10000 << 1;
        QTest::newRow("height") << "quartzHeightSpinBox" << 1 << 10000 << 1;
        QTest::newRow("fps") << "quartzFPSSpinBox" << 0 << 60 << 30;
    }
    void quartzRanges()
    {
        QFETCH(QString, name);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, initial);
        Form form;
        auto *spin = form.widget.findChild<QSpinBox *>(name);
        QVERIFY(spin);
        QCOMPARE(spin->value(), initial);
        QCOMPARE(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
        // Values typed outside the range are refused or clamped by the box.
        spin->setValue(minimum - 1);
        // setValue clamps: in the width row 0 becomes 1 and 10001 becomes 10000, in the frame rate
        // row -1 becomes 0 and 61 becomes 60. The initial value had to be read before these calls
        // changed it.
        QCOMPARE(spin->value(), minimum);
        spin->setValue(maximum + 1);
        QCOMPARE(spin->value(), maximum);
    }

    void buttonGroups()
    {
        Form form;
        Ui::MediaTab &ui = form.ui;
        form.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.widget));
        ui.mediaStackedWidget->setCurrentWidget(ui.moviePage);
        QVERIFY(ui.buttonGroup->exclusive());
        QVERIFY(ui.buttonGroup_2->exclusive());
        QCOMPARE(ui.buttonGroup->buttons().size(), 3);
        QCOMPARE(ui.buttonGroup_2->buttons().size(), 2);
        // An exclusive group may start with no button checked. Once one is checked, a click can
        // move the check to another button but not clear it.
        QVERIFY(!ui.buttonGroup->checkedButton());
        QVERIFY(!ui.buttonGroup_2->checkedButton());

        QTest::mouseClick(ui.playBackwardToolButton, Qt::LeftButton);
        QVERIFY(ui.playBackwardToolButton->isChecked());
        // Loop belongs to the second group, so choosing it must leave play backward checked. The
        // clicks that follow switch between the groups and look at the other group's choice as
        // well, which would catch all five buttons sharing one group.
        QTest::mouseClick(ui.loopToolButton, Qt::LeftButton);
        QVERIFY(ui.loopToolButton->isChecked());
        QVERIFY(ui.playBackwardToolButton->isChecked());
        QTest::mouseClick(ui.playForwardToolButton, Qt::LeftButton);
        QVERIFY(ui.playForwardToolButton->isChecked());
        QVERIFY(!ui.playBackwardToolButton->isChecked());
        QVERIFY(ui.loopToolButton->isChecked());
        QTest::mouseClick(ui.pauseToolButton, Qt::LeftButton);
        QVERIFY(!ui.playForwardToolButton->isChecked());
        QTest::mouseClick(ui.playOnceToolButton, Qt::LeftButton);
        QVERIFY(ui.playOnceToolButton->isChecked());
        QVERIFY(!ui.loopToolButton->isChecked());
        QVERIFY(ui.pauseToolButton->isChecked());

        // The step buttons show their pictures and never stay down.
        for (QToolButton *step : {static_cast<QToolButton *>(ui.gotoBeginToolButton),
                                  static_cast<QToolButton *>(ui.prevFrameToolButton),
                                  static_cast<QToolButton *>(ui.nextFrameToolButton)}) {
            // A click on a button that is not checkable fires but leaves isChecked() false, so
            // these three act once per click. Equal minimum and maximum sizes hold them at 20 by
            // 20 whatever the layout offers.
            QVERIFY(!step->isCheckable());
            QVERIFY(!step->icon().isNull());
            QVERIFY(step->text().isEmpty());
            QCOMPARE(step->minimumSize(), QSize(20, 20));
            QCOMPARE(step->maximumSize(), QSize(20, 20));
            QTest::mouseClick(step, Qt::LeftButton);
            QVERIFY(!step->isChecked());
        }
        saveScreen(QStringLiteral("mediatab_movie"));
    }

    void flipButtonsIndependent()
    {
        Form form;
        Ui::MediaTab &ui = form.ui;
        form.widget.show();
        ui.mediaStackedWidget->setCurrentWidget(ui.liveInputPage);
        QVERIFY(QTest::qWaitForWindowExposed(&form.widget));
        const QList<QToolButton *> flips{ui.uvNoFlipToolButton, ui.uvXFlipToolButton, ui.uvXYFlipToolButton, ui.uvYFlipToolButton};
        // In the order no flip, horizontal, both, vertical, left to right.
        for (int i = 1; i < flips.size(); ++i)
            QVERIFY(flips.at(i - 1)->geometry().x() < flips.at(i)->geometry().x());
        for (QToolButton *flip : flips) {
            // In the bare form the four belong to no group, so each click must leave the earlier
            // ones down and all four end up checked. The panel reaches them through a group of its
            // own, uvFlipGroup().
            QVERIFY(!flip->group());
            QTest::mouseClick(flip, Qt::LeftButton);
        }
        for (QToolButton *flip : flips)
            QVERIFY(flip->isChecked());
        saveScreen(QStringLiteral("mediatab_liveinput"));
    }

    void focusChain()
    {
        Form form;
        Ui::MediaTab &ui = form.ui;
        ui.mediaStackedWidget->setCurrentWidget(ui.quartzPage);
        form.widget.resize(354, 900);
        form.widget.show();
        form.widget.activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, so
        // activation has to be waited for before the focus is set and Tab is pressed.
        QVERIFY(QTest::qWaitForWindowActive(&form.widget));
        ui.mediaListWidget->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ui.mediaListWidget));
        // Tab passes over widgets on hidden pages, so the chain depends on the page chosen above:
        // from the list to the scroll area, then into the Quartz page to the width and on to the
        // FPS box.
        const QList<QWidget *> chain{ui.mediaScrollArea, ui.quartzWidthSpinBox, ui.quartzFPSSpinBox};
        for (QWidget *next : chain) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The next Tab goes to whatever has the focus at that moment, so the focus must have
            // arrived before the loop continues.
            QTRY_COMPARE(QApplication::focusWidget(), next);
        }
        saveScreen(QStringLiteral("mediatab_quartz"));
    }
};

// Supplies main() for the class. The moc file is included below because a Q_OBJECT class defined
// in a .cpp has no header whose moc output could be compiled for it; without it the program does
// not link.
KORVALITE_TEST_MAIN(TestMediaTab)
#include "tst_mediatab.moc"
