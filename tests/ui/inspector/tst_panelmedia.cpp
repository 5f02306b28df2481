// The surface panel's media line in the main window: from the first click on
// it names the media of the surfaces selected, whether the selection comes
// from the surface list or from the preview, and it hides while the selected
// surfaces show different media.
#include "document/document.h"
#include "editor/graphicsscene.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/listrows.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QUndoStack>

namespace {

// A picture of one colour written at test time.
QString picture(const QTemporaryDir &dir, const QString &name, const QColor &colour)
{
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// A quad over the normalized rectangle, showing the visual.
void addQuad(Document &document, const QRectF &r, const QString &name, int visualId)
{
    auto *quad = new Quad(QString());
    quad->setPositions(QPolygonF({r.bottomLeft(), r.bottomRight(), r.topRight(), r.topLeft()}));
    quad->setPosition(quad->center(false));
    quad->setVisualId(visualId);
    insertSurface(document, quad, name);
}

} // namespace

class TestPanelMedia : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    MainWindow *m_window = nullptr;
    SurfaceWidget *m_panel = nullptr;
    // Where each quad lies in the normalized output picture.
    const QRectF m_left{-0.8, -0.3, 0.5, 0.6};
    const QRectF m_right{0.3, -0.3, 0.5, 0.6};

    // A click on the list row showing the name; with Ctrl it joins the selection.
    void clickRow(const QString &name, Qt::KeyboardModifiers modifiers)
    {
        clickListRowNamed(m_panel->surfaceListView, name, modifiers);
    }

    // A click on the middle of the quad in the preview; with Ctrl it joins
    // the selection.
    void clickInPreview(const QRectF &area, Qt::KeyboardModifiers modifiers)
    {
        GraphicsView *preview = m_window->previewView();
        const QPoint at = preview->mapFromScene(m_window->positionScene()->mapFromNormalized(area.center()));
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, modifiers, at);
    }

    void click(bool inList, bool left, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (inList)
            clickRow(left ? QStringLiteral("Left") : QStringLiteral("Right"), modifiers);
        else
            clickInPreview(left ? m_left : m_right, modifiers);
    }

    // The media line as the user sees it: its text, or nothing when hidden.
    QString mediaLine() const
    {
        return m_panel->surfaceVisualWidget->isVisibleTo(m_panel) ? m_panel->surfaceVisualName->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The frame convertors the application object installs at start-up.
        installMediaServices();
        QVERIFY(m_dir.isValid());
    }

    void init() { QSettings().clear(); }

    void followsTheSelection_data()
    {
        QTest::addColumn<bool>("inList");
        QTest::newRow("surface list") << true;
        QTest::newRow("preview") << false;
    }

    void followsTheSelection()
    {
        QFETCH(bool, inList);
        MainWindow window;
        m_window = &window;
        window.setGeometry(20, 20, 1400, 900);
        showAndActivate(&window);
        m_panel = window.surfaceWidget();
        QVERIFY(m_panel);
        QTRY_VERIFY(m_panel->isVisible());
        Document &document = *window.document();
        KVVisual *colours = document.mediaModel()->importVisual(picture(m_dir, QStringLiteral("colours.png"), Qt::red));
        KVVisual *card = document.mediaModel()->importVisual(picture(m_dir, QStringLiteral("testcard.png"), Qt::blue));
        QVERIFY(colours && card);
        const QString coloursName = colours->name().left(27);
        const QString cardName = card->name().left(27);
        QVERIFY(coloursName != cardName);
        addQuad(document, m_left, QStringLiteral("Left"), colours->id());
        addQuad(document, m_right, QStringLiteral("Right"), card->id());
        QCoreApplication::processEvents();
        const int steps = document.undoStack()->count();

        // Each click shows the media of the surface clicked at once, the
        // first one too.
        click(inList, true);
        QCOMPARE(document.selectedSurfaceRows().size(), 1);
        QCOMPARE(mediaLine(), coloursName);
        click(inList, false);
        QCOMPARE(mediaLine(), cardName);
        click(inList, true);
        QCOMPARE(mediaLine(), coloursName);

        // Both selected show different media: the line hides, and comes back
        // with the one selected next.
        click(inList, false, Qt::ControlModifier);
        QCOMPARE(document.selectedSurfaceRows().size(), 2);
        QCOMPARE(mediaLine(), QString());
        if (!inList) {
            // A click on a selected item keeps the selection for a drag: the
            // user clicks beside the quads first.
            clickInPreview(QRectF(-0.1, 0.5, 0.2, 0.2), Qt::NoModifier);
            QCOMPARE(document.selectedSurfaceRows().size(), 0);
        }
        click(inList, false);
        QCOMPARE(document.selectedSurfaceRows().size(), 1);
        QCOMPARE(mediaLine(), cardName);

        // Selecting changes nothing in the project.
        QCOMPARE(document.undoStack()->count(), steps);
        const QString shot = TestArtifacts::picturePath(QStringLiteral("ui-inspector-panelmedia-")
                                                        + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        if (!shot.isEmpty())
            QVERIFY(window.grab().save(shot));
        m_window = nullptr;
        m_panel = nullptr;
    }
};

KORVALITE_TEST_MAIN(TestPanelMedia)
#include "tst_panelmedia.moc"
