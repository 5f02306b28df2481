/*
 * Works the 3D surface groups of the surface panel inside a real main window and compares the
 * document with what was clicked, typed or answered. One window, with its panel and document, is
 * built once and shared by the tests, so init() has to empty the surfaces, presets and undo stack
 * each time. A typical test adds a surface with add3D(), shows it with select() and then uses one
 * control. Both helpers clear the undo stack, so the steps counted afterwards come from that
 * control alone. Dialog answers are queued in a DialogResponder before the click that asks for
 * them.
 */
#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "core/cfvalue.h"
#include "core/geometry.h"
#include "document/document.h"
#include "editor/graphicsview.h"
#include "document/outputmodel.h"
#include "surface3d/mesh3dfilepath.h"
#include "surface3d/surface3d.h"
#include "surface3d/surface3dcalibration.h"
#include "surface3d/surface3dlight.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "ui/control/slider.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/selectiongroupdelegate.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QVector3D>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QUndoStack>

#include <cmath>
#include <memory>

namespace {

// A 3D surface whose mesh shows the given number of edges on the stage.
class EdgesSurface3D : public Surface3D
{
public:
    // The edges are parallel uprights one unit apart, so no two coincide: a count of 3 gives lines
    // at x 0, 1 and 2, each from y 0 to 10. A count of 0 gives none.
    explicit EdgesSurface3D(int count)
    {
        for (int i = 0; i < count; ++i)
            m_edges.append(QLineF(i, 0.0, i, 10.0));
    }
    // Answers with the stored list whatever the mesh, camera or output, so a test can ask for
    // exactly 1999 or 2000 edges.
    QVector<QLineF> projectedEdgeLines() const override { return m_edges; }

private:
    // Filled in the constructor and not changed afterwards.
    QVector<QLineF> m_edges;
};

// A tetrahedron, the smallest closed model.
bool writeTetrahedron(const QString &path)
{
    // The file closes when this object goes out of scope, so the text is on disk by the time the
    // caller hands the path to the document.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // Each face corner is a vertex and a texture index, both counted from 1. The corners run
    // counter-clockwise seen from outside: face 1, 3, 2 goes (0,0,0), (0,1,0), (1,0,0), which
    // gives a normal of (0,0,-1), away from the fourth vertex.
    file.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
               "vt 0 0\nvt 1 0\nvt 0 1\n"
               "f 1/1 3/3 2/2\nf 1/1 2/2 4/3\nf 1/1 4/3 3/2\nf 2/1 3/2 4/3\n");
    return true;
}

// Types a value into a slider as a user does: a double-click on its value
// column opens the editor, Return applies.
void typeIntoSlider(Slider *slider, const QString &text)
{
    // A failed check in a helper returns from the helper only. The calling test is marked as
    // failed but runs on to its own next check.
    QVERIFY(slider->isVisible());
    // The point is taken from the slider's present size, 5 pixels in from the right edge at half
    // height: a slider 200 wide is hit at x 195.
    QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 5, slider->height() / 2));
    QVERIFY(slider->editor());
    QVERIFY(slider->editor()->isVisible());
    // The keys go straight to the editor widget, so the result does not depend on which widget
    // holds the keyboard focus.
    QTest::keyClicks(slider->editor(), text);
    QTest::keyClick(slider->editor(), Qt::Key_Return);
}

// Replaces the text of a spin box as a user does: click, select all, type.
void typeInto(QAbstractSpinBox *box, const QString &text)
{
    QVERIFY(box->isVisible());
    QTest::mouseClick(box, Qt::LeftButton);
    // With the old text selected the first key replaces it; without this the new digits would be
    // inserted among the old ones.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    // Return ends the entry, so a spin box that applies its value only when editing is finished
    // applies it here.
    QTest::keyClick(box, Qt::Key_Return);
}

// Picks a row of a combo box from the keyboard, as a user does.
void pickRow(QComboBox *combo, int row)
{
    QVERIFY(combo->isVisible());
    combo->setFocus(Qt::OtherFocusReason);
    // Home makes the start the same whatever row was current, so row 2 is Home, Down, Down. Keys
    // are used rather than setCurrentIndex() because only a user's choice emits the combo box's
    // activated signal.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    // Down stops at the last row, so a row past the end of the list fails here instead of quietly
    // picking another one.
    QCOMPARE(combo->currentIndex(), row);
}

} // namespace

// QtTest runs the private slots: initTestCase() first, init() before each test and each data row,
// cleanupTestCase() last. A slot ending in _data fills the table of the test it is named after.
// Helpers therefore belong in the plain private section, where they are not run as tests.
class TestSurface3DPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check in this slot makes QtTest skip the tests, so they need not check the
        // directory, the window or the panel again.
        QVERIFY(m_dir.isValid());
        m_meshFile = m_dir.filePath(QStringLiteral("tetra.obj"));
        QVERIFY(writeTetrahedron(m_meshFile));
        // The application command tree comes with scripting.
        QSettings().setValue(QStringLiteral("enableScripting"), true);
        // The style, like the setting above, is in place before the window is built, so that its
        // widgets are created under both.
        useProgramStyle();
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1280, 800);
        m_window->show();
        // Visibility checks and simulated clicks need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel = m_window->surfaceWidget();
        QVERIFY(m_panel);
        m_document = m_window->document();
    }

    // Widgets must be destroyed while the application object still exists, so the window is not
    // left to the destructor of this class.
    void cleanupTestCase() { m_window.reset(); }

    // Brings the shared window back to an empty document, also after a test that stopped halfway.
    // Mesh files added by earlier tests are not removed here, so a test must use the row
    // addMesh3DFile() returns and not a fixed number.
    void init()
    {
        m_window->validateEditedItem();
        // Commands pushed into a macro left open would become parts of it and not steps of their
        // own, which would upset the step counts of the next test.
        while (m_document->openMacroCount() > 0 || !m_document->pendingMacroNames().isEmpty())
            m_document->endMacro();
        m_document->selectionModel()->clearSelection();
        // The rows below move up after each removal, so row 0 is the one to take until none is
        // left.
        while (m_document->rowCount() > 0) {
            m_document->selectionModel()->select(m_document->index(0), QItemSelectionModel::ClearAndSelect);
            m_document->setEditMode(0, 0);
            // A 3D surface being calibrated is not removed.
            if (Surface3D *surface = m_document->surface3DAt(0))
                surface->setTransformMode(0);
            // Leaves init() when a removal is refused; the row count would otherwise stay the same
            // and the loop would not end.
            QVERIFY(m_document->removeSelectedSurfaces());
        }
        while (m_document->presetModel()->rowCount() > 0)
            m_document->presetModel()->removePreset(0);
        // Comes after the removals, so that no step they may have pushed is counted by the test.
        m_document->undoStack()->clear();
        // The add button takes the model chosen in this box. Without the reset, a model picked by
        // one test would be given to the surfaces of the next.
        m_panel->modelsComboBox->setCurrentIndex(0);
    }

    // --- The form ---------------------------------------------------------------------------

    void groupsFollowTheSurfaceProperties()
    {
        // Positions are counted from the surface properties group, so groups placed above it do
        // not matter. The group at index i must sit at first + 1 + i: the octree group, index 2,
        // at first + 3.
        QVBoxLayout *column = m_panel->verticalLayout;
        const int first = column->indexOf(m_panel->surfacePropertiesWidget);
        QVERIFY(first >= 0);
        const QWidget *groups[] = {m_panel->surface3DMainWidget, m_panel->surface3DOutputLinkWidget,
            m_panel->octreeWidget, m_panel->surface3DWireframePropertiesWidget,
            m_panel->surface3DSolidPropertiesWidget, m_panel->surface3DTexturePropertiesWidget,
            m_panel->surface3DLightPropertiesWidget, m_panel->surfacePropertiesWidget2};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(column->itemAt(first + 1 + i)->widget(), groups[i]);
        // The pictures come from the build-time tool: each state has its own.
        for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{m_panel->wireframeToolButton,
                 m_panel->solidToolButton, m_panel->textureToolButton, m_panel->lightingToolButton}) {
            // QIcon falls back on the picture of the other state when one is lacking, so a missing
            // picture would show up as two equal images and not as an empty one.
            const QImage off = button->icon().pixmap(20, QIcon::Normal, QIcon::Off).toImage();
            const QImage on = button->icon().pixmap(20, QIcon::Normal, QIcon::On).toImage();
            QVERIFY(!off.isNull() && !on.isNull());
            QVERIFY(off != on);
        }
        QVERIFY(!m_panel->modelOpenFileButton->icon().isNull());
        QCOMPARE(m_panel->lightAttenuationTypeComboBox->itemText(1), QStringLiteral("Linear"));
        // Other tests pick from this list by row number, row 6 for a map of 1024 and row 0 for
        // none, so its length and order matter to them.
        QCOMPARE(m_panel->shadowMapPrecisionComboBox->count(), 9);
        QCOMPARE(m_panel->changeLinkModeButton->statusTip(), QStringLiteral("Fixes 3D object calibration"));
        QVERIFY(m_panel->wireframeToolButton->isChecked());
    }

    // --- Adding -----------------------------------------------------------------------------

    void addButtonAddsA3DSurfaceOnTheBox()
    {
        QVERIFY(m_panel->add3DToolButton->isVisible());
        QCOMPARE(m_panel->modelsComboBox->currentText(), QStringLiteral("Box"));
        // The button is clicked directly because add3D() clears the undo stack, and with it the
        // step checked below.
        QTest::mouseClick(m_panel->add3DToolButton, Qt::LeftButton);
        QCOMPARE(m_document->rowCount(), 1);
        auto *surface = dynamic_cast<Surface3D *>(m_document->surfaceAt(0));
        QVERIFY(surface);
        QCOMPARE(surface->name(), QStringLiteral("3D Surface 1"));
        QCOMPARE(surface->meshPath(), m_document->mesh3DFiles()->entry(0));
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Add 3D Surface"));

        select({0});
        for (QWidget *group : std::initializer_list<QWidget *>{m_panel->surface3DMainWidget,
                 m_panel->surface3DOutputLinkWidget, m_panel->surface3DWireframePropertiesWidget,
                 m_panel->surface3DSolidPropertiesWidget, m_panel->surface3DTexturePropertiesWidget,
                 m_panel->surface3DLightPropertiesWidget, m_panel->surface3DLinesWidget})
            QVERIFY2(group->isVisible(), qPrintable(group->objectName()));
        QVERIFY(!m_panel->surfacePropertiesWidget2->isVisible());
        // The octree is offered only with the application's octree debugging.
        QVERIFY(!m_panel->octreeWidget->isVisible());

        // The command of the application tree takes the same way.
        MappableControlNode *node =
            m_document->controlNodeRegistry()->findMappableNode("/application/surfaces/add3DSurface");
        QVERIFY(node);
        // The value true acts as a press of the button. The count must rise from 1 to 2, which
        // shows that the command added a surface of its own.
        node->processValueChange(CFValue(true));
        QCOMPARE(m_document->rowCount(), 2);
        QVERIFY(dynamic_cast<Surface3D *>(m_document->surfaceAt(0)));
    }

    // --- Model and rotation -----------------------------------------------------------------

    void rotationIsStoredWithinOneTurn_data()
    {
        // Stored angles lie within one turn: 370 - 360 = 10 and -30 + 360 = 330.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<float>("stored");
        QTest::newRow("a turn and ten degrees") << QStringLiteral("370") << 10.0f;
        QTest::newRow("thirty degrees back") << QStringLiteral("-30") << 330.0f;
    }

    void rotationIsStoredWithinOneTurn()
    {
        QFETCH(QString, typed);
        QFETCH(float, stored);
        const int row = add3D();
        select({row});
        // The whole vector is kept, since the x and z angles must stay as they are and undo must
        // restore all three.
        const QVector3D before = m_document->rotation3D(row);
        typeInto(m_panel->yRotSpinBox, typed);
        const QVector3D after = m_document->rotation3D(row);
        QCOMPARE(after.y(), stored);
        QCOMPARE(after.x(), before.x());
        QCOMPARE(after.z(), before.z());
        // The keystrokes of one entry are one step.
        QCOMPARE(m_document->undoStack()->count(), 1);
        m_document->undo();
        QCOMPARE(m_document->rotation3D(row), before);
    }

    void anotherModelForTwoSurfacesIsOneStep()
    {
        // The surfaces start on row 0, so the new file needs another row; picking row 0 again
        // would change nothing and push no step.
        const int meshRow = m_document->addMesh3DFile(m_meshFile);
        QVERIFY(meshRow > 0);
        add3D();
        add3D();
        select({0, 1});
        pickRow(m_panel->modelsComboBox, meshRow);
        // One step has to cover both surfaces, however many rows pickRow() passes on its way down
        // the list.
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Set Mesh to Surface"));
        for (int row : {0, 1})
            QCOMPARE(m_document->surface3DMeshFile(row), m_document->mesh3DFiles()->entry(meshRow));
        m_document->undo();
        for (int row : {0, 1})
            QCOMPARE(m_document->surface3DMeshFile(row), m_document->mesh3DFiles()->entry(0));
    }

    void openButtonGivesTheSelectionTheNewModel()
    {
        // Created before the first click, so that a dialog opened without a selection would be
        // recorded and would not block the test.
        DialogResponder responder;
        // With nothing selected not even the dialog opens.
        QTest::mouseClick(m_panel->modelOpenFileButton, Qt::LeftButton);
        QVERIFY(responder.fileRequests.isEmpty());

        // A file the document does not list yet.
        const QString file = m_dir.filePath(QStringLiteral("opened.obj"));
        QVERIFY(writeTetrahedron(file));
        const int row = add3D();
        select({row});
        responder.queue(QStringList{file});
        QTest::mouseClick(m_panel->modelOpenFileButton, Qt::LeftButton);
        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests.at(0).caption, QStringLiteral("Open 3D Mesh"));
        // A newly opened file goes to the end of the list, so its row is the last one after the
        // click.
        const int meshRow = m_document->mesh3DFiles()->rowCount() - 1;
        QCOMPARE(m_document->surface3DMeshFile(row), m_document->mesh3DFiles()->entry(meshRow));
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Open 3D Mesh"));
        // The panel follows the document through a delayed update, so the box may still show the
        // old row when the click returns.
        QTRY_COMPARE(m_panel->modelsComboBox->currentIndex(), meshRow);
        QCOMPARE(responder.unexpected, 0);
    }

    void renderModeButtonSwitchesItsFlagOnTheSelection()
    {
        add3D();
        add3D();
        select({0, 1});
        // The click toggles the flag, so it must be off beforehand for the click to switch it on.
        QVERIFY(!m_panel->lightingToolButton->isChecked());
        QTest::mouseClick(m_panel->lightingToolButton, Qt::LeftButton);
        for (int row : {0, 1})
            QVERIFY(m_document->surface3DAt(row)->hasRenderMode(Surface3D::Lighting));
        QCOMPARE(m_document->undoStack()->count(), 1);
        m_document->undo();
        for (int row : {0, 1})
            QVERIFY(!m_document->surface3DAt(row)->hasRenderMode(Surface3D::Lighting));
    }

    void meshUsedOnlyByAPresetStays()
    {
        // The order builds the case: the preset is stored while the surface uses the mesh, then
        // the surface is removed, which leaves the preset as the only user.
        const int meshRow = m_document->addMesh3DFile(m_meshFile);
        QVERIFY(meshRow > 0);
        const int row = add3D();
        m_document->setMeshFileToSurfaces({row}, meshRow);
        m_document->presetModel()->addPreset();
        select({row});
        QVERIFY(m_document->removeSelectedSurfaces());
        // The removal of the surface is dropped from the stack, so that the count of 0 below shows
        // that the refused delete pushed nothing.
        m_document->undoStack()->clear();
        const int meshes = m_document->mesh3DFiles()->rowCount();

        DialogResponder responder;
        responder.queue(QMessageBox::Ok);
        clickDeleteIcon(meshRow);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.at(0).title, QStringLiteral("Mesh 3D in use"));
        QCOMPARE(responder.messages.at(0).text,
            QStringLiteral("The removed 3D Mesh is used by some surfaces in the presets. This 3D Mesh cannot be "
                           "removed."));
        QCOMPARE(m_document->mesh3DFiles()->rowCount(), meshes);
        QCOMPARE(m_document->undoStack()->count(), 0);

        // Without the preset the same delete removes it.
        m_document->presetModel()->removePreset(0);
        clickDeleteIcon(meshRow);
        // Still the one message from the first attempt: this time the mesh goes without a word.
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(m_document->mesh3DFiles()->rowCount(), meshes - 1);
        // The text of the last step is read, as removing the preset may have pushed a step before
        // it.
        QCOMPARE(m_document->undoStack()->text(m_document->undoStack()->count() - 1),
            QStringLiteral("Remove 3D Mesh"));
        QCOMPARE(responder.unexpected, 0);
    }

    // The typed width moves corner 1 of the surface's input quad; the item
    // commits its corners as one step.
    void typedSizeMovesTheInputQuadCorner()
    {
        const int row = add3D();
        select({row});
        QVERIFY(m_window->uvView());
        // Corners are stored normalised to the stage, while the panel shows sizes in scene units.
        // Both corners are converted with the same stage size before they are compared.
        const QSizeF stage = m_window->uvView()->sceneStageRect(true).size();
        const QPolygonF before = m_document->surfaceAt(row)->uvs();
        // Corner 3 is the fixed point and corner 1 lies diagonally across from it. With corner 3
        // at (10, 20) and a height of 50, a typed width of 300 puts corner 1 at (310, 70).
        const QPointF p3 = normalizedToScenePoint(before.at(3), stage, true);
        const double height = m_panel->sizeHeight->value();
        typeInto(m_panel->sizeWidth, QStringLiteral("300"));
        const QPolygonF after = m_document->surfaceAt(row)->uvs();
        const QPointF corner1 = normalizedToScenePoint(after.at(1), stage, true);
        // A small tolerance is needed because the position has been divided by the stage size and
        // multiplied back.
        QVERIFY(std::abs(corner1.x() - (p3.x() + 300)) < 1e-3);
        QVERIFY(std::abs(corner1.y() - (p3.y() + height)) < 1e-3);
        QCOMPARE(m_document->undoStack()->count(), 1);
        m_document->undo();
        QCOMPARE(m_document->surfaceAt(row)->uvs(), before);
    }

    // --- Calibration ------------------------------------------------------------------------

    void editingTheCalibrationAsksBeforeDroppingVertexEdits()
    {
        // Asks twice on the same surface, No first: the refusal must leave mode 2 and the edit in
        // place, so that there is still something to lose when Yes is answered.
        const int row = add3D();
        Surface3D *surface = m_document->surface3DAt(row);
        m_document->setTransformMode(row, 1);
        m_document->setTransformMode(row, 2);
        QCOMPARE(m_document->transformMode(row), 2);
        // One changed vertex is enough to bring up the question. It is put in after the mode
        // changes, so that these cannot affect it.
        Surface3D::MeshModifications edits;
        edits.insert(qMakePair(0, 0), QVector3D(0.25f, 0.5f, 0.75f));
        surface->setMeshModifications(edits);
        select({row});
        QVERIFY(m_panel->surface3DOutputLinkWidget->isVisible());
        QCOMPARE(m_panel->changeLinkModeButton->text(), QStringLiteral("Edit Calibration"));
        QVERIFY(m_panel->editMeshButton->isVisible());

        DialogResponder responder;
        responder.queue(QMessageBox::No);
        QTest::mouseClick(m_panel->changeLinkModeButton, Qt::LeftButton);
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.at(0).title, QStringLiteral("Changes will be lost"));
        QCOMPARE(m_document->transformMode(row), 2);
        QCOMPARE(surface->meshModifications().size(), 1);

        responder.queue(QMessageBox::Yes);
        QTest::mouseClick(m_panel->changeLinkModeButton, Qt::LeftButton);
        QCOMPARE(responder.messages.size(), 2);
        // Yes does both things: the mode goes from 2 back to 1 and the vertex edits are dropped.
        QCOMPARE(m_document->transformMode(row), 1);
        QVERIFY(surface->meshModifications().isEmpty());
        QCOMPARE(responder.unexpected, 0);
    }

    void calibrationRowFollowsTheMode_data()
    {
        // Mode and error decide together. Mode 0 hides the error even at 12.5, and an error of
        // 1000 in mode 1 counts as failed, with the button of an uncalibrated surface. Shown
        // figures have two decimals: 12.5 reads 12.50 and 6.41762e-05 reads 0.00.
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("error");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("errorShown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("not calibrated") << 0 << 12.5 << QStringLiteral("Fix Position") << false << QString();
        QTest::newRow("calibrated") << 1 << 12.5 << QStringLiteral("Fix Calibration") << true << QStringLiteral("12.50");
        QTest::newRow("calibration failed") << 1 << 1000.0 << QStringLiteral("Fix Position") << false << QString();
        QTest::newRow("calibration fixed") << 2 << 12.5 << QStringLiteral("Edit Calibration") << true << QStringLiteral("12.50");
        // A solver's tiny figure keeps the width of any other.
        QTest::newRow("almost exact") << 2 << 6.41762e-05 << QStringLiteral("Edit Calibration") << true
                                      << QStringLiteral("0.00");
    }

    void calibrationRowFollowsTheMode()
    {
        QFETCH(int, mode);
        QFETCH(double, error);
        QFETCH(QString, button);
        QFETCH(bool, errorShown);
        QFETCH(QString, shown);
        const int row = add3D();
        Surface3D *surface = m_document->surface3DAt(row);
        QVERIFY(m_document->outputModel()->rowCount() > 0);
        // Mode, output and error are set on the surface before it is selected, so the panel is
        // filled from the finished state.
        surface->setTransformMode(mode);
        surface->setCalibrationOutput(m_document->outputModel()->output(0), false);
        // The solver's figure, as a set of links would leave it.
        const_cast<Surface3DCalibration *>(surface->calibration())->setError(error);
        select({row});
        QCOMPARE(m_panel->changeLinkModeButton->text(), button);
        // The check box and the reset button follow the mode alone. In the failed row they are
        // therefore on and visible while the error stays hidden.
        QCOMPARE(m_panel->linkToOutputCheckBox->isChecked(), mode != 0);
        QCOMPARE(m_panel->resetCalibrationButton->isVisible(), mode != 0);
        QCOMPARE(m_panel->errorText->isVisible(), errorShown);
        QCOMPARE(m_panel->errorLabel->isVisible(), errorShown);
        if (errorShown)
            QCOMPARE(m_panel->errorText->text(), shown);
    }

    void calibrateCheckBoxStartsTheCalibration()
    {
        const int row = add3D();
        select({row});
        clickCheckBox(m_panel->linkToOutputCheckBox);
        QCOMPARE(m_document->transformMode(row), 1);
        QCOMPARE(m_document->undoStack()->text(m_document->undoStack()->count() - 1),
            QStringLiteral("Change Calibration Mode"));
        QVERIFY(m_window->statusBar()->currentMessage().startsWith(QStringLiteral("Select 6 vertices")));
        // In mode 0 the mode button does nothing.
        clickCheckBox(m_panel->linkToOutputCheckBox);
        // The second click on the same box takes the calibration back from mode 1 to mode 0.
        QCOMPARE(m_document->transformMode(row), 0);
        const int steps = m_document->undoStack()->count();
        QTest::mouseClick(m_panel->changeLinkModeButton, Qt::LeftButton);
        QCOMPARE(m_document->undoStack()->count(), steps);
    }

    // --- Colours and lights -----------------------------------------------------------------

    void almostOpaqueWireframeKeepsItsLastStep()
    {
        const int row = add3D();
        select({row});
        typeIntoSlider(m_panel->wireframeOpacitySlider, QStringLiteral("99.9"));
        // 99.9 percent of 255 is 254.745, which is cut to 254. Rounding would give 255 and make a
        // colour that was meant to be slightly transparent fully opaque.
        QCOMPARE(m_document->surface3DWireframeColor(row).alpha(), 254);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Change Wireframe color"));
    }

    void attenuationTypeByRow_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("type");
        QTest::newRow("linear") << QStringLiteral("Linear") << 1 << 0x1208;
        QTest::newRow("quadratic") << QStringLiteral("Quadratic") << 2 << 0x1209;
        // As a translation shows it: the row still decides.
        QTest::newRow("linear, translated") << QStringLiteral("Linéaire") << 1 << 0x1208;
    }

    // The row's text is exchanged for the pick only. If the choice were made by comparing with the
    // English words, the translated row would find no match.
    void attenuationTypeByRow()
    {
        QFETCH(QString, shown);
        QFETCH(int, row);
        QFETCH(int, type);
        const int surfaceRow = add3D();
        select({surfaceRow});
        QComboBox *combo = m_panel->lightAttenuationTypeComboBox;
        const QString original = combo->itemText(row);
        combo->setItemText(row, shown);
        pickRow(combo, row);
        // Put back before the comparison, since a failing QCOMPARE leaves the test and the changed
        // text would stay in the shared panel. A failure inside pickRow() returns only from there,
        // so this line still runs.
        combo->setItemText(row, original);
        QCOMPARE(m_document->surface3DAt(surfaceRow)->lights().at(0).attenuationType(), type);
    }

    void shadowMapPrecisionSetsTheMapSize()
    {
        const int row = add3D();
        select({row});
        // Picked before row 0, so that the light has a shadow map for row 0 to switch off.
        pickRow(m_panel->shadowMapPrecisionComboBox, 6);
        const Surface3DLight &light = m_document->surface3DAt(row)->lights().at(0);
        QVERIFY(light.isShadowMapEnabled());
        QCOMPARE(light.shadowMapSize(), 1024);
        pickRow(m_panel->shadowMapPrecisionComboBox, 0);
        QVERIFY(!m_document->surface3DAt(row)->lights().at(0).isShadowMapEnabled());
    }

    void lightControlsTakeTheLightsNodes()
    {
        const int row = add3D();
        select({row});
        const QMappableWidget::NodeList nodes = m_panel->lightDistanceSlider->controlNodes();
        QCOMPARE(int(nodes.size()), 1);
        // The path is built from the surface's own name: a surface named Q has its node at
        // /surfaces/Q.
        ControlNode *own = m_document->controlNodeRegistry()->findNode(
            "/surfaces/" + m_document->surfaceAt(row)->name().toStdString());
        QVERIFY(own);
        // Compares the node itself and not its value: the slider must hold the very node the tree
        // gives for this light's distance.
        QCOMPARE(nodes.front(), own->findMappableNode("lights/0/distance"));
        QCOMPARE(int(m_panel->xRotSpinBox->controlNodes().size()), 1);
        // A quad in the selection leaves the 3D controls without nodes.
        insertSurface(*m_document, new Quad, QStringLiteral("Q"));
        // The quad was added at the end of the list, so the last row is the quad and row still
        // means the 3D surface.
        select({row, m_document->rowCount() - 1});
        QVERIFY(m_panel->lightDistanceSlider->controlNodes().empty());
        QVERIFY(m_panel->xRotSpinBox->controlNodes().empty());
    }

    // --- Mended faults ----------------------------------------------------------------------

    void faceIdOnAnotherSurfaceDoesNothing()
    {
        const int row = insertSurface(*m_document, new Quad, QStringLiteral("Q"));
        select({row});
        // The label gets a text first, so that finding it empty proves that the change of the face
        // number cleared it.
        m_panel->octreeCellsLabel->setText(QStringLiteral("earlier"));
        // Adding to the present value makes sure that it changes; a spin box emits no signal when
        // it is given the value it already has.
        m_panel->faceIDSpinBox->setValue(m_panel->faceIDSpinBox->value() + 3);
        QVERIFY(m_panel->octreeCellsLabel->text().isEmpty());
        QCOMPARE(m_document->undoStack()->count(), 0);
    }

    void shadowMapFieldsWithoutSelectionPushNothing()
    {
        // The surface stays in the document unselected, so a field that ignored the selection
        // would have something to change.
        add3D();
        m_document->selectionModel()->clearSelection();
        m_document->undoStack()->clear();
        // Chooses a number that differs from the one shown, 5 when it is 4 and otherwise 4, so
        // that the change signal is really sent.
        m_panel->shadowMapSamplesSpinBox->setValue(m_panel->shadowMapSamplesSpinBox->value() == 4 ? 5 : 4);
        m_panel->shadowMapOffsetSpinBox->setValue(m_panel->shadowMapOffsetSpinBox->value() + 0.01);
        QCOMPARE(m_document->undoStack()->count(), 0);
    }

    // A project whose light asks for a million shadow samples per axis (each
    // lit pixel would read the square of it every frame) reopens with the
    // panel's largest, 10, which the panel shows.
    void shadowSamplesFromAProjectHeldToThePanelsRange()
    {
        const int row = add3D();
        QVERIFY(row >= 0);
        // Set on the light directly, past the panel, whose spin box would not accept such a
        // number.
        m_document->surface3DAt(row)->light(0).setShadowMapSamples(1000000);
        const QString path = m_dir.filePath(QStringLiteral("samples.kor"));
        QVERIFY(m_document->saveProject(path));

        DialogResponder responder;
        // Must exist before the project is loaded, as the message about the held value is written
        // during loading.
        LogCapture log;
        QVERIFY(m_window->loadFile(path));
        QCOMPARE(m_document->rowCount(), 1);
        // Fetched again, because loading replaces the surfaces and a pointer taken earlier would
        // no longer be valid.
        Surface3D *surface = m_document->surface3DAt(0);
        QVERIFY(surface);
        QCOMPARE(surface->lights().at(0).shadowMapSamples(), 10);
        QVERIFY(log.texts().join(QLatin1Char('\n')).contains(
            QStringLiteral("shadowMapSamples of 1000000 is outside 1..10 and is held to 10")));

        select({0});
        QCOMPARE(m_panel->shadowMapSamplesSpinBox->value(), 10);
        // select() clears the stack before it waits for the panel's update, so a step pushed by
        // that update would be counted here.
        QCOMPARE(m_document->undoStack()->count(), 0);
        m_panel->surfaceScrollArea->ensureWidgetVisible(m_panel->lightingToolButton, 0, 0);
        TestArtifacts::saveScreen(QStringLiteral("surfacepanel_shadowsamples_held"));
    }

    // --- Lines from the visible edges ------------------------------------------------------

    void linesFromTheVisibleEdges_data()
    {
        // The two rows stand on either side of the limit: 1999 edges still become lines, 2000 do
        // not.
        QTest::addColumn<int>("edges");
        QTest::addColumn<bool>("made");
        QTest::newRow("below the limit") << 1999 << true;
        QTest::newRow("at the limit") << 2000 << false;
    }

    void linesFromTheVisibleEdges()
    {
        QFETCH(int, edges);
        QFETCH(bool, made);
        const int row = insertSurface(*m_document, new EdgesSurface3D(edges), QStringLiteral("Edges"));
        select({row});
        DialogResponder responder;
        // An answer is queued only where a message is expected.
        if (!made)
            responder.queue(QMessageBox::Ok);
        QTest::mouseClick(m_panel->createLinesButton, Qt::LeftButton);
        if (made) {
            QCOMPARE(m_document->rowCount(), 2);
            // The new container must be the only surface selected afterwards. Its row is read from
            // the selection, so the test does not depend on where it was inserted.
            const QVector<int> selected = m_document->selectedSurfaceRows();
            QCOMPARE(selected.size(), 1);
            auto *container = dynamic_cast<LineContainer *>(m_document->surfaceAt(selected.first()));
            QVERIFY(container);
            QCOMPARE(container->lineCount(), edges);
            QCOMPARE(container->editMode(), Surface::EditMode(0));
            QCOMPARE(m_document->undoStack()->count(), 1);
            // The single undo takes the container away and must leave the surface the edges came
            // from.
            m_document->undo();
            QCOMPARE(m_document->rowCount(), 1);
            QVERIFY(dynamic_cast<EdgesSurface3D *>(m_document->surfaceAt(0)));
        } else {
            QCOMPARE(responder.messages.size(), 1);
            QCOMPARE(responder.messages.at(0).title, QStringLiteral("Lines creation failed"));
            QCOMPARE(responder.messages.at(0).text, QStringLiteral("The geometry has too many lines"));
            QCOMPARE(m_document->rowCount(), 1);
            QVERIFY(dynamic_cast<EdgesSurface3D *>(m_document->surfaceAt(0)));
        }
        QCOMPARE(responder.unexpected, 0);
    }

    // --- The picture ------------------------------------------------------------------------

    void screenShowsTheGroupsReadable_data()
    {
        // The errors are chosen for their length when written out in full; in mode 0 the figure is
        // not used.
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("error");
        QTest::newRow("placed by hand") << 0 << 0.0;
        // The calibration rows add their buttons and the solver's figure,
        // however many digits it has.
        QTest::newRow("calibration being edited") << 1 << 6.41762e-05;
        QTest::newRow("calibration fixed") << 2 << 123.456789;
    }

    // Measures each visible control of the six groups against the panel's visible width and
    // against the room its own content needs, then saves two pictures for the eye.
    void screenShowsTheGroupsReadable()
    {
        QFETCH(int, mode);
        QFETCH(double, error);
        const int row = add3D();
        // The widest angle the fields show.
        m_document->_setRotation3D(row, QVector3D(359.9f, 359.9f, 359.9f));
        if (mode != 0) {
            Surface3D *surface = m_document->surface3DAt(row);
            surface->setTransformMode(mode);
            surface->setCalibrationOutput(m_document->outputModel()->output(0), false);
            const_cast<Surface3DCalibration *>(surface->calibration())->setError(error);
        }
        select({row});
        // The panel laid out for the groups shown, its scroll bar included.
        QTest::qWait(50);
        const QWidget *groups[] = {m_panel->surface3DMainWidget, m_panel->surface3DOutputLinkWidget,
            m_panel->surface3DWireframePropertiesWidget, m_panel->surface3DSolidPropertiesWidget,
            m_panel->surface3DTexturePropertiesWidget, m_panel->surface3DLightPropertiesWidget};
        // Counts the controls whose content was measured, so that the test cannot pass by finding
        // hardly any.
        int controls = 0;
        // Nothing reaches past the panel's visible width: the panel scrolls
        // only up and down.
        const QWidget *viewport = m_panel->surfaceScrollArea->viewport();
        // The controls sit at different depths in the groups, so right edges are compared in
        // global coordinates, where they share one origin.
        const int visibleRight = viewport->mapToGlobal(QPoint(viewport->width(), 0)).x();
        QVERIFY(m_panel->surfaceScrollArea->widget()->minimumSizeHint().width() <= viewport->width());
        for (const QWidget *group : groups) {
            // The search goes through all levels and also finds parts inside other controls, such
            // as the line edit of a spin box.
            for (QWidget *child : group->findChildren<QWidget *>()) {
                if (!child->isVisible())
                    continue;
                // The whole control, its frame included, is inside.
                QVERIFY2(child->mapToGlobal(QPoint(child->width(), 0)).x() <= visibleRight, qPrintable(child->objectName()));
                // Every text whole, every control at least as wide as it
                // needs to show whole.
                const QString name = child->objectName();
                if (auto *label = qobject_cast<QLabel *>(child)) {
                    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                        qPrintable(name));
                } else if (auto *box = qobject_cast<QAbstractSpinBox *>(child)) {
                    // The text is drawn in the inner line edit, which is narrower than the box by
                    // the frame and the arrows, so that is the width to compare with.
                    const QLineEdit *edit = box->findChild<QLineEdit *>();
                    QVERIFY2(edit && edit->fontMetrics().horizontalAdvance(box->text()) <= edit->width(), qPrintable(name));
                } else if (qobject_cast<QAbstractButton *>(child) || qobject_cast<QComboBox *>(child)
                    || qobject_cast<Slider *>(child)) {
                    QVERIFY2(child->width() >= child->minimumSizeHint().width(), qPrintable(name));
                    // Push buttons must reach their preferred width, which is stricter than the
                    // minimum asked of the other buttons, combo boxes and sliders.
                    if (auto *button = qobject_cast<QPushButton *>(child))
                        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(name));
                } else {
                    // Widgets of other kinds, such as plain containers, are held to the right edge
                    // only and are not counted.
                    continue;
                }
                ++controls;
            }
        }
        QVERIFY(controls > 40);
        // The row's name becomes part of the file name, with underscores for spaces: "calibration
        // fixed" gives calibration_fixed.
        const QString state = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        m_panel->surfaceScrollArea->ensureWidgetVisible(m_panel->surface3DMainWidget, 0, 0);
        TestArtifacts::saveScreen(QStringLiteral("surfacepanel_3dgroups_") + state);
        // Scrolled down for a second picture, as the light group need not fit on the screen
        // together with the first one.
        m_panel->surfaceScrollArea->ensureWidgetVisible(m_panel->lightingToolButton, 0, 0);
        TestArtifacts::saveScreen(QStringLiteral("surfacepanel_3dlight_") + state);
    }

private:
    // Adds a 3D surface on the chosen model with the panel's button: it
    // goes to the top of the list, row 0.
    int add3D()
    {
        // The count before the click tells a surface added now from a 3D surface that was already
        // in row 0.
        const int before = m_document->rowCount();
        QTest::mouseClick(m_panel->add3DToolButton, Qt::LeftButton);
        // Drops the step of the addition, so that a test starts counting at 0.
        m_document->undoStack()->clear();
        // Failure is reported as -1, because QVERIFY returns without a value and cannot be used in
        // a function that returns an int.
        return m_document->rowCount() == before + 1 && dynamic_cast<Surface3D *>(m_document->surfaceAt(0)) ? 0 : -1;
    }

    // Selects exactly these rows and returns once the panel shows them. The undo stack is empty
    // afterwards, apart from steps the panel's update itself might push.
    void select(const QVector<int> &rows)
    {
        // The rows are gathered first and selected in one call, so the panel sees one change and
        // not a series of partial selections.
        QItemSelection selection;
        for (int row : rows)
            selection.select(m_document->index(row), m_document->index(row));
        // From an empty selection, so that the panel shows the surfaces anew.
        m_document->selectionModel()->clearSelection();
        m_document->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        m_document->undoStack()->clear();
        // The panel fills its fields when this timer fires. The macro keeps the event loop running
        // until then; without the wait a test could read or click controls that still show the
        // former surface.
        QTRY_VERIFY(!m_panel->delayedUpdateTimer()->isActive());
    }

    // A check box clicked on its box, as a user aims.
    static void clickCheckBox(QCheckBox *box)
    {
        // The box can be stretched wider than its label, and a click in the middle of the widget
        // could then miss both the indicator and the text. The style is asked where it draws the
        // indicator.
        QVERIFY(box->isVisible());
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
    }

    // The delete icon of a row of the model list's popup, clicked.
    void clickDeleteIcon(int row)
    {
        // Opens the popup, moves the pointer to the row and clicks 10 pixels inside its right
        // edge, where the icon is expected.
        QComboBox *combo = m_panel->modelsComboBox;
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        const QModelIndex index = view->model()->index(row, 0);
        const QRect rect = view->visualRect(index);
        // The pointer over the row highlights it and shows its delete icon.
        QTest::mouseMove(view->viewport(), rect.center());
        // The popup handles the movement through the event loop, so the highlight is waited for;
        // the click must not come before the row is current.
        QTRY_COMPARE(view->currentIndex(), index);
        // Draws at once instead of on a later paint event, so that the highlighted row with its
        // icon is there when the click arrives.
        view->viewport()->repaint();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.right() - 10, rect.center().y()));
        // A click on the icon need not close the popup, and an open one would take the mouse input
        // meant for the panel.
        combo->hidePopup();
    }

    // Holds the mesh and project files the tests write and deletes them when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_meshFile;
    // The only owning pointer here; the panel and the document below are taken from this window
    // and must not be used once it is reset.
    std::unique_ptr<MainWindow> m_window;
    SurfaceWidget *m_panel = nullptr;
    Document *m_document = nullptr;
};

// The moc include after this is needed because a class with Q_OBJECT is defined in a source file
// and not in a header.
KORVALITE_TEST_MAIN(TestSurface3DPanel)
#include "tst_surface3d.moc"
