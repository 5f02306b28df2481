// Media coming into the project and onto surfaces through the window: files
// dropped on the input and preview views, "Import Media...", the texture-size
// warnings, the mapping edition mode, the medium size of the input view, and
// the shape movies with pixels that are not square are shown in.
#include "control/mapping/mappingeditionmode.h"
#include "core/geometry.h"
#include "document/document.h"
#include "editor/glwidget.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/library/visualdisplayer.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/testmain.h"
#include "tests/support/viewframe.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QAction>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

#include <GL/gl.h>

#include <memory>

namespace {

QAction *actionWithText(const MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

void showAndWait(MainWindow &window)
{
    window.setGeometry(40, 40, 1100, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

// A picture of one colour written at test time.
QString picture(const QTemporaryDir &dir, const QString &name, const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// Enter and drop at the viewport's middle, as a drag from the desktop arrives.
void dropOn(GraphicsView *view, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPoint at = view->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
}

int addQuad(Document &document, const QRectF &r)
{
    auto *quad = new Quad(QString());
    quad->setPositions(QPolygonF({r.bottomLeft(), r.bottomRight(), r.topRight(), r.topLeft()}));
    quad->setPosition(quad->center(false));
    return insertSurface(document, quad, QString());
}

QPolygonF positionsOf(Document &document, int row)
{
    auto *quad = dynamic_cast<Quad *>(document.surfaceAt(row));
    return quad ? quad->positions() : QPolygonF();
}

void saveArtifact(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

// The tool's bound for making or probing a short clip on a busy machine.
constexpr int kToolBound = 120000;

// Runs the ffmpeg tool or its probe; its standard output, or a null array
// when it fails.
QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kToolBound) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// The bounding box of the pixels inside the area brighter than half in every
// channel.
QRect brightBox(const QImage &image, const QRect &area)
{
    QRect box;
    const QRect within = area.intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 128 && c.green() > 128 && c.blue() > 128)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Restores the process-wide texture limit when a test ends.
struct TextureLimit {
    int saved = GLWidget::maxTextureSize;
    explicit TextureLimit(int limit) { GLWidget::maxTextureSize = limit; }
    ~TextureLimit() { GLWidget::maxTextureSize = saved; }
};

} // namespace

class TestMedia : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_shapeWindow;

private Q_SLOTS:
    void initTestCase()
    {
        // The frame convertors the application object installs at start-up.
        installMediaServices();
    }

    void cleanupTestCase() { m_shapeWindow.reset(); }

    void init()
    {
        QSettings().clear();
        MappingEditionModeVariable::instance()->mode = 0;
    }

    // A picture dropped on the input view with two quads selected is imported,
    // given to both in one step and shown in the input view.
    void uvDropAssignsToTheSelection()
    {
        MainWindow window;
        showAndWait(window);
        Document *document = window.document();
        const int a = addQuad(*document, QRectF(0.1, 0.1, 0.3, 0.3));
        const int b = addQuad(*document, QRectF(0.5, 0.5, 0.3, 0.3));
        document->selectionModel()->select(document->index(a, 0), QItemSelectionModel::Select);
        document->selectionModel()->select(document->index(b, 0), QItemSelectionModel::Select);
        const int steps = document->undoStack()->count();

        QTemporaryDir dir;
        const QString path = picture(dir, QStringLiteral("red.png"), QSize(64, 48), Qt::red);
        dropOn(window.uvView(), {path});

        KVVisual *visual = document->mediaModel()->visualByUrl(path);
        QVERIFY(visual);
        QCOMPARE(document->undoStack()->count(), steps + 1);
        QCOMPARE(document->undoStack()->text(steps), QStringLiteral("Change surface media"));
        QCOMPARE(document->surfaceAt(a)->visualId(), visual->id());
        QCOMPARE(document->surfaceAt(b)->visualId(), visual->id());
        QCOMPARE(document->editedVisualId(), visual->id());
        QCOMPARE(window.uvScene()->editedVisualDisplayer()->current(), visual);

        // The input view shows the red picture over its stage once the render
        // tick has drawn its first frame.
        QTRY_VERIFY_WITH_TIMEOUT(window.uvScene()->editedVisualDisplayer()->currentVisual() == visual, 10000);
        const QImage frame = frameOf(window.uvView());
        saveArtifact(frame, QStringLiteral("ui_mainwindow_media_uvdrop.png"));
        // Inside the stage, left of the selected quads' highlighted area.
        const QRectF stage = window.uvScene()->stageRect(true);
        const QPoint inside = window.uvView()->mapFromScene(QPointF(stage.left() + stage.width() * 0.03,
            stage.center().y()));
        const QColor shown = frame.pixelColor(inside);
        QVERIFY2(shown.red() > 200 && shown.green() < 60 && shown.blue() < 60, qPrintable(shown.name()));

        // Undone, both quads show their former media again; redone, the
        // dropped one.
        document->undo();
        QVERIFY(document->surfaceAt(a)->visualId() != visual->id());
        QVERIFY(document->surfaceAt(b)->visualId() != visual->id());
        document->redo();
        QCOMPARE(document->undoStack()->count(), steps + 1);
        QCOMPARE(document->surfaceAt(a)->visualId(), visual->id());
        QCOMPARE(document->surfaceAt(b)->visualId(), visual->id());
    }

    // Fifteen files on the preview: all imported, a quad for each of the first
    // twelve, shifted by k * (0.1, -0.1), in one step that undo and redo keep.
    void previewDropMakesTwelveShiftedQuads()
    {
        MainWindow window;
        showAndWait(window);
        Document *document = window.document();
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 15; ++i)
            paths << picture(dir, QStringLiteral("p%1.png").arg(i), QSize(32, 32), QColor(10 * i, 100, 200));
        const int steps = document->undoStack()->count();
        dropOn(window.previewView(), paths);

        for (const QString &path : paths)
            QVERIFY2(document->mediaModel()->visualByUrl(path), qPrintable(path));
        QCOMPARE(document->undoStack()->count(), steps + 1);
        QCOMPARE(document->undoStack()->text(steps), QStringLiteral("Import visuals"));

        // New surfaces go on top: the first quad made is the last row.
        const auto checkOffsets = [&] {
            QCOMPARE(document->rowCount(), 12);
            const QPolygonF first = positionsOf(*document, 11);
            QCOMPARE(first.size(), 4);
            for (int row = 0; row < 12; ++row) {
                const int k = 11 - row;
                const QPolygonF p = positionsOf(*document, row);
                QCOMPARE(p.size(), 4);
                for (int i = 0; i < 4; ++i) {
                    const QPointF d = p.at(i) - first.at(i);
                    QVERIFY2(qAbs(d.x() - 0.1 * k) < 1e-9 && qAbs(d.y() + 0.1 * k) < 1e-9,
                        qPrintable(QStringLiteral("row %1 corner %2").arg(row).arg(i)));
                }
            }
        };
        checkOffsets();
        document->undo();
        QCOMPARE(document->rowCount(), 0);
        document->redo();
        QCOMPARE(document->undoStack()->count(), steps + 1);
        checkOffsets();
    }

    // "Import Media..." asks for files in the stored folder with one filter of
    // every accepted suffix, adds them in one step and remembers the folder.
    void importMediaAction()
    {
        MainWindow window;
        Document *document = window.document();
        QTemporaryDir dir;
        const QString a = picture(dir, QStringLiteral("a.png"), QSize(16, 16), Qt::green);
        const QString b = picture(dir, QStringLiteral("b.jpg"), QSize(16, 16), Qt::blue);
        QSettings().setValue(QStringLiteral("filedialog/lastdir"), QStringLiteral("/tmp"));

        QAction *action = actionWithText(window, QStringLiteral("Import Media..."));
        QVERIFY(action);
        QVERIFY(action->isEnabled());
        DialogResponder responder;
        responder.queue(QStringList{a, b});
        const int steps = document->undoStack()->count();
        action->trigger();

        QCOMPARE(responder.fileRequests.size(), 1);
        const Dialogs::FileRequest request = responder.fileRequests.first();
        QCOMPARE(request.caption, QStringLiteral("Import Media"));
        QCOMPARE(request.directory, QStringLiteral("/tmp"));
        QVERIFY(request.filter.startsWith(QLatin1String("All supported formats (")));
        QVERIFY(request.filter.endsWith(QLatin1String("*.qtz)")));
        for (const char *suffix : {"*.png ", "*.jpg ", "*.mov ", "*.tga ", "*.flv "})
            QVERIFY2(request.filter.contains(QLatin1String(suffix)), suffix);
        QCOMPARE(document->undoStack()->count(), steps + 1);
        QCOMPARE(document->undoStack()->text(steps), QStringLiteral("Add Media"));
        QVERIFY(document->mediaModel()->visualByUrl(a));
        QVERIFY(document->mediaModel()->visualByUrl(b));
        QCOMPARE(QSettings().value(QStringLiteral("filedialog/lastdir")).toString(), QDir(dir.path()).absolutePath());

        // A cancelled dialog changes nothing.
        responder.queue(QStringList());
        action->trigger();
        QCOMPARE(document->undoStack()->count(), steps + 1);
        QCOMPARE(QSettings().value(QStringLiteral("filedialog/lastdir")).toString(), QDir(dir.path()).absolutePath());
    }

    // Media over the texture limit are refused; a drop of that file alone
    // warns with the single-file text, a drop of two files with the other,
    // once.
    void textureLimitWarnings_data()
    {
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QString>("text");
        QTest::newRow("one too large") << QStringList{"big"}
                                       << "The file could not be loaded because it size excess the maximum texture "
                                          "size the hardware can support (64x64).";
        QTest::newRow("one of two too large")
            << QStringList{"big", "small"}
            << "At least one file could not be loaded because it size excess the maximum texture size the hardware "
               "can support (64x64).";
        QTest::newRow("all within the limit") << QStringList{"small", "small"} << QString();
    }
    void textureLimitWarnings()
    {
        QFETCH(QStringList, sizes);
        QFETCH(QString, text);
        MainWindow window;
        const TextureLimit limit(64);
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < sizes.size(); ++i)
            paths << picture(dir, QStringLiteral("f%1.png").arg(i), sizes.at(i) == "big" ? QSize(128, 32) : QSize(32, 32),
                Qt::white);
        DialogResponder responder;
        if (!text.isEmpty())
            responder.queue(QMessageBox::Ok);
        dropOn(window.uvView(), paths);
        if (text.isEmpty()) {
            QCOMPARE(responder.messages.size(), 0);
            return;
        }
        QCOMPARE(responder.messages.size(), 1);
        QCOMPARE(responder.messages.first().title, QStringLiteral("Media Import"));
        QCOMPARE(responder.messages.first().text, text);
        QCOMPARE(responder.unexpected, 0);
    }

    // Dropping a media on the input view changes no surface while a mapping
    // edition mode is on, nor with nothing selected, where it only becomes
    // the edited media.
    void assignmentThatChangesNoSurface_data()
    {
        QTest::addColumn<int>("learnMode");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("becomesEdited");
        QTest::newRow("learning MIDI") << 1 << true << false;
        QTest::newRow("nothing selected") << 0 << false << true;
    }
    void assignmentThatChangesNoSurface()
    {
        QFETCH(int, learnMode);
        QFETCH(bool, selected);
        QFETCH(bool, becomesEdited);
        MainWindow window;
        Document *document = window.document();
        const int row = addQuad(*document, QRectF(0.1, 0.1, 0.3, 0.3));
        const int before = document->surfaceAt(row)->visualId();
        if (selected)
            document->selectionModel()->select(document->index(row, 0), QItemSelectionModel::Select);
        const int editedBefore = document->editedVisualId();
        MappingEditionModeVariable::instance()->mode = learnMode;
        const int steps = document->undoStack()->count();

        QTemporaryDir dir;
        const QString path = picture(dir, QStringLiteral("m.png"), QSize(16, 16), Qt::yellow);
        dropOn(window.uvView(), {path});
        MappingEditionModeVariable::instance()->mode = 0;

        KVVisual *visual = document->mediaModel()->visualByUrl(path);
        QVERIFY(visual);
        QCOMPARE(document->undoStack()->count(), steps);
        QCOMPARE(document->surfaceAt(row)->visualId(), before);
        QCOMPARE(document->editedVisualId(), becomesEdited ? visual->id() : editedBefore);
    }

    // A new medium size of the input view recomputes which surfaces lie
    // outside their medium.
    void mediumSizeRecomputesOutOfMedia()
    {
        MainWindow window;
        Document *document = window.document();
        const int row = addQuad(*document, QRectF(0.1, 0.1, 0.3, 0.3));
        Surface *surface = document->surfaceAt(row);
        QVERIFY(!surface->isOutOfMedia());
        // Far right of any medium, set behind the document's back.
        surface->setUvs(QPolygonF({QPointF(5, 1), QPointF(6, 1), QPointF(6, 0), QPointF(5, 0)}));
        QVERIFY(!surface->isOutOfMedia());
        const QRectF stage = window.uvScene()->stageRect(false);
        window.uvScene()->setStageRect(QRectF(stage.topLeft(), stage.size() * 2));
        QVERIFY(surface->isOutOfMedia());
    }

    // A movie whose pixels are not square takes the shape players show it
    // in, its width times its sample aspect over its height, as the tool's
    // probe gives it: the media ratio, the new quad's input and output shape,
    // the input stage, and a circle in the clip shown round on the output.
    // The frames themselves stay their decoded size.
    void nonSquarePixelsGiveTheDisplayShape_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("pixelShape");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("HDV 1440x1080 at 4:3") << QSize(1440, 1080) << "4/3" << QStringList{"-vf", "setsar=4/3"};
        QTest::newRow("PAL DV 720x576 at 16:15") << QSize(720, 576) << "16/15" << QStringList{"-vf", "setsar=16/15"};
        QTest::newRow("widescreen PAL 720x576 at 64:45")
            << QSize(720, 576) << "64/45" << QStringList{"-aspect", "16:9"};
    }
    void nonSquarePixelsGiveTheDisplayShape()
    {
        QFETCH(QSize, size);
        QFETCH(QString, pixelShape);
        QFETCH(QStringList, options);

        // A white disc, round once its pixels are widened by their shape, on
        // black.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("disc.mp4"));
        const QString source = QStringLiteral(
            "color=c=black:s=%1x%2:r=25:d=0.4,format=gray,"
            "geq=lum='255*lt(hypot((X-W/2)*%3\\,Y-H/2)\\,H*0.4)'")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(pixelShape);
        QVERIFY(!runTool(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", source}
                                                        + options
                                                        + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", path})
                     .isNull());
        const QByteArray probed = runTool(QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=display_aspect_ratio", "-of",
                "csv=p=0", path})
                                      .trimmed();
        const QList<QByteArray> parts = probed.split(':');
        QCOMPARE(parts.size(), 2);
        const double display = parts.at(0).toDouble() / parts.at(1).toDouble();
        QVERIFY2(display > 1.2 && display < 1.8, probed.constData());

        // One window for every row, emptied between them: in a later window
        // of the same process the movies' frames are not drawn.
        if (!m_shapeWindow) {
            m_shapeWindow = std::make_unique<MainWindow>();
            showAndWait(*m_shapeWindow);
        }
        MainWindow &window = *m_shapeWindow;
        window.newFileNoConfirmation();
        Document *document = window.document();
        QCOMPARE(document->rowCount(), 0);
        DialogResponder responder;
        responder.queue(QStringList{path});
        QAction *action = actionWithText(window, QStringLiteral("Import Media..."));
        QVERIFY(action);
        action->trigger();
        KVVisual *visual = document->mediaModel()->visualByUrl(path);
        QVERIFY(visual);
        QCOMPARE(visual->width(), size.width());
        QCOMPARE(visual->height(), size.height());
        QCOMPARE(document->mediaRatioForVisual(visual), display);

        // Chosen in the media list, then a new quad from the surface panel.
        window.mediaWidget()->activateVisual(visual->id());
        QCOMPARE(window.mediaWidget()->currentVisual(), visual);
        const int rows = document->rowCount();
        QTest::mouseClick(window.surfaceWidget()->findChild<QToolButton *>(QStringLiteral("addQuadToolButton")),
            Qt::LeftButton);
        QCOMPARE(document->rowCount(), rows + 1);
        auto *quad = dynamic_cast<Quad *>(document->surfaceAt(0));
        QVERIFY(quad);
        QCOMPARE(quad->visualId(), visual->id());
        QCOMPARE(document->mediaRatioForSurface(quad), display);
        const QRectF uv = quad->uvs().boundingRect();
        QVERIFY2(qAbs(uv.width() / uv.height() - display) < 1e-9, qPrintable(QString::number(uv.width())));
        // Output positions measure both sides in stage heights.
        const QRectF output = quad->positions().boundingRect();
        const double outputShape = output.width() / output.height();
        QVERIFY2(qAbs(outputShape - display) < 1e-6, qPrintable(QString::number(outputShape)));

        // The input stage is the shown shape.
        document->selectionModel()->clearSelection();
        QTRY_COMPARE_WITH_TIMEOUT(window.uvScene()->editedVisualDisplayer()->current(), visual, 10000);
        const QRectF input = window.uvScene()->stageRect(true);
        QVERIFY2(qAbs(input.width() / input.height() - display) < 1e-9,
            qPrintable(QStringLiteral("%1 x %2").arg(input.width()).arg(input.height())));

        // On the output the disc is round: its bright box as wide as high,
        // within two pixels and a half a percent, once the movie's frame is
        // drawn on the quad. Looked for inside the quad's outline.
        GraphicsView *view = window.previewView();
        const QSizeF stage = view->sceneStageRect(true).size();
        const QRect quadArea = QRectF(view->mapFromScene(normalizedToScenePoint(output.topLeft(), stage, false)),
            view->mapFromScene(normalizedToScenePoint(output.bottomRight(), stage, false)))
                                   .toRect()
                                   .normalized()
                                   .adjusted(4, 4, -4, -4);
        QVERIFY2(quadArea.height() > 100, qPrintable(QStringLiteral("%1 px high").arg(quadArea.height())));
        QRect box;
        QImage frame;
        QTRY_VERIFY_WITH_TIMEOUT(
            (frame = frameOf(view), box = brightBox(frame, quadArea), box.height() > quadArea.height() / 2), 20000);
        saveArtifact(frame,
            QStringLiteral("ui_mainwindow_media_pixelshape_%1x%2.png").arg(size.width()).arg(pixelShape).replace('/', '_'));
        QVERIFY2(qAbs(box.width() - box.height()) <= 2 + box.height() / 200,
            qPrintable(QStringLiteral("disc shown %1 x %2 px").arg(box.width()).arg(box.height())));
        window.newFileNoConfirmation();
    }
};

KORVALITE_TEST_MAIN(TestMedia)
#include "tst_media.moc"
