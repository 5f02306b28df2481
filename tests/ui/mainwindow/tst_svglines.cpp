// File > "Import SVG Lines...": the file question, the line generator dialog
// (slider, line count, preview, the line limit) and the line container that
// an accepted dialog adds to the document.
#include "core/settingskeys.h"
#include "document/document.h"
#include "editor/linegenerator.h"
#include "platform/svgpath/svgpath.h"
#include "surfaces/line.h"
#include "surfaces/lines/linecontainer.h"
#include "tests/support/dialogresponder.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/windowhelpers.h"
#include "ui/mainwindow/linegeneratordialog.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QAction>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyleOptionSlider>
#include <QtWidgets/QUndoStack>

namespace {

using TestArtifacts::saveScreen;

const QColor PreviewColour(11, 215, 243);

QString writeDrawing(const QTemporaryDir &dir, const QString &name, const QByteArray &size, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body + "</svg>");
    return path;
}

// An outline with curves and corners: a circle inside a triangle.
QString outline(const QTemporaryDir &dir)
{
    return writeDrawing(dir, QStringLiteral("outline.svg"), "width=\"200\" height=\"160\"",
        "<circle cx=\"100\" cy=\"90\" r=\"50\"/><path d=\"M 10 150 L 100 5 L 190 150 Z\"/>");
}

// Drags the slider's handle with the mouse to the given x in the slider.
void dragHandle(QSlider *slider, int toX)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_All;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
    for (int step = 1; step <= 8; ++step) {
        const QPoint at(handle.center().x() + (toX - handle.center().x()) * step / 8, handle.center().y());
        QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(toX, handle.center().y()));
}

QImage preview(LineGeneratorDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("outputImageLabel"))->pixmap(Qt::ReturnByValue).toImage();
}

int countColour(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == colour ? 1 : 0;
    return count;
}

// Where the preview draws a point of the unit square.
QPoint previewPoint(const QImage &image, const QPointF &p)
{
    const double s = std::min(image.width(), image.height());
    return QPoint(int(p.x() * s + (image.width() - s) * 0.5), int((1.0 - p.y()) * s + (image.height() - s) * 0.5));
}

bool colourNear(const QImage &image, const QPoint &at, const QColor &colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(at + QPoint(dx, dy)) && image.pixelColor(at + QPoint(dx, dy)) == colour)
                return true;
    return false;
}

svgpath::Image parsed(const QString &path)
{
    svgpath::Image image;
    svgpath::parseFile(path, &image);
    return image;
}

} // namespace

class TestSvgLinesWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().clear(); }

    void dialogForm()
    {
        LineGeneratorDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Generate lines from SVG"));
        QCOMPARE(dialog.size(), QSize(728, 438));
        auto *slider = dialog.findChild<QSlider *>(QStringLiteral("curvePrecisionSlider"));
        QVERIFY(slider);
        QCOMPARE(slider->minimum(), 1);
        QCOMPARE(slider->maximum(), 500);
        QCOMPARE(slider->value(), 100);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text(), QStringLiteral("125 lines"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_4"))->text(), QStringLiteral("Curve Precision"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("label_5"))->text(),
            QStringLiteral("Generated Line count:"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }

    // Accepted: one line container holding the dialog's lines, made with the
    // line style and width steps and the lines step, in that order.
    void importAddsALineContainer()
    {
        QTemporaryDir dir;
        const QString path = outline(dir);
        MainWindow window;
        window.setGeometry(40, 40, 1280, 800);
        showAndActivate(&window);
        Document *document = window.document();
        const int rows = document->rowCount();
        const int steps = document->undoStack()->count();

        DialogResponder responder;
        responder.queue(QStringList{path});
        QVector<QLineF> shown;
        QVector<QLineF> atDefault;
        QVector<QLineF> atFinest;
        QString countText;
        int cyanPixels = 0;
        bool segmentDrawn = false;
        ModalWatch watch([&](QWidget *modal) {
            auto *dialog = qobject_cast<LineGeneratorDialog *>(modal);
            if (!dialog)
                return;
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            atDefault = dialog->lines;
            const QImage before = preview(dialog);
            cyanPixels = countColour(before, PreviewColour);
            const QLineF first = dialog->lines.first();
            segmentDrawn = colourNear(before, previewPoint(before, first.pointAt(0.5)), PreviewColour);
            saveScreen(QStringLiteral("ui-mainwindow-svglines-dialog"));

            // The handle dragged to the right end: the finest lines.
            auto *slider = dialog->findChild<QSlider *>(QStringLiteral("curvePrecisionSlider"));
            dragHandle(slider, slider->width() + 20);
            QCOMPARE(slider->value(), 500);
            atFinest = dialog->lines;
            countText = dialog->findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text();
            shown = dialog->lines;
            saveScreen(QStringLiteral("ui-mainwindow-svglines-dialog-finest"));
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("Import SVG Lines..."));
        QTRY_COMPARE(watch.seen, 1);
        QTRY_COMPARE(document->rowCount(), rows + 1);

        QCOMPARE(responder.fileRequests.size(), 1);
        QCOMPARE(responder.fileRequests[0].caption, QStringLiteral("Open image"));
        QCOMPARE(responder.fileRequests[0].filter, QStringLiteral("SVG File (*.svg)"));
        QCOMPARE(responder.fileRequests[0].directory, QStringLiteral("."));
        QCOMPARE(responder.unexpected, 0);

        // Default slider: precision 4; the right end: precision 0 (plus no
        // offset), coarsened under the default limit of 2000 lines.
        QCOMPARE(atDefault, linesFromSvg(path, toleranceForPrecision(4.0)));
        const svgpath::Image image = parsed(path);
        double offset = 0.0;
        QCOMPARE(atFinest,
            linesWithinLimit(image, toleranceForPrecision(0.0), 2000, coarsestLineCount(image), &offset));
        QVERIFY(atFinest.size() > atDefault.size());
        QVERIFY(atFinest.size() <= 2000);
        QCOMPARE(countText, QStringLiteral("%1 lines").arg(atFinest.size()));
        QVERIFY(cyanPixels > 100);
        QVERIFY(segmentDrawn);

        // The new container is the one selected row, holding the lines.
        const QVector<int> selected = document->selectedSurfaceRows();
        QCOMPARE(selected.size(), 1);
        auto *container = dynamic_cast<LineContainer *>(document->surfaceAt(selected.first()));
        QVERIFY(container);
        QCOMPARE(container->lineCount(), shown.size());
        for (int i = 0; i < shown.size(); i += 97)
            QCOMPARE(container->linePositions(i), QPolygonF(QVector<QPointF>{shown[i].p1(), shown[i].p2()}));
        // Every imported line is flat and of width 0, not the new line's round 25.
        for (int i = 0; i < container->lineCount(); ++i) {
            QCOMPARE(container->lineAt(i)->capStyle(), 0);
            QCOMPARE(container->lineAt(i)->width(), 0.0f);
        }
        QCOMPARE(container->editMode(), Surface::EditMode(0));
        QVERIFY(document->undoStack()->count() > steps);
        QCOMPARE(QSettings().value(QStringLiteral("filedialog/lastdir")).toString(), QFileInfo(path).absolutePath());

        // Undoing the command's steps takes the container away; redoing them
        // brings it back with the same lines. The steps may put a new surface
        // object in the row, so it is read again.
        const int row = selected.first();
        const int pushed = document->undoStack()->count() - steps;
        for (int i = 0; i < pushed; ++i)
            document->undo();
        QCOMPARE(document->rowCount(), rows);
        for (int i = 0; i < pushed; ++i)
            document->redo();
        QCOMPARE(document->rowCount(), rows + 1);
        container = dynamic_cast<LineContainer *>(document->surfaceAt(row));
        QVERIFY(container);
        QCOMPARE(container->lineCount(), shown.size());
        QCOMPARE(container->lineAt(shown.size() - 1)->width(), 0.0f);
        saveScreen(QStringLiteral("ui-mainwindow-svglines-input"));
    }

    void cancelAddsNothing_data()
    {
        QTest::addColumn<bool>("chooseFile");
        QTest::newRow("dialog cancelled") << true;
        QTest::newRow("no file chosen") << false;
    }

    // Cancelled: false and no surface; the folder of a chosen file is stored
    // all the same.
    void cancelAddsNothing()
    {
        QFETCH(bool, chooseFile);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("drawings")));
        const QString path = writeDrawing(dir, QStringLiteral("drawings/a.svg"), "width=\"10\" height=\"10\"",
            "<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"10\"/>");
        MainWindow window;
        window.setGeometry(40, 40, 1100, 700);
        showAndActivate(&window);
        Document *document = window.document();
        const int rows = document->rowCount();
        const int steps = document->undoStack()->count();

        DialogResponder responder;
        responder.queue(chooseFile ? QStringList{path} : QStringList());
        ModalWatch watch([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<LineGeneratorDialog *>(modal))
                QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                    Qt::LeftButton);
        });
        bool result = true;
        QVERIFY(QMetaObject::invokeMethod(&window, "generateLinesFromSVG", Q_RETURN_ARG(bool, result)));
        QCOMPARE(result, false);
        QCOMPARE(watch.seen, chooseFile ? 1 : 0);
        QCOMPARE(document->rowCount(), rows);
        QCOMPARE(document->undoStack()->count(), steps);
        QCOMPARE(QSettings().value(QStringLiteral("filedialog/lastdir")).toString(),
            chooseFile ? QFileInfo(path).absolutePath() : QString());
    }

    // With "maxLineCount" 10 the first pass coarsens until at most 10
    // segments remain, and the offset it reached stays for the next slider
    // move: the right end then gives no finer lines than that offset allows.
    void lineLimitCoarsensAndKeepsItsOffset()
    {
        QTemporaryDir dir;
        // 16 segments at the default precision, 4 at the coarsest.
        const QString path = writeDrawing(dir, QStringLiteral("circle.svg"), "width=\"700\" height=\"700\"",
            "<circle cx=\"350\" cy=\"350\" r=\"300\"/>");
        QSettings().setValue(QLatin1String(SettingsKeys::MaxLineCount.name), 10);

        // Shown first: showing it runs a pass of its own, which would start
        // from the offset the file's first pass reached.
        LineGeneratorDialog dialog(nullptr);
        showAndActivate(&dialog);
        dialog.setImageFile(path);
        QVERIFY(dialog.lines.size() <= 10);
        const svgpath::Image image = parsed(path);
        const int coarsest = coarsestLineCount(image);
        double offset = 0.0;
        QCOMPARE(dialog.lines, linesWithinLimit(image, toleranceForPrecision(4.0), 10, coarsest, &offset));
        QVERIFY(offset > 0.0);
        QVERIFY(linesFromSvg(image, toleranceForPrecision(4.0)).size() > 10);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text(),
            QStringLiteral("%1 lines").arg(dialog.lines.size()));

        // To the right end with the keyboard.
        auto *slider = dialog.findChild<QSlider *>(QStringLiteral("curvePrecisionSlider"));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(slider->value(), 500);
        double carried = offset;
        const QVector<QLineF> expected =
            linesWithinLimit(image, toleranceForPrecision(offset), 10, coarsest, &carried);
        QCOMPARE(dialog.lines, expected);
        QVERIFY(dialog.lines.size() <= 10);
        // A fresh dialog without the offset would go finer.
        QVERIFY(linesFromSvg(image, toleranceForPrecision(0.0)).size() > 10);
    }

    // A drawing of no size gives no line: the count says 0 and the preview
    // carries the message instead of a drawing.
    void emptyDrawingShowsTheMessage_data()
    {
        QTest::addColumn<QByteArray>("size");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("zero size") << QByteArray("width=\"0\" height=\"0\"")
                                   << QByteArray("<path d=\"M 0 0 L 10 10\"/>");
        QTest::newRow("no shape") << QByteArray("width=\"100\" height=\"100\"") << QByteArray();
        QTest::newRow("not XML") << QByteArray("width=\"100\"") << QByteArray("<path");
    }

    void emptyDrawingShowsTheMessage()
    {
        QFETCH(QByteArray, size);
        QFETCH(QByteArray, body);
        QTemporaryDir dir;
        const QString path = writeDrawing(dir, QStringLiteral("empty.svg"), size, body);
        LineGeneratorDialog dialog(nullptr);
        dialog.setImageFile(path);
        showAndActivate(&dialog);
        QVERIFY(dialog.lines.isEmpty());
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text(), QStringLiteral("0 lines"));
        const QImage image = preview(&dialog);
        QVERIFY(!image.isNull());
        // The message's letters, in the middle band only.
        const int cyan = countColour(image, PreviewColour);
        QVERIFY(cyan > 20);
        const QImage top = image.copy(0, 0, image.width(), image.height() / 3);
        QCOMPARE(countColour(top, PreviewColour), 0);
        if (QByteArray(QTest::currentDataTag()) == "zero size")
            saveScreen(QStringLiteral("ui-mainwindow-svglines-empty"));
    }
};

KORVALITE_TEST_MAIN(TestSvgLinesWindow)
#include "tst_svglines.moc"
