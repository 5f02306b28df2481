// Pictures of the stages (PNG, SVG, PDF), the output set-up kept as the
// default or moved in a ".koros" file, and files dropped on the window.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "media/library/visual.h"
#include "media/library/mediamodel.h"
#include "surfaces/quad.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/documentfixture.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/savechoiceresponder.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsSimpleTextItem>

#include <memory>

namespace {

// The export tests compare and return these strings character for character. kindFollowsTheFilter
// joins the three with ";;" and expects exactly the dialog's filter list, so a change in the
// window's wording or order has to be made here too.
const QString kPng = QStringLiteral("PNG files (*.png)");
const QString kSvg = QStringLiteral("SVG files (*.svg)");
const QString kPdf = QStringLiteral("PDF files (*.pdf)");

// The match is on the whole text, with the "&" mnemonic and the trailing dots included. It gives
// null when no action has that text, and the callers trigger the result at once, so the strings
// they pass must follow the menu exactly.
QAction *actionWithText(const MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The corners go in from bottom left by way of the right side to top left. QRectF(0.1, 0.1, 0.4,
// 0.4) gives (0.1, 0.5), (0.5, 0.5), (0.5, 0.1), (0.1, 0.1). The returned value serves
// svgNamesAndSelection as the row to select.
int addQuad(Document &document, const QString &name, const QRectF &r)
{
    auto *quad = new Quad(QString());
    quad->setPositions(QPolygonF({r.bottomLeft(), r.bottomRight(), r.topRight(), r.topLeft()}));
    // The position is taken from the quad's own centre, so this has to follow the setting of the
    // corners.
    quad->setPosition(quad->center(false));
    return insertSurface(document, quad, name);
}

// A file that cannot be opened reads as an empty array, the same as an empty file. Tests that need
// the file to be there compare its content or look for text in it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// pdfinfo's "Page size: W x H pts" of the file.
QSizeF pdfPageSize(const QString &path)
{
    // Needs the pdfinfo program on the search path. If it does not start, takes longer than 20
    // seconds, returns an error or prints no page size, the result is QSizeF(), which is not
    // valid, and the caller tests for that.
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {path});
    if (!pdfinfo.waitForFinished(20000) || pdfinfo.exitCode() != 0)
        return QSizeF();
    for (const QString &line : QString::fromUtf8(pdfinfo.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("Page size:")))
            continue;
        // The ten characters of "Page size:" are cut off and runs of blanks folded. "Page size:
        // 842 x 595 pts" becomes "842", "x", "842" replaced by "595", "pts", so width is word 0
        // and height word 2.
        const QStringList words = line.mid(10).simplified().split(QLatin1Char(' '));
        if (words.size() >= 3)
            return QSizeF(words.at(0).toDouble(), words.at(2).toDouble());
    }
    return QSizeF();
}

// Takes each simple text item of the scene, hidden ones too, since items() does not filter by
// visibility. The caller picks out the label it wants by its text.
QList<QGraphicsSimpleTextItem *> nameLabels(GraphicsScene *scene)
{
    QList<QGraphicsSimpleTextItem *> labels;
    for (QGraphicsItem *item : scene->items())
        if (auto *label = dynamic_cast<QGraphicsSimpleTextItem *>(item))
            labels << label;
    return labels;
}

} // namespace

// trigger() runs the command before it returns, so each export test queues its dialog answers
// first and checks the result straight after. The export tests make a window of their own, while
// the drag tests share the one from dropWindow().
class TestExports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Without the clearing, a
    // switched-off "use_surface_names_at_export" or a stored output set-up would reach the next
    // test. Replacing m_dir deletes the previous folder with its files, so fixed names such as
    // "stage.pdf" start out absent.
    void init()
    {
        QSettings().clear();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // The kind follows the chosen filter, not the file's suffix: a PNG
    // filter with an ".svg" name goes to the picture writer, which has no
    // SVG writer, so a box names the file and no SVG document is made.
    void kindFollowsTheFilter()
    {
        MainWindow window;
        const QString path = m_dir->filePath(QStringLiteral("picture.svg"));
        DialogResponder responder;
        SaveChoiceResponder saves;
        // A queued save answer holds the chosen path, the chosen filter and the folder the dialog
        // ended in. Here the path says SVG and the filter PNG, so the two disagree on purpose.
        saves.queue({path, kPng, m_dir->path()});
        // Answers the one box that the failed write has to raise. Where no box is expected, as in
        // pngOfTheStage, nothing is queued and the test relies on the count of unexpected
        // questions staying 0.
        responder.queue(QMessageBox::Ok);
        actionWithText(window, QStringLiteral("&Export Output..."))->trigger();
        QCOMPARE(saves.requests.size(), 1);
        QCOMPARE(saves.requests.front().caption, QStringLiteral("Export Output"));
        QCOMPARE(saves.requests.front().filter, kPng + QStringLiteral(";;") + kSvg + QStringLiteral(";;") + kPdf);
        // readAll gives an empty array for a missing file, so this holds both when nothing was
        // written and when a file without SVG markup was left.
        QVERIFY(!readAll(path).contains("<svg"));
        QCOMPARE(responder.messages.size(), 1);
        QVERIFY2(responder.messages.front().text.contains(path), qPrintable(responder.messages.front().text));
        QCOMPARE(responder.unexpected, 0);
    }

    // A PNG of the stage's size, transparent where nothing is drawn.
    void pngOfTheStage()
    {
        MainWindow window;
        window.document()->setStageSize(320, 200);
        // Checked before the export, so that a wrong picture size further down points to the
        // export and not to a stage size that never reached the scene.
        QCOMPARE(window.positionScene()->outputSizeRect().size(), QSizeF(320, 200));
        const QString path = m_dir->filePath(QStringLiteral("stage.png"));
        DialogResponder responder;
        SaveChoiceResponder saves;
        saves.queue({path, kPng, m_dir->path()});
        actionWithText(window, QStringLiteral("&Export Output..."))->trigger();
        QCOMPARE(responder.unexpected, 0);
        QImage picture(path);
        QCOMPARE(picture.size(), QSize(320, 200));
        QCOMPARE(QImageReader(path).format(), QByteArray("png"));
        // The output's frame runs along the edges; inside, where nothing is
        // drawn, the scene's black background or nothing: never stale memory.
        const QRgb middle = picture.pixel(160, 100);
        // A fully transparent pixel passes whatever its colour parts are; one with any alpha has
        // to be black. On failure the message shows the pixel in hexadecimal, alpha first, so
        // opaque red reads "ffff0000".
        QVERIFY2(qAlpha(middle) == 0 || (qRed(middle) == 0 && qGreen(middle) == 0 && qBlue(middle) == 0),
            qPrintable(QString::number(middle, 16)));
    }

    // One wide and one tall stage, so an export with a fixed page orientation fails in one of the
    // two rows.
    void pdfOrientation_data()
    {
        QTest::addColumn<QSize>("stage");
        QTest::addColumn<bool>("landscape");
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << true;
        QTest::newRow("600 x 800") << QSize(600, 800) << false;
    }

    void pdfOrientation()
    {
        QFETCH(QSize, stage);
        QFETCH(bool, landscape);
        MainWindow window;
        window.document()->setStageSize(stage.width(), stage.height());
        const QString path = m_dir->filePath(QStringLiteral("stage.pdf"));
        DialogResponder responder;
        SaveChoiceResponder saves;
        saves.queue({path, kPdf, m_dir->path()});
        actionWithText(window, QStringLiteral("&Export Output..."))->trigger();
        const QSizeF page = pdfPageSize(path);
        // Has to come before the comparison: an invalid QSizeF is -1 by -1, and -1 > -1 is false,
        // so the 600 x 800 row would pass with no page read at all.
        QVERIFY2(page.isValid(), qPrintable(path));
        // The orientation alone is compared, which leaves the choice of paper size and margins to
        // the export.
        QCOMPARE(page.width() > page.height(), landscape);
    }

    // The SVG names itself, the selection comes back, and the surface names
    // stay out only when the setting says so.
    void svgNamesAndSelection_data()
    {
        // The first row leaves the setting absent and so tests the default; the second stores
        // false.
        QTest::addColumn<bool>("useNames");
        QTest::newRow("names by default") << true;
        QTest::newRow("names off") << false;
    }

    void svgNamesAndSelection()
    {
        QFETCH(bool, useNames);
        // Stored before the window exists, so it counts whether the window reads it when it is
        // built or when it exports.
        if (!useNames)
            QSettings().setValue(QStringLiteral("use_surface_names_at_export"), false);
        MainWindow window;
        window.resize(1280, 800);
        showAndActivate(&window);
        Document &document = *window.document();
        const int row = addQuad(document, QStringLiteral("Stage Left Quad"), QRectF(0.1, 0.1, 0.4, 0.4));
        // The selection is made in the document's model, and the check on the scene's selected
        // items below relies on the window carrying it over to the scene.
        document.selectionModel()->select(document.index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        GraphicsScene *scene = window.positionScene();
        // Kept from before the export as the state to compare with afterwards.
        const QList<QGraphicsItem *> selected = scene->selectedItems();
        QVERIFY(!selected.isEmpty());
        QList<QGraphicsSimpleTextItem *> labels = nameLabels(scene);
        QVERIFY(!labels.isEmpty());
        // The quad's name as the view shows it while it is named on screen.
        bool named = false;
        // The scene can hold labels of other items as well, so the quad's is found by its name. It
        // is shown by hand because a hidden label would leave no picture in the SVG, and the row
        // with names on would fail for that reason.
        for (QGraphicsSimpleTextItem *label : labels) {
            if (label->text() == QLatin1String("Stage Left Quad")) {
                label->show();
                named = true;
            }
        }
        QVERIFY(named);
        // Recorded after show(), in the order of the labels list, so entry i of both lists belongs
        // to the same label. With names off the quad's label is recorded as visible, so an export
        // that hides it has to show it again.
        QList<bool> shown;
        for (QGraphicsSimpleTextItem *label : labels)
            shown << label->isVisible();

        const QString path = m_dir->filePath(QStringLiteral("stage.svg"));
        DialogResponder responder;
        SaveChoiceResponder saves;
        saves.queue({path, kSvg, m_dir->path()});
        actionWithText(window, QStringLiteral("&Export Output..."))->trigger();
        QCOMPARE(responder.unexpected, 0);
        const QByteArray svg = readAll(path);
        QVERIFY(svg.contains("<title>Korvalite SVG export</title>"));
        QVERIFY(svg.contains("<desc>Korvalite SVG export</desc>"));
        // The label draws through its shadow effect: a picture in the SVG,
        // the only one on this stage.
        QCOMPARE(svg.contains("<image"), useNames);
        // Compared as sets because the order of selectedItems() carries no meaning here.
        QCOMPARE(scene->selectedItems().toSet(), selected.toSet());
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(labels.at(i)->isVisible(), shown.at(i));
        TestArtifacts::saveScreen(QStringLiteral("exports-after-svg"));
    }

    // The folder the dialog ended in is kept, chosen or cancelled.
    void cancelStillStoresTheFolder()
    {
        MainWindow window;
        DialogResponder responder;
        SaveChoiceResponder saves;
        // An empty path stands for a cancelled dialog; the folder is given all the same, as a user
        // may browse before cancelling.
        saves.queue({QString(), kPng, m_dir->path()});
        actionWithText(window, QStringLiteral("&Export Input..."))->trigger();
        QCOMPARE(saves.requests.front().caption, QStringLiteral("Export Input"));
        QCOMPARE(QSettings().value(QStringLiteral("filedialog/lastdir")).toString(), m_dir->path());
        // The folder is new for this test, so an empty list shows that the cancelled export wrote
        // no file.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    // A file that cannot be written whole leaves the old one and says so.
    void fullDiskKeepsTheOldFile()
    {
        MainWindow window;
        // A large stage makes sure that the picture needs far more than the 64 bytes allowed
        // below.
        window.document()->setStageSize(1920, 1080);
        const QString path = m_dir->filePath(QStringLiteral("old.png"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old picture");
        old.close();
        DialogResponder responder;
        SaveChoiceResponder saves;
        saves.queue({path, kPng, m_dir->path()});
        responder.queue(QMessageBox::Ok);
        {
            // The limit holds for this block, so the export runs under it and the checks that
            // follow do not. isActive() is tested first, because without a working limit the
            // export would succeed and the later failures would mislead.
            FileSizeLimit limit(64);
            QVERIFY(limit.isActive());
            actionWithText(window, QStringLiteral("&Export Output..."))->trigger();
        }
        // These 15 bytes were written and closed before the limit began. An export that emptied or
        // cut the target before its data was complete would fail here.
        QCOMPARE(readAll(path), QByteArray("the old picture"));
        QCOMPARE(responder.messages.size(), 1);
        QVERIFY(responder.messages.front().text.contains(path));
        QCOMPARE(responder.unexpected, 0);
    }

    // The set-up kept as the default comes back in a new project; after the
    // reset a new project has one output again.
    void defaultSetupForNewProjects()
    {
        MainWindow window;
        // The reference is used again after each newFileNoConfirmation(), so the window has to
        // reset its Document in place and not put another object there.
        Document &document = *window.document();
        document.addOutput();
        document.setStageSize(800, 600);
        QCOMPARE(document.outputModel()->rowCount(), 2);
        actionWithText(window, QStringLiteral("Save Outputs as default"))->trigger();

        // This call skips the question about unsaved changes, so the test needs no responder
        // although the project was modified.
        window.newFileNoConfirmation();
        QCOMPARE(document.outputModel()->rowCount(), 2);
        QCOMPARE(document.stageSize(), QSize(800, 600));

        actionWithText(window, QStringLiteral("Reset Outputs to factory"))->trigger();
        // The reset has to remove both keys, not store a factory set-up under them. The outputs
        // and the stage rectangle are kept under separate keys, so clearing one would leave half
        // of the old default.
        QVERIFY(!QSettings().contains(QStringLiteral("outputSetup")));
        QVERIFY(!QSettings().contains(QStringLiteral("stageRect")));
        window.newFileNoConfirmation();
        QCOMPARE(document.outputModel()->rowCount(), 1);
    }

    // Exported and imported again the outputs come back; a file that cannot
    // be written or read is named in a box; a failed import into a project
    // without outputs leaves it one.
    void setupFiles()
    {
        MainWindow window;
        Document &document = *window.document();
        OutputModel *outputs = document.outputModel();
        document.addOutput();
        QCOMPARE(outputs->rowCount(), 2);
        const QString path = m_dir->filePath(QStringLiteral("rig.koros"));
        DialogResponder responder;
        responder.queue(QStringList{path});
        actionWithText(window, QStringLiteral("Export Outputs..."))->trigger();
        QCOMPARE(responder.fileRequests.back().filter, QStringLiteral("Korvalite Output Setup (*.koros)"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(QSettings().value(QStringLiteral("filedialog/lastdir")).toString(), m_dir->path());

        // Down to one output before the import, so the two counted afterwards come from the file.
        // They also show that an import replaces the outputs: adding to them would give 1 + 2 = 3.
        outputs->removeOutputAt(1);
        QCOMPARE(outputs->rowCount(), 1);
        responder.queue(QStringList{path});
        actionWithText(window, QStringLiteral("Import Outputs..."))->trigger();
        QCOMPARE(outputs->rowCount(), 2);
        QCOMPARE(responder.messages.size(), 0);

        // The folders "missing/folder" do not exist, so the file cannot be created there. The box
        // is the first message of the test, which is why the count goes from 0 to 1 here and to 2
        // after the bad import.
        const QString unwritable = m_dir->filePath(QStringLiteral("missing/folder/rig.koros"));
        responder.queue(QStringList{unwritable});
        responder.queue(QMessageBox::Ok);
        actionWithText(window, QStringLiteral("Export Outputs..."))->trigger();
        QCOMPARE(responder.messages.size(), 1);
        QVERIFY(responder.messages.back().text.contains(unwritable));

        // Removing index 0 until the model is empty makes sure that the one output counted after
        // the failed import was put there by the import, not left over.
        while (outputs->rowCount() > 0)
            outputs->removeOutputAt(0);
        const QString bad = m_dir->filePath(QStringLiteral("bad.koros"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a set-up");
        file.close();
        responder.queue(QStringList{bad});
        responder.queue(QMessageBox::Ok);
        actionWithText(window, QStringLiteral("Import Outputs..."))->trigger();
        QCOMPARE(outputs->rowCount(), 1);
        QCOMPARE(responder.messages.size(), 2);
        QVERIFY(responder.messages.back().text.contains(bad));
        QCOMPARE(responder.unexpected, 0);
    }

    // One usable file among the names is enough, and the suffix counts in capitals too. None of
    // these files is created on disk, so the answer has to come from the names alone.
    void dragAcceptance_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text file then a picture in capitals") << QStringList{"a.txt", "x.PNG"} << true;
        QTest::newRow("text file alone") << QStringList{"a.txt"} << false;
        QTest::newRow("movie") << QStringList{"clip.mov"} << true;
        QTest::newRow("text file then a model in capitals") << QStringList{"a.txt", "m.OBJ"} << true;
    }

    void dragAcceptance()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, accepted);
        MainWindow &window = dropWindow();
        QList<QUrl> urls;
        for (const QString &name : names)
            urls << QUrl::fromLocalFile(m_dir->filePath(name));
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        // Qt asks again on each move, and the answer given there decides whether a drop may
        // follow, so it has to agree with the answer to the entry.
        QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &move);
        QCOMPARE(move.isAccepted(), accepted);
    }

    // A drag with no files is the base widget's: not taken here.
    void textDragIsNotTaken()
    {
        MainWindow &window = dropWindow();
        QMimeData mime;
        mime.setText(QStringLiteral("just words"));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(!enter.isAccepted());
        // The drop is sent although the entry was refused, to show that the drop handler turns
        // down a drag without files by itself.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QVERIFY(!drop.isAccepted());
    }

    // Two pictures dropped become two media, in the order of the drag; a
    // text file among them is left.
    void dropImportsPicturesInOrder()
    {
        MainWindow &window = dropWindow();
        QStringList paths;
        // Dragged in the order "second", "first", the reverse of the alphabet, so an import that
        // sorted by name would give "first.png" the lower id and fail the comparison of ids below.
        for (const QString &name : {QStringLiteral("second.png"), QStringLiteral("first.png")}) {
            QImage picture(16, 16, QImage::Format_RGB32);
            picture.fill(Qt::red);
            const QString path = m_dir->filePath(name);
            QVERIFY(picture.save(path));
            paths << path;
        }
        const QString text = m_dir->filePath(QStringLiteral("notes.txt"));
        QFile notes(text);
        // Opening for writing creates the empty file, so the text file does exist and is passed
        // over for its kind, not for being absent.
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();

        MediaModel *media = window.document()->mediaModel();
        // The window is shared and init() does not reset it, so the count is taken relative to
        // what its document already holds.
        const int before = media->rowCount();
        QMimeData mime;
        // The text file stands between the pictures: an import that stopped at the first file it
        // cannot use would add one medium, not two.
        mime.setUrls({QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(text), QUrl::fromLocalFile(paths.at(1))});
        // The drag enters the window first, as it does under the user's hand.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(media->rowCount(), before + 2);
        const KVVisual *second = media->visualByUrl(paths.at(0));
        const KVVisual *first = media->visualByUrl(paths.at(1));
        QVERIFY(second && first);
        // Ids are expected to grow in the order of import, so the lower id marks the picture that
        // was imported first.
        QVERIFY(second->id() < first->id());
        QVERIFY(!media->visualByUrl(text));
    }

    // Runs once after the last test, while the application object still exists, which a widget
    // needs when it is destroyed.
    void cleanupTestCase()
    {
        m_dropWindow.reset();
    }

private:
    // One window takes every drag: Qt keeps the window that accepted the
    // last drag entry as the target of the moves and drops that follow.
    MainWindow &dropWindow()
    {
        // Made on first use, so a drag test run alone gets its window too. Its document and state
        // carry over from one drag test to the next.
        if (!m_dropWindow)
            m_dropWindow = std::make_unique<MainWindow>();
        return *m_dropWindow;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_dropWindow;
};

KORVALITE_TEST_MAIN(TestExports)
#include "tst_exports.moc"
