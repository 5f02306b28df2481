// Edits made in the main window as a user makes them (typed fields, a drag on
// the input view), then Edit > Undo and Edit > Redo: each step puts back the
// exact values it found, so the saved project is the same, byte for byte,
// as before the edit and after it.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsoutputitem.h"
#include "editor/items/graphicssurfaceitem.h"
#include "editor/items/surfacehandle.h"
#include "surfaces/surface.h"
#include "tests/support/testmain.h"
#include "tests/support/windowsession.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/outputs/outputwidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QToolButton>

namespace {

// Replaces what a spin box shows by typing, then Return, as a user does.
void typeInto(QAbstractSpinBox *box, const QString &text)
{
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
    QTest::keyClicks(box, text);
    // Return makes the spin box take over the text and report that editing is finished; without it
    // the typed text might not be committed.
    QTest::keyClick(box, Qt::Key_Return);
}

// Writes the number with exactly as many decimals as the box shows, so that its validator accepts
// the text. With two decimals, 226 becomes "226.00".
QString typed(const QDoubleSpinBox *box, double value)
{
    return QString::number(value, 'f', box->decimals());
}

} // namespace

class TestExactValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each data row, so settings saved by one window cannot shape the
    // next.
    void init() { QSettings().clear(); }

    void undoAndRedoPutBackTheExactValues_data()
    {
        // A row without a button creates no surface and edits the output instead. The edit text
        // picks the branch in the test, while the row's name is used for the picture.
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<bool>("warped");
        QTest::addColumn<QString>("edit");
        const QList<QPair<const char *, const char *>> kinds{
            {"quad", "addQuadToolButton"}, {"triangle", "addTriangleToolButton"}, {"circle", "addCircleToolButton"}};
        // These texts must match the comparisons in the test exactly. A text that matches none of
        // the input edits is treated as an output edit, so a new one needs a branch of its own.
        const char *const edits[] = {
            "typed input position", "typed input rotation", "input dragged", "input turned by its handle"};
        for (const auto &kind : kinds) {
            for (const char *edit : edits)
                QTest::addRow("%s, %s", kind.first, edit) << QByteArray(kind.second) << false << QString::fromLatin1(edit);
        }
        // A warped quad's grid follows its input frame point by point.
        for (const char *edit : edits)
            QTest::addRow("warped quad, %s", edit) << QByteArray("addQuadToolButton") << true << QString::fromLatin1(edit);
        QTest::newRow("typed output width") << QByteArray() << false << QStringLiteral("typed output width");
        QTest::newRow("output scaled, corner dragged") << QByteArray() << false << QStringLiteral("output corner dragged");
        QTest::newRow("output scaled, typed width") << QByteArray() << false << QStringLiteral("typed width");
        QTest::newRow("output scaled, typed height") << QByteArray() << false << QStringLiteral("typed height");
    }
    void undoAndRedoPutBackTheExactValues()
    {
        QFETCH(QByteArray, button);
        QFETCH(bool, warped);
        QFETCH(QString, edit);
        // The session refers to the window, so it is declared after it and destroyed first.
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        SurfaceWidget *panel = window.surfaceWidget();

        if (!button.isEmpty()) {
            session.click(button.constData());
            QCOMPARE(document.rowCount(), 1);
            // The panel works on the selected surface. Its fields may become enabled a little
            // later, so the wait polls for up to ten seconds before typing begins.
            document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
            QTRY_VERIFY_WITH_TIMEOUT(panel->positionX->isEnabled(), 10000);
        }
        if (warped) {
            auto *warping = panel->findChild<QAbstractButton *>(QStringLiteral("enableWarpingCheckBox"));
            QVERIFY(warping);
            QTRY_VERIFY_WITH_TIMEOUT(warping->isVisible() && warping->isEnabled(), 10000);
            QTest::mouseClick(warping, Qt::LeftButton);
            // index() - 1 is the step done last, so this proves that the click on the check box
            // really made the mesh change.
            QCOMPARE(document.undoStack()->text(document.undoStack()->index() - 1),
                QStringLiteral("Modify Quad Mesh Settings"));
        }
        // Taken after the surface and its warping are set up, so the undo below goes back over the
        // edit alone and not over the setup.
        const int start = document.undoStack()->index();
        const QByteArray before = session.saved();
        QVERIFY(!before.isEmpty());

        if (edit == QLatin1String("typed input position")) {
            // Both values are offsets from what the box shows, so the typed text differs from the
            // present value wherever the surface starts.
            typeInto(panel->positionX, typed(panel->positionX, panel->positionX->value() + 37.5));
            typeInto(panel->positionY, typed(panel->positionY, panel->positionY->value() - 21.25));
        } else if (edit == QLatin1String("typed input rotation")) {
            typeInto(panel->rotation, typed(panel->rotation, 226));
        } else if (edit == QLatin1String("input dragged")) {
            // value(0) gives null on an empty list, which the next check reports as a failure;
            // first() would assert instead.
            GraphicsSurfaceItem *item = window.uvScene()->surfaceItems().value(0);
            QVERIFY(item);
            const QPointF from = item->sceneBoundingRect().center();
            const ViewMouse input{window.uvView()};
            input.drag(from, from + QPointF(53, 27));
        } else if (edit == QLatin1String("input turned by its handle")) {
            GraphicsSurfaceItem *item = window.uvScene()->surfaceItems().value(0);
            QVERIFY(item && item->rotateHandle());
            item->setSelected(true);
            // The handle has to be showing before the mouse can grab it, and selecting the item is
            // what precedes that.
            QTRY_VERIFY_WITH_TIMEOUT(item->rotateHandle()->isVisible(), 10000);
            const QPointF centre = item->sceneBoundingRect().center();
            const QPointF from = item->rotateHandle()->scenePos();
            QTransform turn;
            turn.rotate(33);
            const ViewMouse input{window.uvView()};
            // The rotation works about the origin, so the centre is taken off first and added back
            // after. A handle 100 to the right of the centre goes to about (83.9, 54.5) from it,
            // at the same distance but 33 degrees round.
            input.drag(from, centre + turn.map(from - centre));
        } else {
            // The tab is found by its status tip, so a changed or translated tip would leave it
            // unclicked.
            for (QToolButton *tab : window.findChildren<QToolButton *>()) {
                if (tab->statusTip() == QLatin1String("Manage Outputs"))
                    QTest::mouseClick(tab, Qt::LeftButton);
            }
            OutputWidget *outputs = window.outputWidget();
            QVERIFY(outputs);
            QTRY_VERIFY_WITH_TIMEOUT(outputs->isVisible(), 10000);
            OutputModel *model = document.outputModel();
            model->selectionModel()->select(model->index(0, 0), QItemSelectionModel::ClearAndSelect);
            QTRY_VERIFY_WITH_TIMEOUT(outputs->outputSizeWidthSpinBox->isEnabled(), 10000);
            if (edit == QLatin1String("typed output width")) {
                typeInto(outputs->outputSizeWidthSpinBox, QString::number(outputs->outputSizeWidthSpinBox->value() - 98));
            } else {
                // Scaled by its handle first: a size edit then works the
                // stage size out through the scale.
                GraphicsView *view = window.previewView();
                const ViewMouse preview{view};
                GraphicsOutputItem *item = nullptr;
                // The macro runs this lambda again on each poll, and item is captured by
                // reference, so the pointer found in the successful pass is the one used below.
                // Testing the corner handles here also makes the later first() valid.
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        for (QGraphicsItem *candidate : view->scene()->items()) {
                            if (auto *output = dynamic_cast<GraphicsOutputItem *>(candidate))
                                item = output;
                        }
                        return item && item->scaleHandle() && item->scaleHandle()->isVisible()
                            && !item->cornerHandles().isEmpty();
                    }(),
                    10000);
                const QPointF scaleFrom = item->scaleHandle()->scenePos();
                preview.drag(scaleFrom, scaleFrom + QPointF(23, 9));
                if (edit == QLatin1String("output corner dragged")) {
                    // Read after the scaling drag, which may have moved the corner; an earlier
                    // position could miss the handle.
                    const QPointF from = item->cornerHandles().first()->scenePos();
                    preview.drag(from, from + QPointF(41, 27));
                } else {
                    // The choice is between the two remaining edits, so whatever is not "typed
                    // width" changes the height.
                    QSpinBox *box = edit == QLatin1String("typed width") ? outputs->outputSizeWidthSpinBox
                                                                         : outputs->outputSizeHeightSpinBox;
                    typeInto(box, QString::number(box->value() - 57));
                }
            }
        }
        QVERIFY(document.undoStack()->index() > start);
        // One edit can leave several steps, as with two typed fields or a scaling followed by a
        // resize, so they are counted and undone together.
        const int steps = document.undoStack()->index() - start;
        // The comma pair must go first: "warped quad, input dragged" ends as
        // "warped_quad_input_dragged", while replacing spaces first would leave the comma in the
        // file name.
        session.picture(QStringLiteral("exactvalues_%1").arg(QString::fromLatin1(QTest::currentDataTag()))
                            .replace(QLatin1String(", "), QLatin1String("_"))
                            .replace(QLatin1Char(' '), QLatin1Char('_')));
        const QByteArray after = session.saved();
        // If the edit left the saved project unchanged, the comparisons below would prove nothing.
        QVERIFY(after != before);

        // The second round starts from a redone state, so it also catches a command whose redo
        // spoils the values its next undo needs.
        for (int round = 0; round < 2; ++round) {
            session.undo(steps);
            KORVALITE_COMPARE_PROJECTS(session.saved(), before);
            session.redo(steps);
            KORVALITE_COMPARE_PROJECTS(session.saved(), after);
        }
    }
};

KORVALITE_TEST_MAIN(TestExactValues)

#include "tst_exactvalues.moc"
