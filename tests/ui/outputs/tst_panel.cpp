// The Output tab as the user drives it: the groups follow the output
// selection, every edit of the selected outputs is one undo step, the size
// copy and the destination concern the first selected output only.
#include "core/filepath.h"
#include "core/resourcemodels.h"
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/control/slider.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/selectiongroupdelegate.h"
#include "ui/outputs/outputlistwidget.h"
#include "ui/outputs/outputwidget.h"

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// The main window with at least three outputs, none selected and an empty undo stack. The window
// owns what tab and model point to, so both are valid only while it lives. The folder is declared
// before the window and so destroyed after it, which keeps the picture files on disk as long as
// the window may use them.
struct Panel {
    Panel()
    {
        window = std::make_unique<MainWindow>();
        window->setGeometry(40, 40, 1280, 800);
        showAndActivate(window.get());
        tab = window->outputWidget();
        model = window->document()->outputModel();
        while (model->rowCount() < 3)
            window->document()->addOutput();
        // Both clears come after the outputs are added, since adding may push undo steps or change
        // the selection, and the tests count steps from 0 and start with nothing selected.
        stack()->clear();
        model->selectionModel()->clearSelection();
        QCoreApplication::processEvents();
    }
    QUndoStack *stack() const { return window->document()->undoStack(); }
    // Replaces the selection: the old one is cleared, then each row is added with the Select flag,
    // which keeps the rows selected before it. Events are processed so that updates queued by the
    // change reach the panel before a test looks at it.
    void select(std::initializer_list<int> rows)
    {
        model->selectionModel()->clearSelection();
        for (int row : rows)
            model->selectionModel()->select(model->index(row), QItemSelectionModel::Select);
        QCoreApplication::processEvents();
    }
    Output *output(int row) const { return model->output(row); }
    // What the width spin box shows for a stage width in normalised units.
    int shownWidth(int row) const
    {
        const GraphicsScene *scene = window->previewView()->graphicsScene();
        const Output *o = output(row);
        // The stage width times the output's scale is mapped to scene units and rounded to the
        // nearest whole number by adding 0.5 before the cut: 639.6 becomes 640, 639.4 becomes 639.
        // The height is 0 because only the width of the result is read.
        return int(scene->mapSizeFromNormalized(QSizeF(o->stageSize().width() * o->scale(), 0)).width() + 0.5);
    }
    // Selecting all first makes the digits replace the old number instead of being added to it.
    // Without pressReturn the edit is left open, so a test can look at the state before it is
    // committed.
    void typeInto(QSpinBox *box, int value, bool pressReturn)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::number(value));
        if (pressReturn)
            QTest::keyClick(box, Qt::Key_Return);
    }
    // Writes a small picture of one colour into the temporary folder and returns its path. A
    // second call with the same name overwrites the first file.
    QString picture(const QString &name, QColor colour = Qt::red)
    {
        const QString path = folder.filePath(name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        image.save(path);
        return path;
    }

    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
    OutputWidget *tab = nullptr;
    OutputModel *model = nullptr;
};

// Climbs from the page to the TabWidget around it and uses the page's index in the stacked widget
// as the tab index, so the two orders must agree. If either widget is not found, the tab is left
// as it is. Tests that check isVisible need this first, because a widget on a hidden page counts
// as not visible.
void showOutputTab(Panel &panel)
{
    QWidget *page = panel.tab;
    QWidget *parent = page->parentWidget();
    while (parent && !qobject_cast<TabWidget *>(parent))
        parent = parent->parentWidget();
    if (auto *tabs = qobject_cast<TabWidget *>(parent)) {
        if (auto *pages = tabs->findChild<QStackedWidget *>())
            tabs->setCurrentIndex(pages->indexOf(page));
    }
    QCoreApplication::processEvents();
}

} // namespace

class TestOutputPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before each test function and each of its data rows, so settings written by
    // one window do not reach the next.
    void init()
    {
        QSettings().clear();
    }

    void groupsFollowTheSelection()
    {
        Panel panel;
        showOutputTab(panel);
        // This check gives the three after it their meaning: were the whole tab hidden, the groups
        // would be invisible too and those checks would pass for the wrong reason.
        QVERIFY(panel.tab->outputList->isVisible());
        QVERIFY(!panel.tab->outputPropertiesWidget->isVisible());
        QVERIFY(!panel.tab->backgroundWidget->isVisible());
        QVERIFY(!panel.tab->maskWidget->isVisible());
        QCOMPARE(panel.model->output(0)->name(), QStringLiteral("Main Projector"));

        panel.select({0});
        QVERIFY(panel.tab->outputPropertiesWidget->isVisible());
        QVERIFY(panel.tab->backgroundWidget->isVisible());
        QVERIFY(panel.tab->maskWidget->isVisible());
        QVERIFY(panel.tab->outputComboBox->isVisible());
        QCOMPARE(panel.tab->outputSizeWidthSpinBox->value(), panel.shownWidth(0));
        TestArtifacts::saveScreen(QStringLiteral("ui_outputs_panel_one"));

        panel.select({0, 1});
        QVERIFY(!panel.tab->outputComboBox->isVisible());
        QVERIFY(!panel.tab->outputLabel->isVisible());
        TestArtifacts::saveScreen(QStringLiteral("ui_outputs_panel_two"));
        // Selecting outputs is not an edit, so none of the selections above may have left an undo
        // step.
        QCOMPARE(panel.stack()->count(), 0);
    }

    void typedWidthIsOneStepForEverySelected()
    {
        Panel panel;
        showOutputTab(panel);
        // With the ratio unlocked a new width leaves the height out of the matter. These two calls
        // must not push undo steps, as the stack is not cleared after them and is expected to be
        // empty below.
        panel.model->setOutputPreserveRatio(0, false);
        panel.model->setOutputPreserveRatio(1, false);
        panel.select({0, 1});
        // Differs from the present width and is smaller for any width above 14, so the edit is a
        // real change: 640 gives 327.
        const int target = panel.tab->outputSizeWidthSpinBox->value() / 2 + 7;
        panel.typeInto(panel.tab->outputSizeWidthSpinBox, target, false);
        // Typing alone changes nothing.
        QCOMPARE(panel.stack()->count(), 0);
        QTest::keyClick(panel.tab->outputSizeWidthSpinBox, Qt::Key_Return);
        QCOMPARE(panel.stack()->count(), 1);
        QCOMPARE(panel.stack()->text(0), QStringLiteral("Change Output Width"));
        // Both outputs take the typed width itself, not a change in proportion to their own, and
        // they do so within the one step counted above.
        QCOMPARE(panel.shownWidth(0), target);
        QCOMPARE(panel.shownWidth(1), target);
        panel.stack()->undo();
        QVERIFY(panel.shownWidth(0) != target);
    }

    void lockedRatioHeightFollows()
    {
        Panel panel;
        showOutputTab(panel);
        panel.select({0});
        // Acts on the selected outputs, so it has to follow the selection. The stack is cleared
        // afterwards so that only the width edit is counted.
        panel.model->setSelectedOutputsPreserveRatio(true);
        panel.stack()->clear();
        const int width = panel.tab->outputSizeWidthSpinBox->value();
        const int height = panel.tab->outputSizeHeightSpinBox->value();
        panel.typeInto(panel.tab->outputSizeWidthSpinBox, width * 2, true);
        QCOMPARE(panel.stack()->count(), 1);
        // The field shows whole numbers, so doubling the shown height can be off by one: 100.4
        // shows as 100, while twice that, 200.8, shows as 201 and not 200.
        QVERIFY(qAbs(panel.tab->outputSizeHeightSpinBox->value() - height * 2) <= 1);
    }

    // A size the output refuses puts the field back to the output's own.
    void refusedSizeShowsTheOutputsSize_data()
    {
        QTest::addColumn<bool>("width");
        QTest::newRow("width") << true;
        QTest::newRow("height") << false;
    }

    void refusedSizeShowsTheOutputsSize()
    {
        QFETCH(bool, width);
        Panel panel;
        showOutputTab(panel);
        // With the ratio unlocked, each data row tries one dimension on its own.
        panel.model->setOutputPreserveRatio(0, false);
        panel.select({0});
        panel.stack()->clear();
        QSpinBox *box = width ? panel.tab->outputSizeWidthSpinBox : panel.tab->outputSizeHeightSpinBox;
        const int before = box->value();
        const QSizeF stage = panel.output(0)->stageSize();
        panel.typeInto(box, 99999, true);
        QCOMPARE(panel.output(0)->stageSize(), stage);
        QCOMPARE(box->value(), before);
        // Also holds in the height case: a refused height must leave the width field in step with
        // the output.
        QCOMPARE(panel.shownWidth(0), panel.tab->outputSizeWidthSpinBox->value());
    }

    void copySizeChangesTheFirstOnly()
    {
        Panel panel;
        showOutputTab(panel);
        // A stage on which the destination's size is exact in single
        // precision, the precision in which an output keeps its size: a copy
        // of a size the output already has then finds nothing to change.
        GraphicsScene *scene = panel.window->previewView()->graphicsScene();
        scene->setStageRect(0, 0, 800, 640);
        const QSizeF expected = scene->mapSizeToNormalized(QSizeF(panel.output(0)->screenSize()));
        // Guards the premise of the last check in this test. QCOMPARE lets doubles differ by about
        // one part in 10^12, far less than single precision loses, so a size that is not exact as
        // a float fails here and not later with a puzzling extra undo step.
        QCOMPARE(double(float(expected.width())), expected.width());
        QCOMPARE(double(float(expected.height())), expected.height());

        panel.select({0, 1});
        const QSizeF secondBefore = panel.output(1)->stageSize();
        // Gives the first output a size other than the destination's, so that the click has
        // something to change, then drops the step this makes.
        panel.model->changeOutputStageSize(0, 0.3, 0.2);
        panel.stack()->clear();
        QVERIFY(panel.tab->copySizeButton->isVisible());
        QTest::mouseClick(panel.tab->copySizeButton, Qt::LeftButton);
        // The number of steps is left open; just the first one's text is fixed. The second output
        // is selected as well, yet must keep its size.
        QVERIFY(panel.stack()->count() >= 1);
        QCOMPARE(panel.stack()->text(0), QStringLiteral("Change Output Size"));
        QCOMPARE(panel.output(1)->stageSize(), secondBefore);
        QVERIFY(qAbs(panel.output(0)->stageSize().width() - expected.width()) < 1e-6);
        QVERIFY(qAbs(panel.output(0)->stageSize().height() - expected.height()) < 1e-6);
        QCOMPARE(panel.output(0)->rotation(), 0.0);

        // Size already matching, rotation 0: nothing to undo.
        panel.stack()->clear();
        QTest::mouseClick(panel.tab->copySizeButton, Qt::LeftButton);
        QCOMPARE(panel.stack()->count(), 0);
    }

    void flipButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("vertical");
        // The first column is the button's object name, by which the test finds it in the panel.
        QTest::newRow("horizontal") << "xFlipToolButton" << true << false;
        QTest::newRow("vertical") << "yFlipToolButton" << false << true;
        QTest::newRow("both") << "xyFlipToolButton" << true << true;
    }

    void flipButtons()
    {
        QFETCH(QString, button);
        QFETCH(bool, horizontal);
        QFETCH(bool, vertical);
        Panel panel;
        showOutputTab(panel);
        // Rows 0 and 2 leave an unselected output between them, so a change applied to the whole
        // range instead of the selected rows shows up at output 1.
        panel.select({0, 2});
        QTest::mouseClick(panel.tab->findChild<QToolButton *>(button), Qt::LeftButton);
        QCOMPARE(panel.stack()->count(), 1);
        QCOMPARE(panel.stack()->text(0), QStringLiteral("Change Output Flip"));
        for (int row : {0, 2}) {
            QCOMPARE(panel.output(row)->isFlippedHorizontally(), horizontal);
            QCOMPARE(panel.output(row)->isFlippedVertically(), vertical);
        }
        QVERIFY(!panel.output(1)->isFlippedHorizontally() && !panel.output(1)->isFlippedVertically());

        // A refresh from the model switches on the button of id 1·h + 2·v.
        panel.stack()->undo();
        // The undo has cleared both flips, so the id is 0. Output 0 is then changed through the
        // model and not by a click, to see the buttons follow: horizontal gives 1, vertical 2 and
        // both 1 + 2 = 3.
        QCOMPARE(panel.tab->flipButtonGroup->checkedId(), 0);
        panel.model->setOutputFlipState(0, horizontal, vertical);
        QCOMPARE(panel.tab->flipButtonGroup->checkedId(), (horizontal ? 1 : 0) + (vertical ? 2 : 0));
    }

    void backgroundChoices()
    {
        Panel panel;
        showOutputTab(panel);
        const QString red = panel.picture(QStringLiteral("red.png"));
        panel.model->backgroundFiles().appendEntry(BackgroundFilePath(red, true));
        panel.select({0, 1});
        QComboBox *box = panel.tab->backgroundComboBox;
        // Row 0 is the entry that clears the picture, so the test counts on the file appended
        // above being at row 1.
        box->setCurrentIndex(1);
        QCOMPARE(panel.stack()->count(), 1);
        QCOMPARE(panel.stack()->text(0), QStringLiteral("Change Output Background"));
        QCOMPARE(panel.output(1)->backgroundFileName(), red);

        // The same file again: nothing to do.
        panel.tab->backgroundComboBoxChanged(1);
        QCOMPARE(panel.stack()->count(), 1);

        // Row 0 clears the picture of both.
        box->setCurrentIndex(0);
        QCOMPARE(panel.stack()->count(), 2);
        QCOMPARE(panel.stack()->text(1), QStringLiteral("Clear Output Background"));
        QVERIFY(panel.output(0)->backgroundFileName().isEmpty());
        QVERIFY(panel.output(1)->backgroundFileName().isEmpty());
    }

    // The first selected output already has the picture, the second does
    // not: the change still reaches the second.
    void backgroundReachesOutputsThatDiffer()
    {
        Panel panel;
        showOutputTab(panel);
        const QString red = panel.picture(QStringLiteral("red.png"));
        panel.model->backgroundFiles().appendEntry(BackgroundFilePath(red, true));
        // Only output 0 gets the picture, and its step is dropped. A test for "nothing to do" that
        // looked at the first selected output alone would then wrongly skip output 1.
        panel.model->changeOutputBackground(0, red, true);
        panel.stack()->clear();
        panel.select({0, 1});
        panel.tab->backgroundChanged(red, true);
        QCOMPARE(panel.stack()->count(), 1);
        QCOMPARE(panel.output(1)->backgroundFileName(), red);
    }

    void deletingTheShownPictureInThePopup()
    {
        Panel panel;
        showOutputTab(panel);
        const QString red = panel.picture(QStringLiteral("red.png"));
        panel.model->backgroundFiles().appendEntry(BackgroundFilePath(red, true));
        panel.select({0});
        panel.tab->backgroundComboBox->setCurrentIndex(1);
        panel.stack()->clear();
        auto *delegate = qobject_cast<SelectionGroupDelegate *>(panel.tab->backgroundComboBox->itemDelegate());
        QVERIFY(delegate);
        // Emits the delegate's signal for row 1, the picture output 0 is showing at that moment.
        // The result is polled for, so it may also arrive through the event loop.
        Q_EMIT delegate->removeRow(1);
        QTRY_COMPARE(panel.stack()->count(), 2);
        // Two steps are expected, and the first of them clears the output's background. In the end
        // the box is back at row 0 and the list no longer holds the file.
        QCOMPARE(panel.stack()->text(0), QStringLiteral("Clear Output Background"));
        QCOMPARE(panel.tab->backgroundComboBox->currentIndex(), 0);
        QCOMPARE(panel.model->backgroundFiles().indexOf(BackgroundFilePath(red, true)), -1);
    }

    void sliderDragIsOneStep()
    {
        Panel panel;
        showOutputTab(panel);
        panel.select({0, 1});
        Slider *slider = panel.tab->backgroundOpacitySlider;
        const QPoint start(slider->width() - 4, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
        // Moves left in steps of 10 pixels and stops before the middle, where the button is
        // released. On a slider 200 pixels wide that is ten moves, from x = 196 down to 106, and a
        // release at 100. All of them together must make one undo step.
        for (int x = start.x(); x > slider->width() / 2; x -= 10) {
            // Built by hand so that the move reports the left button as held down, which marks it
            // as part of a drag; the button that caused the event is none, as is usual for moves.
            QMouseEvent move(QEvent::MouseMove, QPointF(x, start.y()), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(slider, &move);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, start.y()));
        QCOMPARE(panel.stack()->count(), 1);
        QVERIFY(panel.output(0)->backgroundOpacity() < 0.8);
        QCOMPARE(panel.output(1)->backgroundOpacity(), panel.output(0)->backgroundOpacity());
    }

    void displayRowTakesTheWholeDisplay()
    {
        Panel panel;
        showOutputTab(panel);
        OutputDeviceModel &devices = panel.model->deviceModel();
        OutputDisplay *display = nullptr;
        QModelIndex displayIndex;
        // Finds the first display in the top two levels of the tree. Children are looked at before
        // their parent, and a top-level row may be a display itself. Both loops stop once display
        // is set, so displayIndex belongs to the display found.
        for (int top = 0; top < devices.rowCount() && !display; ++top) {
            const QModelIndex parent = devices.index(top, 0);
            for (int row = 0; row < devices.rowCount(parent) && !display; ++row) {
                const QModelIndex index = devices.index(row, 0, parent);
                if ((display = devices.displayFromIndex(index)))
                    displayIndex = index;
            }
            if (!display && (display = devices.displayFromIndex(parent)))
                displayIndex = parent;
        }
        if (!display)
            QSKIP("no display in the device tree");
        // Takes the last of the display's screens as the one that covers the whole display, so the
        // test relies on that order.
        OutputScreen *whole = display->screenAt(display->children().size() - 1);
        // Output 1 shows the display; output 0 takes it from the popup.
        panel.model->changeOutputScreen(1, whole);
        QCOMPARE(whole->output(), panel.output(1));
        panel.select({0});
        panel.stack()->clear();
        // The display has to be the current row of the device tree before the slot is called. The
        // steps of the set-up are already cleared from the stack.
        devices.selectionModel()->setCurrentIndex(displayIndex, QItemSelectionModel::ClearAndSelect);
        panel.tab->changeOutputDevice(0);
        QCOMPARE(whole->output(), panel.output(0));
        // A screen shows one output at a time: when output 0 takes it, output 1 is not left
        // pointing at it but goes to the "none" entry.
        QCOMPARE(panel.model->screenIndexOfOutput(1), devices.noneScreenIndex());
        QVERIFY(panel.output(0)->manuallySetup());
    }
};

KORVALITE_TEST_MAIN(TestOutputPanel)
#include "tst_panel.moc"
