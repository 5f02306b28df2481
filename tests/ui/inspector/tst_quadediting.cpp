/*
 * Operates the quad, mask and soft-edge controls of the surface panel inside a complete main
 * window. One window with its document serves the whole run, and init() empties that document
 * before each test. A test inserts surfaces, selects rows so that the panel refills, works a
 * widget and then reads the surfaces, the undo stack and the open macros. Surfaces are prepared
 * with direct setters and the document's underscore methods, which leave no undo step, so the
 * counts show just what the panel pushed.
 */
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicssceneuv.h"
#include "editor/items/graphicslineitem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "tests/ui/inspector/surfacelistfixture.h"
#include "ui/control/slider.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>
#include <type_traits>

namespace {

// Serves as the default input area and as the output area of the quads built by quadOver().
const QRectF kUnit(0, 0, 1, 1);

// The order fixes which side of a quad is which. For the unit square it gives (0,0), (1,0), (1,1),
// (0,1); with y pointing upwards in the input, corner 0 is the lower left one.
QPolygonF corners(const QRectF &r)
{
    return QPolygonF({r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()});
}

// A quad whose input area is the rectangle (x, y, w, h), output on the unit square.
Quad *quadOver(const QRectF &input)
{
    // The output is the same for all of these quads, so tests that compare neighbours vary the
    // input area alone. The caller holds the quad until it is inserted into a document.
    auto *quad = new Quad;
    quad->setUvs(corners(input));
    quad->setPositions(corners(kUnit));
    return quad;
}

// A quad with a drawn mask in mode 0.
Quad *maskedQuad(bool inverted, Quad::Attachment attachment)
{
    // The mask needs its three points: an enabled mask without points would put the quad into
    // drawing, mode 1, as soon as it is selected.
    Quad *quad = quadOver(kUnit);
    quad->setMaskEnabled(true);
    quad->setMaskAttachedTo(attachment);
    quad->setMaskInverted(inverted);
    quad->setMaskPositions(QPolygonF({QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.5, 0.8)}));
    return quad;
}

// An absolute tolerance, wide enough for values that went through float: 0.4f differs from 0.4 by
// about 6e-9. It also works around 0, where a relative comparison does not, and gives false for
// NaN.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-5;
}

// Types a value into a slider as a user does: a double-click on its value
// column opens the editor, Return applies.
void typeIntoSlider(Slider *slider, const QString &text)
{
    // The slider must be on screen to take the double-click. A failed check ends this helper, not
    // the calling test, so the caller's own checks still run.
    QVERIFY(slider->isVisible());
    // Five pixels from the right edge lies inside the value column; a double-click further left
    // would not open the editor.
    QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 5, slider->height() / 2));
    QVERIFY(slider->editor());
    QVERIFY(slider->editor()->isVisible());
    QTest::keyClicks(slider->editor(), text);
    QTest::keyClick(slider->editor(), Qt::Key_Return);
}

// Collects the items of one type that a user could select now. The row filters handles only; for
// other item types it is ignored. The order is that of scene->items(), so callers may take some
// handle by index but not a particular corner.
template <class Item>
QList<Item *> itemsOf(QGraphicsScene *scene, int row)
{
    QList<Item *> found;
    for (QGraphicsItem *item : scene->items()) {
        auto *typed = dynamic_cast<Item *>(item);
        // Qt ignores setSelected(true) on items that are hidden or not selectable, so returning
        // them would let a test select nothing without noticing.
        if (!typed || !item->isVisible() || !(item->flags() & QGraphicsItem::ItemIsSelectable))
            continue;
        // The branch is compiled for handles alone, so other item types need no item() with a
        // surfaceIndex().
        if constexpr (std::is_same<Item, SurfaceHandle>::value) {
            if (!typed->item() || typed->item()->surfaceIndex() != row)
                continue;
        }
        found.append(typed);
    }
    return found;
}

} // namespace

// The tests share one window, so whatever a test leaves open (a macro, an item being edited, a
// selection) has to be ended by init() before the next one.
class TestQuadEditing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Built once for all tests. The panel and document pointers taken from it below stay good
        // until cleanupTestCase().
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1600, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel = m_window->surfaceWidget();
        QVERIFY(m_panel);
        m_document = m_window->document();
    }

    // Widgets have to be destroyed while the application object still exists, so the window goes
    // here and not with the test object.
    void cleanupTestCase() { m_window.reset(); }

    // The order matters: first end any editing, then close the macros, then remove the surfaces,
    // and clear the history last because the earlier steps may add to it.
    void init()
    {
        m_window->validateEditedItem();
        // An open macro would swallow the next test's commands, and a pending one would spoil its
        // macro checks, so both are ended until none is left.
        while (m_document->openMacroCount() > 0 || !m_document->pendingMacroNames().isEmpty())
            m_document->endMacro();
        m_document->selectionModel()->clearSelection();
        while (m_document->rowCount() > 0) {
            // Removal works on the selection, so row 0 is selected anew on each turn while the
            // list shrinks.
            m_document->selectionModel()->select(m_document->index(0), QItemSelectionModel::ClearAndSelect);
            // A mask without points goes back into drawing when shown.
            m_document->setEditMode(0, 0);
            // A removal that fails leaves init() here, which also keeps the loop from running
            // forever.
            QVERIFY(m_document->removeSelectedSurfaces());
        }
        m_document->undoStack()->clear();
    }

    // --- Warping ----------------------------------------------------------------------------

    void warpingGivesTheWholeSelectionOneGrid()
    {
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("A"));
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("B"));
        // The two quads differ in the Bezier flag, both grid flags, the link, the grid size and
        // the subdivision level. A setting passed on from the first quad can thus be told from one
        // the second quad had already.
        m_document->_setMeshSettings(0, true, false, true, false, false, QSize(4, 3), 8);
        m_document->_setMeshSettings(1, true, true, false, true, true, QSize(6, 7), 16);
        select({0, 1});
        // The panel shows the first quad's 4 x 3, not the second's 6 x 7.
        QCOMPARE(m_panel->warpXSpinBox->value(), 4);
        QCOMPARE(m_panel->warpYSpinBox->value(), 3);

        QTest::mouseClick(m_panel->warpXSpinBox, Qt::LeftButton);
        QTest::keyClick(m_panel->warpXSpinBox, Qt::Key_Up);
        QCOMPARE(m_panel->warpXSpinBox->value(), 5);

        // Changing both quads is a single command.
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Modify Quad Mesh Settings"));
        // The first quad's whole set of mesh settings goes to both, not just the edited column
        // count: the second ends with 5 x 3 and level 8, where an edit of the columns alone would
        // give 5 x 7 and level 16.
        for (int row : {0, 1}) {
            const Quad *quad = quadAt(row);
            QVERIFY(quad->isWarpingEnabled());
            QVERIFY(!quad->isBezierEnabled());
            QVERIFY(quad->showUvGrid());
            QVERIFY(!quad->showMeshGrid());
            QVERIFY(!quad->isInputOutputLinked());
            // The columns are the width of the grid.
            QCOMPARE(quad->warpingSize(), QSize(5, 3));
            QCOMPARE(quad->subdivisionLevel(), 8);
        }
        // Undo restores each quad's own grid and not a common one.
        m_document->undo();
        QCOMPARE(quadAt(1)->warpingSize(), QSize(6, 7));
        QVERIFY(quadAt(1)->isBezierEnabled());
        QCOMPARE(quadAt(0)->warpingSize(), QSize(4, 3));
    }

    void perspectiveAndMeshButtonsActOnEverySelectedQuad()
    {
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("A"));
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("B"));
        m_document->_setMeshSettings(0, true, false, false, false, false, QSize(2, 2), 4);
        m_document->_setMeshSettings(1, true, false, false, false, false, QSize(2, 2), 4);
        select({0, 1});
        // Checks the starting point: the click must turn perspective off, which the two checks
        // after it rely on.
        QVERIFY(m_panel->perspectiveCheckBox->isChecked());
        QTest::mouseClick(m_panel->perspectiveCheckBox, Qt::LeftButton);
        QVERIFY(!quadAt(0)->isPerspective());
        QVERIFY(!quadAt(1)->isPerspective());
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Change Perspective"));

        QVERIFY(m_panel->spherizeMeshPushButton->isVisible());
        // Taken by value before the click, so it keeps the old points to compare with. Row 1 is
        // looked at because it is the selected quad that is not the first.
        const QVector<QPointF> before = quadAt(1)->warpingPositions();
        QTest::mouseClick(m_panel->spherizeMeshPushButton, Qt::LeftButton);
        QCOMPARE(m_document->undoStack()->count(), 2);
        // Only the beginning of the text is compared, which leaves room for anything that follows
        // it.
        QVERIFY(m_document->undoStack()->text(1).startsWith(QStringLiteral("Spherize Warping Mesh")));
        QVERIFY(quadAt(1)->warpingPositions() != before);
    }

    // The slots reach no control while nothing is selected, but the learn
    // mode and the application commands call them directly.
    void emptySelectionPushesNothing_data()
    {
        QTest::addColumn<QString>("slot");
        // The names must match the chain of comparisons in the test below; one that matches no
        // branch there runs changeSoftEdge().
        for (const char *slot : {"changePerspective", "resetQuad", "resetMesh", "spherizeMesh", "changeWarping",
                 "changeMask", "resetQuadMask", "invertMask", "resetMask", "changeSoftEdge"})
            QTest::newRow(slot) << QString::fromLatin1(slot);
    }

    void emptySelectionPushesNothing()
    {
        QFETCH(QString, slot);
        // An unselected quad is present, so a slot that wrongly fell back to some surface would
        // have one to change.
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("A"));
        QVERIFY(m_document->selectedSurfaceRows().isEmpty());
        if (slot == QLatin1String("changePerspective"))
            m_panel->changePerspective(false);
        else if (slot == QLatin1String("resetQuad"))
            m_panel->resetQuad();
        else if (slot == QLatin1String("resetMesh"))
            m_panel->resetMesh();
        else if (slot == QLatin1String("spherizeMesh"))
            m_panel->spherizeMesh();
        else if (slot == QLatin1String("changeWarping"))
            m_panel->changeWarping();
        else if (slot == QLatin1String("changeMask"))
            m_panel->changeMask();
        else if (slot == QLatin1String("resetQuadMask"))
            m_panel->resetQuadMask();
        else if (slot == QLatin1String("invertMask"))
            m_panel->invertMask(true);
        else if (slot == QLatin1String("resetMask"))
            m_panel->resetMask();
        else
            m_panel->changeSoftEdge();
        // Three places are checked, since a command may be pushed, a macro may be open, or a macro
        // may just be waiting under its name.
        QCOMPARE(m_document->undoStack()->count(), 0);
        QCOMPARE(m_document->openMacroCount(), 0);
        QVERIFY(m_document->pendingMacroNames().isEmpty());
    }

    // --- Masks ------------------------------------------------------------------------------

    void maskOffInModeZeroIsOneStep()
    {
        insertSurface(*m_document, maskedQuad(false, Quad::InsideTheQuad), QStringLiteral("A"));
        select({0});
        // The mask has points, so selecting the quad does not start drawing. Switching off is then
        // a plain settings change and one closed step.
        QCOMPARE(quadAt(0)->editMode(), 0);
        QVERIFY(m_panel->quadMaskCheckBox->isChecked());
        QTest::mouseClick(m_panel->quadMaskCheckBox, Qt::LeftButton);
        QVERIFY(!quadAt(0)->isMaskEnabled());
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Modify Quad Mask Settings"));
        QCOMPARE(m_document->openMacroCount(), 0);
    }

    void maskOnQueuesTheCreateMacro()
    {
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("A"));
        select({0});
        QVERIFY(!m_panel->quadMaskCheckBox->isChecked());
        QTest::mouseClick(m_panel->quadMaskCheckBox, Qt::LeftButton);
        QVERIFY(quadAt(0)->isMaskEnabled());
        // The macro stays open for the drawing that follows.
        QCOMPARE(m_document->openMacroCount(), 1);
        // An open macro already counts as one command on the stack, and its text and children can
        // be read before it is closed.
        QCOMPARE(m_document->undoStack()->count(), 1);
        const QUndoCommand *macro = m_document->undoStack()->command(0);
        QCOMPARE(macro->text(), QStringLiteral("Create Quad Mask"));
        // The settings change that switched the mask on is the macro's first child; the points to
        // be drawn would join it in the same undo step.
        QCOMPARE(macro->childCount(), 1);
        QCOMPARE(macro->child(0)->text(), QStringLiteral("Modify Quad Mask Settings"));
        // Nothing drawn yet: the quad waits for its first point.
        QCOMPARE(quadAt(0)->editMode(), 1);
    }

    void maskOffWhileDrawingPushesNothing()
    {
        Quad *quad = quadOver(kUnit);
        // Set on the quad before it is inserted, so no macro was opened for this mask. That is the
        // difference from maskOnThenOffLeavesNothingOpen().
        quad->setMaskEnabled(true);
        insertSurface(*m_document, quad, QStringLiteral("A"));
        select({0});
        // A mask without points puts the quad into drawing.
        QCOMPARE(quadAt(0)->editMode(), 1);
        QVERIFY(m_panel->quadMaskCheckBox->isChecked());
        QTest::mouseClick(m_panel->quadMaskCheckBox, Qt::LeftButton);
        // Leaving the drawing adds no step, unlike switching off a finished mask in mode 0, which
        // adds one.
        QCOMPARE(m_document->undoStack()->count(), 0);
        QCOMPARE(m_document->openMacroCount(), 0);
        QVERIFY(m_document->pendingMacroNames().isEmpty());
    }

    // The whole gesture: the mask switched on opens "Create Quad Mask" and
    // waits for points; switched off again before any point, the drawing is
    // dropped and the macro with it.
    void maskOnThenOffLeavesNothingOpen()
    {
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("A"));
        select({0});
        QTest::mouseClick(m_panel->quadMaskCheckBox, Qt::LeftButton);
        QCOMPARE(m_document->openMacroCount(), 1);
        QCOMPARE(quadAt(0)->editMode(), 1);
        // The box must show the mask as on, because the second click is meant to switch it off.
        QVERIFY(m_panel->quadMaskCheckBox->isChecked());

        QTest::mouseClick(m_panel->quadMaskCheckBox, Qt::LeftButton);
        QCOMPARE(m_document->openMacroCount(), 0);
        QVERIFY(m_document->pendingMacroNames().isEmpty());
        QVERIFY(!quadAt(0)->isMaskEnabled());
        QCOMPARE(quadAt(0)->editMode(), 0);
        // The step that was opened is taken back and dropped: nothing to
        // undo, nothing to redo.
        QCOMPARE(m_document->undoStack()->count(), 0);
        QCOMPARE(m_document->undoStack()->index(), 0);
        QVERIFY(!m_document->undoStack()->canRedo());
    }

    void resetQuadMaskWaitsForTheScene()
    {
        insertSurface(*m_document, maskedQuad(false, Quad::InsideTheQuad), QStringLiteral("A"));
        select({0});
        // A copy made before the reset, as the quad itself loses its points with the click.
        const QPolygonF drawn = quadAt(0)->maskPositions();
        QVERIFY(m_panel->resetQuadMaskButton->isEnabled());
        QTest::mouseClick(m_panel->resetQuadMaskButton, Qt::LeftButton);
        // The points go at once, while the step stays open and the quad waits in mode 1 for new
        // ones.
        QVERIFY(quadAt(0)->maskPositions().isEmpty());
        QCOMPARE(m_document->openMacroCount(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Reset Quad Mask"));
        QCOMPARE(quadAt(0)->editMode(), 1);

        // Cancelled in the stage editor: the old mask comes back, no macro stays open.
        m_window->cancelEditedItem();
        QCOMPARE(m_document->openMacroCount(), 0);
        QCOMPARE(quadAt(0)->maskPositions(), drawn);
    }

    void invertBoxesWriteOppositeFlags()
    {
        // The box shows the opposite of the flag: an inverted quad mask leaves it unchecked, so
        // checking it must set the flag to false.
        insertSurface(*m_document, maskedQuad(true, Quad::InsideTheQuad), QStringLiteral("A"));
        insertSurface(*m_document, new Mask, QStringLiteral("M"));
        select({0});
        // The quad's box shows "not inverted".
        QVERIFY(!m_panel->invertQuadMaskCheckBox->isChecked());
        QTest::mouseClick(m_panel->invertQuadMaskCheckBox, Qt::LeftButton);
        QVERIFY(!quadAt(0)->isMaskInverted());
        QVERIFY(quadAt(0)->isMaskEnabled());
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Modify Quad Mask Settings"));

        select({1});
        QVERIFY(m_panel->maskPropertiesWidget->isVisible());
        QVERIFY(!m_panel->invertMaskCheckBox->isChecked());
        // For the separate mask surface the box follows the flag directly, so checking it must set
        // inverted to true.
        QTest::mouseClick(m_panel->invertMaskCheckBox, Qt::LeftButton);
        QVERIFY(static_cast<Mask *>(m_document->surfaces().at(1))->isInverted());
        // Selecting another row does not clear the history here, so the quad's step is still at
        // index 0 and this one follows at 1.
        QCOMPARE(m_document->undoStack()->count(), 2);
        QCOMPARE(m_document->undoStack()->text(1), QStringLiteral("Change Invert Mask"));
    }

    // Toggling the invert box keeps the quad's attachment, also one the
    // combo does not offer.
    void invertKeepsAttachment_data()
    {
        QTest::addColumn<int>("attachment");
        QTest::addColumn<int>("comboIndex");
        QTest::newRow("inside the quad") << int(Quad::InsideTheQuad) << 0;
        QTest::newRow("over the quad") << int(Quad::OverTheQuad) << 1;
        // An index of -1 means the combo box shows no entry at all. The quad's own attachment must
        // then survive, although the box has nothing to send for it.
        QTest::newRow("inside the mesh, not offered") << int(Quad::InsideTheMesh) << -1;
    }

    void invertKeepsAttachment()
    {
        QFETCH(int, attachment);
        QFETCH(int, comboIndex);
        insertSurface(*m_document, maskedQuad(false, Quad::Attachment(attachment)), QStringLiteral("A"));
        select({0});
        QCOMPARE(m_panel->maskAttachComboBox->currentIndex(), comboIndex);
        QTest::mouseClick(m_panel->invertQuadMaskCheckBox, Qt::LeftButton);
        QCOMPARE(m_document->undoStack()->count(), 1);
        QVERIFY(quadAt(0)->isMaskInverted());
        // Writing the combo box's current choice back together with the inverted flag would change
        // the attachment in the last row.
        QCOMPARE(int(quadAt(0)->maskAttachedTo()), attachment);
    }

    void attachComboSendsItsData()
    {
        insertSurface(*m_document, maskedQuad(false, Quad::InsideTheQuad), QStringLiteral("A"));
        select({0});
        QCOMPARE(m_panel->maskAttachComboBox->currentIndex(), 0);
        m_panel->maskAttachComboBox->setFocus();
        QTest::keyClick(m_panel->maskAttachComboBox, Qt::Key_Down);
        QCOMPARE(m_panel->maskAttachComboBox->currentIndex(), 1);
        // Moving from entry 0 to entry 1 must reach the quad as the attachment stored with that
        // entry.
        QCOMPARE(quadAt(0)->maskAttachedTo(), Quad::OverTheQuad);
        QCOMPARE(m_document->undoStack()->count(), 1);
    }

    // --- The scenes' selections -------------------------------------------------------------

    void handleSelectionDrivesTheHandleGroup()
    {
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("A"));
        select({0});
        const QList<SurfaceHandle *> uvHandles = itemsOf<SurfaceHandle>(m_window->uvScene(), 0);
        // The test needs one handle to show the group and a second one to hide it again.
        QVERIFY(uvHandles.size() >= 2);
        uvHandles.at(0)->setSelected(true);
        QVERIFY(m_panel->handlePropertiesWidget->isVisible());
        // The label and the uvMode property both tell which scene the handle belongs to: "Input
        // Pos" and true for the input scene, "Output Pos" and false for the output scene.
        QCOMPARE(m_panel->hPosLabel->text(), QStringLiteral("Input Pos"));
        QCOMPARE(m_panel->handlePropertiesWidget->property("uvMode").toBool(), true);
        // With two handles selected there is no single position to show, so the group hides while
        // its label keeps the last text.
        uvHandles.at(1)->setSelected(true);
        QVERIFY(!m_panel->handlePropertiesWidget->isVisible());
        QCOMPARE(m_panel->hPosLabel->text(), QStringLiteral("Input Pos"));
        // Handles still selected in the input scene would mix with the output handle picked next.
        for (SurfaceHandle *handle : uvHandles)
            handle->setSelected(false);
        // Nothing selected in the input scene any more: the quad is picked again.
        select({0});

        const QList<SurfaceHandle *> outputHandles = itemsOf<SurfaceHandle>(m_window->positionScene(), 0);
        QVERIFY(!outputHandles.isEmpty());
        outputHandles.at(0)->setSelected(true);
        QVERIFY(m_panel->handlePropertiesWidget->isVisible());
        QCOMPARE(m_panel->hPosLabel->text(), QStringLiteral("Output Pos"));
        QCOMPARE(m_panel->handlePropertiesWidget->property("uvMode").toBool(), false);
        saveScreenshot(m_panel, QStringLiteral("quadediting-handle"));
        // Selecting handles in either scene changes no data and must leave no undo step.
        QCOMPARE(m_document->undoStack()->count(), 0);
    }

    // A line item selected in the output scene refreshes the panel; a
    // selection without handle nor line does not.
    void outputSelectionRefreshes()
    {
        auto *container = new LineContainer(QStringLiteral("Lines"));
        container->setPositions(corners(QRectF(-0.5, -0.5, 1, 1)));
        container->setUvs(corners(kUnit));
        auto *line = new Line(container);
        line->setPositions(QPolygonF(QVector<QPointF>{QPointF(-0.6, 0), QPointF(0.6, 0)}));
        line->setPolygonUvs(QPolygonF(QVector<QPointF>{QPointF(0.2, 0.5), QPointF(0.8, 0.5)}));
        container->insertLine(0, line);
        insertSurface(*m_document, container, QStringLiteral("Lines"));
        select({0});
        // Lines are picked in the stage editor's edit mode.
        m_document->setEditMode(0, 2);
        // The starting value against which the checks below tell a refreshed panel from an old
        // one.
        QCOMPARE(m_panel->opacitySlider->doubleValue(), 1.0);

        // Changed behind the panel's back: only a refresh shows it.
        const auto setOpacity = [&](double opacity) {
            // Writes to the container directly, past the document's commands, so the slider keeps
            // its old value until something makes the panel read the container again.
            QColor colour = container->modulationColor();
            colour.setAlphaF(opacity);
            container->setModulationColor(colour);
        };
        const QList<SurfaceHandle *> handles = itemsOf<SurfaceHandle>(m_window->positionScene(), 0);
        QVERIFY(!handles.isEmpty());
        handles.first()->setSelected(true);
        setOpacity(0.5);
        // Deselecting leaves neither a handle nor a line selected. The container is at 0.5 by now,
        // and a slider still at 1.0 shows that no refresh took place.
        handles.first()->setSelected(false);
        QVERIFY(!m_panel->handlePropertiesWidget->isVisible());
        QCOMPARE(m_panel->opacitySlider->doubleValue(), 1.0);

        const QList<GraphicsLineItem *> lines = itemsOf<GraphicsLineItem>(m_window->positionScene(), 0);
        QCOMPARE(lines.size(), 1);
        lines.first()->setSelected(true);
        // QColor keeps alpha in 16 bits, so 0.5 comes back as 32768 / 65535, about 0.5000076. That
        // lies within the tolerance of near(), while an exact comparison would fail.
        QVERIFY(near(m_panel->opacitySlider->doubleValue(), 0.5));
        // The line is selected in the scene only; the selected surface is still its container.
        QCOMPARE(m_document->selectedSurfaceRows(), QVector<int>({0}));
    }

    void movingIntoASelectedGroupRefreshesItsGroups()
    {
        const int group = insertSurface(*m_document, new SurfaceGroup(false), QStringLiteral("G"));
        const int mask = insertSurface(*m_document, new Mask, QStringLiteral("M"));
        const int quad = insertSurface(*m_document, quadOver(kUnit), QStringLiteral("Q"));
        // A group that holds nothing but a mask shows the mask controls, which is the state the
        // move has to end.
        m_document->_setSurfaceParent(mask, group);
        select({group});
        QVERIFY(m_panel->maskPropertiesWidget->isVisible());
        // The selection itself does not change here, so the panel has to react to the new parent
        // and not to a selection signal.
        m_document->_setSurfaceParent(quad, group);
        // A quad beside the mask: the mask group no longer applies.
        QVERIFY(!m_panel->maskPropertiesWidget->isVisible());
    }

    // --- Soft edges -------------------------------------------------------------------------

    // Input rectangles (x, y, w, h; y upwards) and the widths each quad gets
    // (left, top, right, bottom; fractions of half the quad, so that a ramp
    // spans the whole overlap) and whether it is switched on.
    void autoSetup_data()
    {
        QTest::addColumn<QVector<QRectF>>("inputs");
        QTest::addColumn<QVector<QVector<double>>>("widths");
        QTest::addColumn<QVector<bool>>("active");
        // The inputs share x from 0.75 to 1, a width of 0.25. Divided by half a quad, 0.5, that
        // gives 0.5 on the first quad's right side and on the second one's left.
        QTest::newRow("quarter overlap") << QVector<QRectF>{QRectF(0, 0, 1, 1), QRectF(0.75, 0, 1, 1)}
                                         << QVector<QVector<double>>{{0, 0, 0.5, 0}, {0.5, 0, 0, 0}}
                                         << QVector<bool>{true, true};
        // An overlap of 0.5 is half the quad, so the ramp reaches the full width of 1.
        QTest::newRow("half overlap") << QVector<QRectF>{QRectF(0, 0, 1, 1), QRectF(0.5, 0, 1, 1)}
                                      << QVector<QVector<double>>{{0, 0, 1, 0}, {1, 0, 0, 0}}
                                      << QVector<bool>{true, true};
        // Inputs that share an edge still count as neighbours: the widths are 0, but soft edges
        // stay switched on. A real gap, as in the rows after this one, switches them off.
        QTest::newRow("touching") << QVector<QRectF>{QRectF(0, 0, 1, 1), QRectF(1, 0, 1, 1)}
                                  << QVector<QVector<double>>{{0, 0, 0, 0}, {0, 0, 0, 0}}
                                  << QVector<bool>{true, true};
        // Side by side with a gap between them: nothing to blend.
        QTest::newRow("gap") << QVector<QRectF>{QRectF(0, 0, 1, 1), QRectF(1.5, 0, 1, 1)}
                             << QVector<QVector<double>>{{0, 0, 0, 0}, {0, 0, 0, 0}}
                             << QVector<bool>{false, false};
        // The same as the gap above but upwards: the first ends at y = 1 and the second starts at
        // 1.25.
        QTest::newRow("stacked with a gap") << QVector<QRectF>{QRectF(0, 0, 1, 1), QRectF(0, 1.25, 1, 1)}
                                            << QVector<QVector<double>>{{0, 0, 0, 0}, {0, 0, 0, 0}}
                                            << QVector<bool>{false, false};
        // A gap on one side does not stop the overlap on the other.
        QTest::newRow("overlap left, gap right")
            << QVector<QRectF>{QRectF(0, 0, 1, 1), QRectF(0.75, 0, 1, 1), QRectF(2.25, 0, 1, 1)}
            << QVector<QVector<double>>{{0, 0, 0.5, 0}, {0.5, 0, 0, 0}, {0, 0, 0, 0}}
            << QVector<bool>{true, true, false};
        // hx 1.95 > vy 1.92: horizontal, but A faces B over only 0.08 of its height.
        QTest::newRow("barely facing") << QVector<QRectF>{QRectF(0, -0.92, 1, 1), QRectF(0.95, 0, 1, 1)}
                                       << QVector<QVector<double>>{{0, 0, 0, 0}, {0, 0, 0, 0}}
                                       << QVector<bool>{false, false};
        // The second above the first. Each fades the edge of its input that
        // faces the other: with the lower left corner first, the upper edge
        // of an input is the quad's bottom side (corners 3 and 2).
        QTest::newRow("stacked") << QVector<QRectF>{QRectF(0, 0, 1, 1), QRectF(0, 0.75, 1, 1)}
                                 << QVector<QVector<double>>{{0, 0, 0, 0.5}, {0, 0.5, 0, 0}}
                                 << QVector<bool>{true, true};
        // The middle input, 0.75 to 1.75, overlaps both others by 0.25 and gets two faded sides.
        // The outer ones, ending at 1 and starting at 1.5, do not meet.
        QTest::newRow("three in a row")
            << QVector<QRectF>{QRectF(0, 0, 1, 1), QRectF(0.75, 0, 1, 1), QRectF(1.5, 0, 1, 1)}
            << QVector<QVector<double>>{{0, 0, 0.5, 0}, {0.5, 0, 0.5, 0}, {0.5, 0, 0, 0}}
            << QVector<bool>{true, true, true};
        // An input area without height faces its neighbour infinitely (the
        // fraction divides by its height): it counts as no neighbour.
        QTest::newRow("flat neighbour") << QVector<QRectF>{QRectF(0, 0.5, 1, 0), QRectF(0.75, 0, 1, 1)}
                                        << QVector<QVector<double>>{{0, 0, 0, 0}, {0, 0, 0, 0}}
                                        << QVector<bool>{false, false};
    }

    void autoSetup()
    {
        QFETCH(QVector<QRectF>, inputs);
        QFETCH(QVector<QVector<double>>, widths);
        QFETCH(QVector<bool>, active);
        QVector<int> rows;
        for (int i = 0; i < inputs.size(); ++i) {
            // The returned rows are kept and used from here on, so that each quad is compared with
            // the expectation for its own input.
            rows.append(insertSurface(*m_document, quadOver(inputs.at(i)), QStringLiteral("Q%1").arg(i)));
            // Leftovers of an earlier set-up, all to be reset.
            m_document->_setSoftEdgeSettings(rows.last(), true, 2.2, {0.3f, 0.9f}, {0.3f, 0.9f}, {0.3f, 0.9f},
                {0.3f, 0.9f});
        }
        // All quads have to be selected before the click, as the set-up compares the selected ones
        // with each other.
        select(rows);
        QVERIFY(m_panel->autoSetupSoftEdgeButton->isVisible());
        QTest::mouseClick(m_panel->autoSetupSoftEdgeButton, Qt::LeftButton);

        // However many quads the row has, the set-up is one closed step.
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Auto setup Soft-Edge"));
        QCOMPARE(m_document->openMacroCount(), 0);
        for (int i = 0; i < rows.size(); ++i) {
            const Quad *quad = quadAt(rows.at(i));
            QCOMPARE(quad->isSoftEdgeActive(), active.at(i));
            // The gamma is not part of the set-up and keeps the value given before.
            QCOMPARE(quad->softEdgeGamma(), 2.2);
            for (int side = 0; side < 4; ++side) {
                // The sides run left, top, right, bottom, the order of the expected widths. They
                // started at a width of 0.3, so an expected 0 also proves that the side was reset.
                const SoftEdgePartSettings part = quad->softEdge(side);
                // The check for a finite width is there for the flat input, where dividing by the
                // height of 0 could give infinity or NaN. The message names the quad, the side and
                // the value found.
                QVERIFY2(std::isfinite(part.width) && near(part.width, widths.at(i).at(side)),
                    qPrintable(QStringLiteral("quad %1 side %2: %3").arg(i).arg(side).arg(part.width)));
                // The curve goes from 0.9 back to 0.5 on all four sides, also on those without a
                // width.
                QCOMPARE(part.curve, 0.5f);
            }
        }
        // One step: undo gives every quad its old edges back.
        m_document->undo();
        // Soft edges are on again even for quads that the set-up had switched off.
        for (int row : rows) {
            QVERIFY(quadAt(row)->isSoftEdgeActive());
            QCOMPARE(quadAt(row)->softEdge(0).width, 0.3f);
        }
    }

    void autoSetupWithoutQuadsLeavesNoStep()
    {
        insertSurface(*m_document, new Mask, QStringLiteral("M"));
        select({0});
        // Called directly, so the slot itself has to cope with a selection that holds no quad. It
        // must not leave an empty "Auto setup Soft-Edge" macro behind.
        m_panel->autoSetupSoftEdgeForSelection();
        QCOMPARE(m_document->undoStack()->count(), 0);
        QCOMPARE(m_document->openMacroCount(), 0);
        QVERIFY(m_document->pendingMacroNames().isEmpty());
    }

    void softEdgeSlidersEditTheFirstQuad()
    {
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("A"));
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("B"));
        // One common start for all sides of both quads: a width of 0.2 and a curve of 0.5.
        const SoftEdgePartSettings on(0.2f, 0.5f);
        for (int row : {0, 1})
            m_document->_setSoftEdgeSettings(row, true, 1.8, on, on, on, on);
        select({0, 1});
        QVERIFY(m_panel->softEdgeSlidersWidget->isVisible());
        QVERIFY(m_panel->softEdgeLeftCurve->isVisible());

        // The slider takes percent: 40 typed becomes a width of 0.4.
        typeIntoSlider(m_panel->softEdgeLeftWidth, QStringLiteral("40"));
        QVERIFY(near(quadAt(0)->softEdge(Quad::LeftSide).width, 0.4));
        // Unlike the warping grid, a soft-edge slider edits just the first selected quad; the
        // second keeps exactly 0.2.
        QCOMPARE(quadAt(1)->softEdge(Quad::LeftSide).width, 0.2f);
        QCOMPARE(m_document->undoStack()->count(), 1);

        // No width, no curve to shape.
        typeIntoSlider(m_panel->softEdgeRightWidth, QStringLiteral("0"));
        QCOMPARE(quadAt(0)->softEdge(Quad::RightSide).width, 0.0f);
        QVERIFY(!m_panel->softEdgeRightCurve->isVisible());
        QVERIFY(!m_panel->rightCurveLabel->isVisible());
        // Hiding a curve goes by side: the left one has a width of 0.4 and stays visible.
        QVERIFY(m_panel->softEdgeLeftCurve->isVisible());
        QCOMPARE(quadAt(1)->softEdge(Quad::RightSide).width, 0.2f);
        QCOMPARE(m_document->undoStack()->count(), 2);
        // The other sides of the first quad are sent as shown.
        QCOMPARE(quadAt(0)->softEdge(Quad::TopSide), on);
        // A side set to 0 does not switch off the soft edges of the whole quad.
        QVERIFY(quadAt(0)->isSoftEdgeActive());
    }

    void screenshotWarpingAndSoftEdges()
    {
        insertSurface(*m_document, quadOver(kUnit), QStringLiteral("A"));
        // Overlaps the first input by 0.25, so the set-up gives the first quad a right side of
        // width 0.5. That width is what makes its right curve visible for the pictures.
        insertSurface(*m_document, quadOver(QRectF(0.75, 0, 1, 1)), QStringLiteral("B"));
        m_document->_setMeshSettings(0, true, true, true, true, false, QSize(5, 4), 16);
        select({0, 1});
        QTest::mouseClick(m_panel->autoSetupSoftEdgeButton, Qt::LeftButton);
        // The set-up needed both quads; the pictures are to show the first one alone.
        select({0});
        QVERIFY(m_panel->enableWarpingCheckBox->isChecked());
        QVERIFY(m_panel->softEdgeActive->isChecked());
        QVERIFY(m_panel->softEdgeRightCurve->isVisible());
        QVERIFY(m_panel->warpXSpinBox->isVisible());
        QCOMPARE(m_panel->warpXSpinBox->value(), 5);
        // The list shrunk to its least, so that the groups get their room.
        m_panel->splitter->setSizes({1, 4000});
        // Lets the layout settle after the splitter moved, so the pictures show the final sizes.
        QApplication::processEvents();
        saveScreenshot(m_panel->quadPropertiesWidget, QStringLiteral("quadediting-quad-group"));
        saveScreenshot(m_panel->softEdgePropertiesWidget, QStringLiteral("quadediting-soft-edges"));
        saveScreenshot(m_panel, QStringLiteral("quadediting-panel"));
    }

private:
    // Replaces the selection in one step and leaves the undo history alone, so a test may select
    // again between two edits and go on counting.
    void select(const QVector<int> &rows)
    {
        QItemSelection selection;
        for (int row : rows)
            selection.select(m_document->index(row), m_document->index(row));
        m_document->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        // The panel refills at once on a new selection.
        QVERIFY(m_panel->surfacePropertiesWidget->isVisible());
    }

    // Null when the row holds something other than a quad. The document owns the surface, so the
    // tests ask for it again after an edit instead of holding on to the pointer.
    Quad *quadAt(int row) const { return dynamic_cast<Quad *>(m_document->surfaces().at(row)); }

    std::unique_ptr<MainWindow> m_window;
    // This pointer and the next are borrowed from the window: set in initTestCase() and not to be
    // used once the window is reset.
    SurfaceWidget *m_panel = nullptr;
    Document *m_document = nullptr;
};

// The moc output is included after this because the class with Q_OBJECT is defined in a source
// file and not in a header.
KORVALITE_TEST_MAIN(TestQuadEditing)
#include "tst_quadediting.moc"
