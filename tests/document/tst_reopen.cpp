// Projects made in the main window as a user makes them, saved, opened
// again and saved again: the two files are the same, byte for byte.
#include "control/controllers/presetmodel.h"
#include "document/document.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicsquaditem.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "surfaces/mask.h"
#include "surfaces/quad.h"
#include "tests/support/testmain.h"
#include "tests/support/windowsession.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/presets/presetwidget.h"

#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QToolButton>

namespace {

// The stored form of every row and of every preset's surfaces, for a message.
QString described(const Document &document)
{
    QStringList parts;
    // A document without surfaces gives an empty string. Rows come out in the document's order, so
    // two descriptions are equal just when names, media and positions match row for row.
    for (const Surface *surface : document.surfaces()) {
        const QVariantMap map = surface->toVariantMap();
        // Seventeen significant digits tell any two doubles apart: 0.1 is written as
        // 0.10000000000000001. A position that came back from a file different in its last bit
        // therefore still changes the text.
        parts << QStringLiteral("%1: visual %2, input position (%3, %4)")
                     .arg(surface->name())
                     .arg(map.value(QStringLiteral("visualId")).toInt())
                     .arg(surface->positionUv().x(), 0, 'g', 17)
                     .arg(surface->positionUv().y(), 0, 'g', 17);
        // The lines of a container carry their own visual ids, which the container's own entry
        // above does not show.
        if (const auto *lines = dynamic_cast<const LineContainer *>(surface)) {
            for (int i = 0; i < lines->lineCount(); ++i)
                parts << QStringLiteral("  line %1: visual %2").arg(i).arg(lines->lineAt(i)->visualId());
        }
    }
    return parts.join(QLatin1Char('\n'));
}

// Replaces what a spin box shows by typing, then Return, as a user does.
void typeInto(QDoubleSpinBox *box, double value)
{
    box->setFocus(Qt::OtherFocusReason);
    // Without the selection the typed digits would be inserted into the old text instead of
    // replacing it.
    box->selectAll();
    // Typing as many decimals as the box keeps leaves it nothing to round: 50 in a box with two
    // decimals is typed as 50.00.
    QTest::keyClicks(box, QString::number(value, 'f', box->decimals()));
    QTest::keyClick(box, Qt::Key_Return);
}

} // namespace

// QTest calls a slot once for each row that its _data slot adds, and all three tests build a new
// MainWindow inside the slot, so no project carries over from one row to the next.
class TestReopen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too. Settings outlive a window, so without this the state stored
    // by one row could change how the next window starts.
    void init() { QSettings().clear(); }

    void savedOpenedAndSavedAgain_data()
    {
        // The text in this column picks the branch that builds the project and ends up in the name
        // of the picture. The line container has no test of its own in the branches: a text that
        // none of them knows lands there.
        QTest::addColumn<QString>("project");
        QTest::newRow("mask moved on the input by a typed position") << QStringLiteral("mask");
        QTest::newRow("line container with one line drawn, in a preset") << QStringLiteral("lines");
        QTest::newRow("quad with its mask drawn") << QStringLiteral("quad mask");
        // Saved, a warped quad's corners are worked out through the matrix
        // its corners and mesh make; read, back through the matrix they make.
        QTest::newRow("warped quad, a corner dragged first") << QStringLiteral("warped quad");
        QTest::newRow("warped quad, two corners dragged after") << QStringLiteral("warped quad dragged after");
    }
    // Builds the project through mouse and keys, describes and saves it, then loads the file into
    // the same window and does both again. The reference to the document is used on both sides of
    // the load, so the window has to keep the same Document object.
    void savedOpenedAndSavedAgain()
    {
        QFETCH(QString, project);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        const ViewMouse preview{window.previewView()};
        // Clicks and drags are given as offsets from the middle of the scene, so they do not
        // depend on its size.
        const QPointF centre = window.positionScene()->sceneRect().center();

        if (project == QLatin1String("mask")) {
            drawMask(window);
            // A failed check inside drawMask() returns from that helper and not from this slot, so
            // the row is checked again before surfaceAt(0) is used.
            QCOMPARE(document.rowCount(), 1);
            QVERIFY(dynamic_cast<Mask *>(document.surfaceAt(0)));
            document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
            QDoubleSpinBox *inputX = window.surfaceWidget()->positionX;
            // The panel follows the selection in its own time. The macro keeps the event loop
            // running until the box is enabled, or fails after ten seconds.
            QTRY_VERIFY_WITH_TIMEOUT(inputX->isEnabled(), 10000);
            const QPointF before = document.surfaceAt(0)->positionUv();
            typeInto(inputX, inputX->value() + 50);
            // Without this check the test would also pass when the typed value never reached the
            // surface, since an unmoved mask saves the same way twice.
            QVERIFY(document.surfaceAt(0)->positionUv() != before);
        } else if (project == QLatin1String("quad mask")) {
            session.click("addQuadToolButton");
            QCOMPARE(document.rowCount(), 1);
            document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
            QCheckBox *maskBox = window.surfaceWidget()->quadMaskCheckBox;
            QTRY_VERIFY_WITH_TIMEOUT(maskBox->isVisible() && maskBox->isEnabled(), 10000);
            QTest::mouseClick(maskBox, Qt::LeftButton);
            // Three clicks make a triangle, and Return in the preview closes it. The count of 3
            // below shows that no click was lost and no point was added by closing.
            for (const QPointF &offset : {QPointF(-60, -70), QPointF(110, -30), QPointF(70, 80)})
                preview.click(centre + offset);
            window.previewView()->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(window.previewView(), Qt::Key_Return);
            auto *quad = dynamic_cast<Quad *>(document.surfaceAt(0));
            QVERIFY(quad && quad->isMaskEnabled());
            QCOMPARE(quad->mask().positions().size(), 3);
            // An open macro would mean that the drawing is still going on, and the file would then
            // be saved from the middle of a step.
            QCOMPARE(document.openMacroCount(), 0);
        } else if (project.startsWith(QLatin1String("warped quad"))) {
            session.click("addQuadToolButton");
            QCOMPARE(document.rowCount(), 1);
            document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
            // value(0) gives a null pointer when the scene has no item yet, and the cast passes it
            // on to the check below.
            auto *item = dynamic_cast<GraphicsQuadItem *>(window.positionScene()->surfaceItems().value(0));
            QVERIFY(item);
            QTRY_VERIFY_WITH_TIMEOUT(item->cornerHandle(0)->isVisible(), 10000);
            auto *warping = window.surfaceWidget()->findChild<QAbstractButton *>(QStringLiteral("enableWarpingCheckBox"));
            QVERIFY(warping);
            QTRY_VERIFY_WITH_TIMEOUT(warping->isVisible() && warping->isEnabled(), 10000);
            // The start of the drag is read from the handle at the time of the call, not once
            // beforehand, because enabling the warping or an earlier drag may have moved it.
            const auto dragCorner = [&item, &preview](int corner, const QPointF &by) {
                const QPointF from = item->cornerHandle(corner)->scenePos();
                preview.drag(from, from + by);
            };
            // The order is the point of the two rows. Here the mesh is laid over a quad that is
            // already bent, while in the other branch the quad is still untouched when warping
            // starts and the corners move afterwards.
            if (project == QLatin1String("warped quad")) {
                dragCorner(0, QPointF(72, 303));
                QTest::mouseClick(warping, Qt::LeftButton);
            } else {
                QTest::mouseClick(warping, Qt::LeftButton);
                dragCorner(0, QPointF(72, 303));
                dragCorner(2, QPointF(-47, -133));
            }
            QVERIFY(dynamic_cast<Quad *>(document.surfaceAt(0))->isWarpingEnabled());
            // Adding the quad, one drag and enabling the warping make 3 steps; with the second
            // drag there are 4. A drag that missed its handle, or one that was split into several
            // steps, shows up here.
            QCOMPARE(document.undoStack()->index(), project == QLatin1String("warped quad") ? 3 : 4);
        } else {
            session.click("addLinesToolButton");
            window.previewView()->setFocus(Qt::OtherFocusReason);
            // One drag draws one line, and the Return that follows ends the drawing, so the
            // container must hold exactly one line.
            preview.drag(centre + QPointF(-120, -40), centre + QPointF(100, 30));
            QTest::keyClick(window.previewView(), Qt::Key_Return);
            QCOMPARE(document.rowCount(), 1);
            auto *lines = dynamic_cast<LineContainer *>(document.surfaceAt(0));
            QVERIFY(lines);
            QCOMPARE(lines->lineCount(), 1);
            auto *panel = window.findChild<PresetWidget *>();
            QVERIFY(panel);
            // The preset is added while the container is in the document, so the saved file holds
            // a preset next to the surface.
            QTest::mouseClick(panel->addButton(), Qt::LeftButton);
            QCOMPARE(document.presetModel()->rowCount(), 1);
        }
        session.picture(QStringLiteral("reopen_%1").arg(project));
        const QString made = described(document);
        const QByteArray first = session.saved();
        QVERIFY(!first.isEmpty());
        // Taken right after the first save, because the path has to be that of the file behind the
        // first bytes and not of a later save.
        const QString path = session.lastSavedPath();

        QVERIFY(window.loadFile(path));
        // Compared before the bytes: a difference in a name, a media or a position is readable
        // here, while two unequal files say little about the cause.
        QCOMPARE(described(document), made);
        QCOMPARE(session.saved(), first);
    }

    // A mask drawn after the surface panel's group button added an empty
    // group with nothing selected, or while two quads showing different
    // media are selected: the mask shows a media, an empty group leaves the
    // edited media as it is, undo of everything gives back the start and redo
    // of everything the end, and the project opens again as it was saved.
    void maskDrawnAfter_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("an empty group") << QStringLiteral("group");
        QTest::newRow("a selection of two media") << QStringLiteral("two media");
    }
    void maskDrawnAfter()
    {
        QFETCH(QString, before);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        const int edited = document.editedVisualId();
        // Here -1 means that there is no single edited media. The start must have one, or the
        // comparisons with it further down would prove nothing.
        QVERIFY(edited != -1);
        const QByteArray start = session.saved();
        QVERIFY(!start.isEmpty());

        if (before == QLatin1String("group")) {
            session.click("addGroupToolButton");
            QCOMPARE(document.rowCount(), 1);
            QCOMPARE(document.surfaceAt(0)->name(), QStringLiteral("Group 1"));
            QCOMPARE(document.editedVisualId(), edited);
        } else {
            session.click("addQuadToolButton");
            session.click("addQuadToolButton");
            const KVVisual *other = document.mediaModel()->visualByUrl(QStringLiteral(":5x5.png"));
            QVERIFY(other);
            // Row 0 gets the other picture and row 1 keeps the one it was made with, so the two
            // selected quads disagree about their media.
            document.setVisualId({0}, other->id());
            QItemSelection both(document.index(0, 0), document.index(1, 0));
            document.selectionModel()->select(both, QItemSelectionModel::ClearAndSelect);
            QCOMPARE(document.editedVisualId(), -1);
        }

        drawMask(window);
        const Surface *mask = nullptr;
        // The mask is searched for by type, since the row it lands on depends on what was selected
        // when it was drawn.
        for (const Surface *surface : document.surfaces()) {
            if (dynamic_cast<const Mask *>(surface))
                mask = surface;
        }
        QVERIFY(mask);
        QVERIFY(document.mediaModel()->visualById(mask->visualId(), false));
        // With a group the edited media was still known, so the mask must show that one. With two
        // media selected any media that the model knows will do.
        if (before == QLatin1String("group"))
            QCOMPARE(mask->visualId(), edited);
        session.picture(QStringLiteral("reopen_mask_after_%1").arg(before).replace(QLatin1Char(' '), QLatin1Char('_')));
        const QByteArray end = session.saved();
        // Kept now, before the saves that follow undo and redo, so that the load at the end opens
        // this very file.
        const QString endPath = session.lastSavedPath();
        // The index counts the steps applied so far. Undoing that many goes back to the start
        // without the test having to know how many steps a group or a drawing takes.
        const int steps = document.undoStack()->index();

        session.undo(steps);
        QCOMPARE(document.rowCount(), 0);
        QCOMPARE(document.editedVisualId(), edited);
        QCOMPARE(session.saved(), start);
        session.redo(steps);
        QCOMPARE(session.saved(), end);

        QVERIFY(window.loadFile(endPath));
        QCOMPARE(session.saved(), end);
    }

    // The surface panel's Reset on a drawn mask empties it on both sides and
    // has it drawn again in the preview. Saved before a point is drawn (and
    // after a frame was drawn), it opens again as saved. The drawing
    // committed with Return closes the step "Reset Mask", which undo takes
    // back to the mask as it was and redo to the new one; Return before any
    // point drops the reset and leaves no step.
    void maskReset_data()
    {
        QTest::addColumn<bool>("drawn");
        QTest::newRow("drawn again") << true;
        QTest::newRow("nothing drawn") << false;
    }
    void maskReset()
    {
        QFETCH(bool, drawn);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        Document &document = session.document();
        drawMask(window);
        // The pointer is held across the reset, so the checks below rely on the reset emptying
        // this same object rather than putting another one in its place.
        auto *mask = dynamic_cast<Mask *>(document.surfaceAt(0));
        QVERIFY(mask);
        document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
        const QByteArray first = session.saved();
        QVERIFY(!first.isEmpty());
        const int steps = document.undoStack()->index();

        auto *reset = window.findChild<QAbstractButton *>(QStringLiteral("resetMaskButton"));
        QVERIFY(reset);
        QTRY_VERIFY_WITH_TIMEOUT(reset->isVisible() && reset->isEnabled(), 10000);
        QTest::mouseClick(reset, Qt::LeftButton);
        // The mask is in mode 1 while it is being drawn and back in mode 0 once Return has ended
        // the drawing.
        QCOMPARE(mask->editMode(), 1);
        QVERIFY(mask->positions().isEmpty());
        QVERIFY(mask->polygonUvs().isEmpty());
        // The time of the last refresh is noted, a repaint is asked for, and the wait ends when
        // the time has changed. The mask is then checked again, as drawing a frame must not put
        // points into an empty mask.
        const qint64 refreshed = window.lastRefreshTime();
        window.previewView()->viewport()->update();
        QTRY_VERIFY_WITH_TIMEOUT(window.lastRefreshTime() != refreshed, 30000);
        QVERIFY2(mask->positions().isEmpty(), qPrintable(QString::number(mask->positions().size())));
        const QByteArray emptied = session.saved();
        {
            // A second document reads the file, so the reset still open in the window is not
            // disturbed. It writes to another file, so what it saves does not replace the one it
            // read.
            Document fresh;
            QVERIFY(fresh.loadProject(session.lastSavedPath()));
            const QString again = session.filePath(QStringLiteral("fresh.kor"));
            QVERIFY(fresh.saveProject(again));
            QFile file(again);
            QVERIFY(file.open(QIODevice::ReadOnly));
            KORVALITE_COMPARE_PROJECTS(file.readAll(), emptied);
        }

        const ViewMouse preview{window.previewView()};
        const QPointF centre = window.positionScene()->sceneRect().center();
        if (drawn) {
            // Four points, where drawMask() clicked five, so the count of 4 below cannot come from
            // the old mask.
            for (const QPointF &offset : {QPointF(-60, -70), QPointF(110, -30), QPointF(70, 80), QPointF(-90, 60)})
                preview.click(centre + offset);
        }
        window.previewView()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(window.previewView(), Qt::Key_Return);
        QCOMPARE(document.openMacroCount(), 0);
        QCOMPARE(mask->editMode(), 0);
        session.picture(QStringLiteral("reopen_mask_reset_%1").arg(drawn ? "drawn" : "dropped"));
        if (!drawn) {
            // count() also includes steps that were undone and could be redone. Comparing it
            // instead of the index shows that the dropped reset left nothing behind in the
            // history.
            QCOMPARE(document.undoStack()->count(), steps);
            KORVALITE_COMPARE_PROJECTS(session.saved(), first);
            return;
        }
        // The reset and the four clicks together add a single step. Step texts are counted from
        // zero, so text(steps) is the newest one: with 1 step before the reset, text(1) is the
        // second.
        QCOMPARE(document.undoStack()->index(), steps + 1);
        QCOMPARE(document.undoStack()->text(steps), QStringLiteral("Reset Mask"));
        QCOMPARE(mask->positions().size(), 4);
        const QByteArray second = session.saved();
        const QString secondPath = session.lastSavedPath();
        session.undo();
        KORVALITE_COMPARE_PROJECTS(session.saved(), first);
        session.redo();
        KORVALITE_COMPARE_PROJECTS(session.saved(), second);
        QVERIFY(window.loadFile(secondPath));
        KORVALITE_COMPARE_PROJECTS(session.saved(), second);
    }

private:
    // Add Mask, five points clicked in the preview, Return.
    static void drawMask(MainWindow &window)
    {
        // A session of its own on the same window, so the callers need to pass just the window.
        WindowSession session(window);
        // Counted first, because the mask may be drawn into a document that already has rows:
        // after two quads the count must go from 2 to 3.
        const int rows = window.document()->rowCount();
        session.click("addMaskToolButton");
        const ViewMouse preview{window.previewView()};
        const QPointF centre = window.positionScene()->sceneRect().center();
        for (const QPointF &offset :
            {QPointF(-80, -60), QPointF(90, -50), QPointF(120, 40), QPointF(20, 90), QPointF(-100, 50)})
            preview.click(centre + offset);
        window.previewView()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(window.previewView(), Qt::Key_Return);
        QCOMPARE(window.document()->rowCount(), rows + 1);
    }
};

// The Q_OBJECT class is declared in this source file, so the generated moc code has to be included
// below it.
KORVALITE_TEST_MAIN(TestReopen)

#include "tst_reopen.moc"
