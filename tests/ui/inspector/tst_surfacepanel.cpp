/*
 * Runs a real SurfaceWidget on a real Document and checks what the panel shows, enables and binds
 * for the selected surfaces. Each test builds its own PanelSetup, selects rows with select(), and
 * then reads the panel's child widgets, its delayed update timer or the document's undo stack.
 * Changes made through the document's underscore setters reach the widgets when that timer fires,
 * when a test calls updateProperties(), or when a new selection is made. The mapping mode lives in
 * a singleton that outlasts a test, so cleanup() sets it back.
 */
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "core/cfvalue.h"
#include "document/document.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "surfaces/surfacegroup.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "tests/ui/inspector/surfacelistfixture.h"
#include "ui/control/slider.h"
#include "ui/inspector/surfacewidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QUndoStack>

#include <memory>

namespace {

// Rows are those of the document's own model, not of the proxy the list view shows. An empty list
// clears the selection, because ClearAndSelect clears even when there is nothing to select;
// bindingTargets() ends that way.
void select(Document &document, const QVector<int> &rows)
{
    QItemSelection selection;
    for (int row : rows)
        selection.select(document.index(row), document.index(row));
    // One call for the whole set makes the selection change once. Selecting row by row would let
    // the panel pass through states that the tests do not mean to check.
    document.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The surface controller's nodes, as far as the tests need them.
void addSurfaceNodes(Document &document, const QStringList &surfaces)
{
    ControlNodeRegistry *registry = document.controlNodeRegistry();
    ControlNode *root = registry->findNode("/surfaces");
    if (!root)
        root = registry->root()->addChildNode("surfaces", "Surfaces");
    QStringList names = surfaces;
    // Besides a node for each surface there is one named "selected", which gives the path
    // /surfaces/selected/opacity that relative mapping binds to.
    names.append(QStringLiteral("selected"));
    for (const QString &name : names) {
        ControlNode *node = root->addChildNode(name.toStdString(), name.toStdString());
        node->addMappableChildNode("opacity", "Opacity", CFValue(1.0, 0.0, 1.0), false);
        node->addMappableChildNode("red", "Red", CFValue(1.0, 0.0, 1.0), false);
    }
}

// Holds a document and the panel built on it. Members are destroyed in reverse order, so the panel
// goes before the document it was given as a raw pointer; keep the document declared first.
struct PanelSetup {
    std::unique_ptr<Document> document = std::make_unique<Document>();
    std::unique_ptr<SurfaceWidget> panel;

    explicit PanelSetup(int quads = 2, const QStringList &nodes = {})
    {
        // Names count from 1 and rows from 0: row 0 is "Quad 1" and row 1 is "Quad 2". The
        // expected node paths in bindingTargets() depend on this.
        for (int i = 0; i < quads; ++i)
            insertSurface(*document, new Quad, QStringLiteral("Quad %1").arg(i + 1));
        // The nodes are in the registry before the panel is built, so the panel never meets a
        // registry that lacks them.
        if (!nodes.isEmpty())
            addSurfaceNodes(*document, nodes);
        panel = std::make_unique<SurfaceWidget>(document.get(), nullptr);
        panel->resize(320, 900);
    }
    // Needed by the tests that click, take the focus or read isVisible(). Those that read only
    // isHidden(), the timer or plain values can leave the window unshown.
    void show()
    {
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }
};

} // namespace

class TestSurfacePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test function and every data row, also when a check failed halfway. Without
    // it, a failure in learnModeShowsControlsTarget() would leave mode 1 set for the tests that
    // follow.
    void cleanup()
    {
        MappingEditionModeVariable::instance()->mode = 0;
        MappingEditionModeVariable::instance()->notify();
    }

    // The panel is not shown here, so the checks use isHidden(), the widget's own flag.
    // isVisible() would be false for every child of an unshown window and would prove nothing.
    void construction()
    {
        PanelSetup s;
        QCOMPARE(s.panel->objectName(), QStringLiteral("SurfaceTab"));
        QCOMPARE(s.panel->name(), std::string("SurfaceTab"));
        QVERIFY(s.panel->addPolygonToolButton->isHidden());
        QVERIFY(s.panel->addQuadNPCToolButton->isHidden());
        QVERIFY(s.panel->addBillboardToolButton->isHidden());
        QVERIFY(!s.panel->add3DToolButton->isHidden());
        QVERIFY(!s.panel->addQuadToolButton->isHidden());
        QVERIFY(s.panel->controlsDestinationWidget->isHidden());
        QVERIFY(s.panel->mapToThisSurfaceToolButton->isChecked());
        QVERIFY(!s.panel->mapToSelectedToolButton->isChecked());
        QCOMPARE(s.panel->maskAttachComboBox->count(), 2);
        QCOMPARE(s.panel->maskAttachComboBox->itemData(0).toInt(), 1);
        QCOMPARE(s.panel->maskAttachComboBox->itemText(1), QStringLiteral("Over the Quad"));
        QCOMPARE(s.panel->blendModeComboBox->count(), 6);
        QCOMPARE(s.panel->blendModeComboBox->itemText(3), QStringLiteral("Over premultiplied"));
        QCOMPARE(s.panel->linesAnim2TypeComboBox->count(), 13);
        QCOMPARE(s.panel->lineStyleComboBox->itemText(1), QStringLiteral("Round"));
        QCOMPARE(s.panel->softEdgeGamma->minValue(), 1.0);
        QCOMPARE(s.panel->softEdgeGamma->maxValue(), 3.0);
        QCOMPARE(s.panel->lineWidthSlider->maxValue(), 100.0);
        QCOMPARE(s.panel->linesSubdivisions1Slider->maximum(), 20);
        QVERIFY(s.panel->opacitySlider->statusTip().startsWith(QStringLiteral("Change the surface opacity (Press ")));
        // Compares pointers: the list must use the very proxy and selection model the document
        // hands out, so that the view keeps no second selection of its own.
        QCOMPARE(s.panel->surfaceListView->model(), s.document->surfacesProxy());
        QCOMPARE(s.panel->surfaceListView->selectionModel(), s.document->surfacesSelectionModel());
        // The form's ranges and texts.
        QCOMPARE(s.panel->rotation->decimals(), 1);
        QCOMPARE(s.panel->rotation->singleStep(), 0.1);
        QCOMPARE(s.panel->rotation->maximum(), 360.0);
        QCOMPARE(s.panel->sizeWidth->minimum(), 0.01);
        QCOMPARE(s.panel->sizeWidth->value(), 1.0);
        QCOMPARE(s.panel->warpXSpinBox->maximum(), 30);
        QCOMPARE(s.panel->subdivisionSpinBox->maximum(), 40);
        QCOMPARE(s.panel->hPositionX->minimum(), -100000.0);
        QCOMPARE(s.panel->warpYSpinBox->statusTip(), QStringLiteral("Set Mesh Subdivisions in the X axis"));
        QCOMPARE(s.panel->linesAnim1TypeComboBox->focusPolicy(), Qt::ClickFocus);
        QVERIFY(s.panel->linesReverse1ToolButton->isCheckable());
        QVERIFY(!s.panel->linesRetrigger1ToolButton->isCheckable());
        QCOMPARE(s.panel->createLinesButton->text(), QStringLiteral(" Create Lines From Visible Edges "));
        QCOMPARE(s.panel->softEdgeGamma->statusTip(),
            QStringLiteral("Soft-edge gamma (Press %1 for fine tunning)").arg(QChar(0x2325)));
        QCOMPARE(s.panel->showMeshGridCheckBox->statusTip(), QString());
        // Showing a flip is exclusive once the panel groups the buttons.
        s.panel->uvXFlipToolButton->click();
        s.panel->uvYFlipToolButton->click();
        // The click on the Y flip has released the X flip, although both buttons can be checked.
        QVERIFY(!s.panel->uvXFlipToolButton->isChecked());
        QVERIFY(s.panel->defaultModeToolButton->isChecked());
        // Nothing selected: the property groups are hidden.
        QVERIFY(s.panel->surfacePropertiesWidget->isHidden());
        QVERIFY(s.panel->quadPropertiesWidget->isHidden());
    }

    // Both quads are selected but only row 0 gets opacity 0.4, so the slider shows that the panel
    // takes its values from the first selected surface.
    void showsFirstSelectedQuad()
    {
        PanelSetup s;
        s.document->_setOpacity(0, 0.4);
        // Drops whatever the setup pushed, so the count at the end covers only showing the panel
        // and selecting.
        s.document->undoStack()->clear();
        s.show();
        select(*s.document, {0, 1});
        // The slider's integer value counts thousandths: opacity 0.4 reads as 400.
        QCOMPARE(s.panel->opacitySlider->value(), 400);
        // isVisibleTo() follows the hidden flags from the widget up to the panel, so a group
        // inside a hidden parent counts as hidden too.
        QVERIFY(s.panel->quadPropertiesWidget->isVisibleTo(s.panel.get()));
        QVERIFY(s.panel->softEdgePropertiesWidget->isVisibleTo(s.panel.get()));
        QVERIFY(s.panel->autoSetupSoftEdgeButton->isVisibleTo(s.panel.get()));
        QVERIFY(!s.panel->quadMaskCheckBox->isVisibleTo(s.panel.get()));
        QVERIFY(!s.panel->lineContainerPropertiesWidget->isVisibleTo(s.panel.get()));
        // Showing a value never becomes an edit.
        QCOMPARE(s.document->undoStack()->count(), 0);
        saveScreenshot(s.panel.get(), QStringLiteral("surfacepanel-quad"));
    }

    void sliderMoveIsOneCommand()
    {
        PanelSetup s;
        s.show();
        select(*s.document, {0});
        // Cleared after the selection, so that only the click below can add a command.
        s.document->undoStack()->clear();
        Slider *slider = s.panel->opacitySlider;
        s.panel->surfaceScrollArea->ensureWidgetVisible(slider);
        // A press away from the handle jumps there: one value, one step.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, slider->height() / 2));
        // Press, jump and release must end as a single command, or the user would have to undo
        // several times for one move.
        QCOMPARE(s.document->undoStack()->count(), 1);
        const double opacity = s.document->index(0).data(Document::OpacityRole).toDouble();
        QVERIFY(opacity < 1.0);
        // The document keeps the modulation colour in steps of 1/255.
        QVERIFY(std::abs(opacity - slider->doubleValue()) <= 1.0 / 255);
    }

    // A lock stops editing but not display: the slider still moves to 600 for opacity 0.6 while it
    // is disabled.
    void lockedSurfaceShowsDisabledValues()
    {
        PanelSetup s;
        s.document->_setOpacity(0, 0.6);
        s.document->_setLocked(0, true);
        s.show();
        select(*s.document, {0});
        QCOMPARE(s.panel->opacitySlider->value(), 600);
        QVERIFY(!s.panel->opacitySlider->isEnabled());
        QVERIFY(!s.panel->blendModeComboBox->isEnabled());
        QVERIFY(!s.panel->perspectiveCheckBox->isEnabled());
        QVERIFY(!s.panel->uvXFlipToolButton->isEnabled());
        // The enabled state has to follow the selection; going to the unlocked quad must bring the
        // controls back.
        select(*s.document, {1});
        QVERIFY(s.panel->opacitySlider->isEnabled());
    }

    // Ten changes of the first selected surface start the refill once; the
    // refill comes with the timer's single timeout.
    void burstStartsTimerOnce()
    {
        PanelSetup s;
        s.show();
        select(*s.document, {0, 1});
        QTimer *timer = s.panel->delayedUpdateTimer();
        QVERIFY(!timer->isActive());
        // Row 1 is selected as well, but the panel shows row 0, so this change must not start the
        // timer.
        s.document->_setOpacity(1, 0.3);
        QVERIFY(!timer->isActive());
        s.document->_setOpacity(0, 0.1);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 50);
        // Restarting a QTimer gives it a new id. An unchanged id therefore proves that the later
        // changes left the running timer alone and did not push the refill further back.
        const int id = timer->timerId();
        // The values climb from 0.1 to 0.45 for i = 2 to 9, and the last one is 0.6. The slider
        // must end at 600, the value that holds when the timer fires and not the one that started
        // it.
        for (int i = 2; i <= 10; ++i)
            s.document->_setOpacity(0, i == 10 ? 0.6 : 0.1 * i / 2);
        QCOMPARE(timer->timerId(), id);
        // The loop above never returns to the event loop, so the timeout cannot have come before
        // the spy is in place.
        QSignalSpy timeouts(timer, &QTimer::timeout);
        QVERIFY(timeouts.wait(1000));
        QVERIFY(!timer->isActive());
        QCOMPARE(timeouts.count(), 1);
        QCOMPARE(s.panel->opacitySlider->value(), 600);
    }

    // A change reported for a range of rows refreshes the panel when the
    // range holds the first selected row, wherever it stands in the range.
    void rangeChangeHoldingFirstRowRefreshes_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("refresh");
        // Row 2 is the selected one: 2 to 3 starts at it, 0 to 3 surrounds it, 1 to 2 ends at it
        // and 3 to 3 misses it.
        QTest::newRow("top-left row") << 2 << 3 << true;
        QTest::newRow("inside the range") << 0 << 3 << true;
        QTest::newRow("bottom-right row") << 1 << 2 << true;
        QTest::newRow("outside") << 3 << 3 << false;
    }
    void rangeChangeHoldingFirstRowRefreshes()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(bool, refresh);
        PanelSetup s(4);
        select(*s.document, {2});
        QVERIFY(!s.panel->delayedUpdateTimer()->isActive());
        // Emitted by hand with no data changed and no roles named, so the range alone decides
        // whether the timer starts.
        Q_EMIT s.document->dataChanged(s.document->index(first), s.document->index(last));
        QCOMPARE(s.panel->delayedUpdateTimer()->isActive(), refresh);
        // A change without roles waits 100 ms here, where the opacity change in
        // burstStartsTimerOnce() waits 50.
        if (refresh)
            QCOMPARE(s.panel->delayedUpdateTimer()->interval(), 100);
    }

    // Two decimals: a change below 1/20 leaves the box, one of 1/20 rewrites
    // it. The values are exact in binary.
    void spinBoxRewriteThreshold()
    {
        PanelSetup s(1);
        s.show();
        select(*s.document, {0});
        QDoubleSpinBox *box = s.panel->rotation;
        // The form gives this box one decimal; two are set so that the threshold is the 1/20 named
        // above.
        box->setDecimals(2);
        QCOMPARE(box->value(), 0.0);
        // 0.03125 is 1/32, below the threshold, so the box stays at 0. The later 0.0625 is 1/16,
        // above it, and shows as 0.06 after rounding to two decimals.
        s.document->_setRotationUv(0, 0.03125);
        // Called directly, so the test need not wait for the delayed timer.
        s.panel->updateProperties();
        QCOMPARE(box->value(), 0.0);
        s.document->_setRotationUv(0, 0.0625);
        s.panel->updateProperties();
        QCOMPARE(box->value(), 0.06);
        // A box with the keyboard focus keeps what is typed.
        s.panel->activateWindow();
        box->setFocus();
        // The window system may activate the window some time after the request, and a widget gets
        // the keyboard focus only in an active window, so the check is repeated until it holds.
        QTRY_VERIFY(box->hasFocus());
        // 12.0 is far beyond the threshold, so only the focus can keep the box at 0.06.
        s.document->_setRotationUv(0, 12.0);
        s.panel->updateProperties();
        QCOMPARE(box->value(), 0.06);
    }

    void bindingTargets_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QVector<int>>("rows");
        QTest::addColumn<int>("nodes");
        QTest::newRow("this surface, two quads") << false << QVector<int>({0, 1}) << 2;
        // Relative mapping binds the "selected" node for a single surface and nothing for two.
        // Mapping to this surface binds one node for each selected surface.
        QTest::newRow("relative, two quads") << true << QVector<int>({0, 1}) << 0;
        QTest::newRow("relative, one quad") << true << QVector<int>({1}) << 1;
        QTest::newRow("this surface, one quad") << false << QVector<int>({1}) << 1;
    }
    void bindingTargets()
    {
        QFETCH(bool, relative);
        QFETCH(QVector<int>, rows);
        QFETCH(int, nodes);
        // The node names repeat the quads' names, since the expected paths are made of them.
        PanelSetup s(2, {QStringLiteral("Quad 1"), QStringLiteral("Quad 2")});
        s.show();
        select(*s.document, rows);
        // Mapping to this surface is already checked in a new panel, so only the relative rows
        // need a click.
        if (relative)
            QTest::mouseClick(s.panel->mapToSelectedToolButton, Qt::LeftButton);
        QCOMPARE(s.panel->mapToSelectedToolButton->isChecked(), relative);
        QCOMPARE(s.panel->mapToThisSurfaceToolButton->isChecked(), !relative);
        const auto &bound = s.panel->opacitySlider->controlNodes();
        QCOMPARE(int(bound.size()), nodes);
        ControlNodeRegistry *registry = s.document->controlNodeRegistry();
        if (nodes == 2) {
            QCOMPARE(bound[0], registry->findMappableNode("/surfaces/Quad 1/opacity"));
            QCOMPARE(bound[1], registry->findMappableNode("/surfaces/Quad 2/opacity"));
        } else if (nodes == 1) {
            QCOMPARE(bound[0],
                registry->findMappableNode(relative ? "/surfaces/selected/opacity" : "/surfaces/Quad 2/opacity"));
        }
        // The blend mode follows the same targets as the opacity.
        QCOMPARE(int(s.panel->blendModeComboBox->controlNodes().size()), nodes);
        // With one surface selected, the button carries that surface's name; row 1 is "Quad 2".
        if (rows.size() == 1 && !relative)
            QCOMPARE(s.panel->mapToThisSurfaceToolButton->text(), QStringLiteral("Quad 2"));
        // An empty selection must also release the nodes bound before, or the slider would go on
        // controlling surfaces that are no longer selected.
        select(*s.document, {});
        QVERIFY(s.panel->opacitySlider->controlNodes().empty());
    }

    void learnModeShowsControlsTarget()
    {
        PanelSetup s;
        s.show();
        QVERIFY(!s.panel->controlsDestinationWidget->isVisible());
        // The panel must follow the mode both ways on notify() alone, without a new selection.
        MappingEditionModeVariable::instance()->mode = 1;
        MappingEditionModeVariable::instance()->notify();
        QVERIFY(s.panel->controlsDestinationWidget->isVisible());
        QCOMPARE(s.panel->label->text(), QStringLiteral("Controls target:"));
        MappingEditionModeVariable::instance()->mode = 0;
        MappingEditionModeVariable::instance()->notify();
        QVERIFY(!s.panel->controlsDestinationWidget->isVisible());
    }

    void lineContainerAndGroup()
    {
        PanelSetup s(1);
        // The pointer is kept because the container's settings are read again after the insertion.
        // The quad is row 0, the container row 1 and the group row 2; the group is never selected
        // and only stands in the list.
        auto *lines = new LineContainer(QString());
        insertSurface(*s.document, lines, QStringLiteral("Lines 1"));
        insertSurface(*s.document, new SurfaceGroup(false), QStringLiteral("Group 1"));
        s.show();
        select(*s.document, {1});
        QVERIFY(s.panel->lineContainerPropertiesWidget->isVisibleTo(s.panel.get()));
        QVERIFY(!s.panel->quadPropertiesWidget->isVisibleTo(s.panel.get()));
        // Untextured lines keep no input transform.
        QCOMPARE(s.panel->affineTransformWidget->isVisibleTo(s.panel.get()), lines->settings().textured);
        saveScreenshot(s.panel.get(), QStringLiteral("surfacepanel-line-container"));
    }

    void lockedGroupInList()
    {
        PanelSetup s(0);
        insertSurface(*s.document, new SurfaceGroup(false), QStringLiteral("Stage left"));
        for (int i = 0; i < 2; ++i) {
            auto *quad = new Quad;
            quad->setName(QStringLiteral("Panel %1").arg(i + 1));
            // Read again on each pass, because the previous quad has moved the end: the rows are 1
            // and then 2.
            const int row = s.document->rowCount();
            // The begin and end calls enclose the insertion so that the views and proxies on the
            // model learn of the new row.
            s.document->beginSurfaceInsertion(row);
            s.document->_insertSurface(row, 0, quad);
            s.document->endSurfaceInsertion();
        }
        insertSurface(*s.document, new Quad, QStringLiteral("Backdrop"));
        s.document->_setLocked(0, true);
        s.show();
        // Row 1 is "Panel 1", which was never locked itself. Its slider is disabled because the
        // group in row 0 is locked.
        select(*s.document, {1});
        QVERIFY(!s.panel->opacitySlider->isEnabled());
        saveScreenshot(s.panel.get(), QStringLiteral("surfacepanel-locked-group"));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in a source file;
// without it the class's meta-object would be undefined at link time.
KORVALITE_TEST_MAIN(TestSurfacePanel)
#include "tst_surfacepanel.moc"
