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
#include "tests/support/logcapture.h"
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

#include <cmath>

namespace {

using TestArtifacts::saveScreen;

// Pixels are compared with this colour for exact equality, so blended edge pixels do not count.
// The tests look for both the drawn segments and the message in it.
const QColor PreviewColour(11, 215, 243);

// The attributes and the body go in as raw markup, which lets a caller write a malformed drawing
// on purpose. The folder part of the name must exist already, since only the file is created. The
// file is closed when the function returns, so whoever gets the path reads the whole content.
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
    // The style needs the orientation, range and position to place the handle. QSlider's own
    // function for filling this option is protected, so the fields are copied by hand.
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
    // Multiplying before dividing spreads the integer rounding over the way and makes step 8 land
    // exactly on toX. From a handle centre at 20 to 100 the moves go to 30, 40 and so on up to
    // 100.
    for (int step = 1; step <= 8; ++step) {
        const QPoint at(handle.center().x() + (toX - handle.center().x()) * step / 8, handle.center().y());
        // A move event has no button of its own. The held left button goes into the state
        // argument, which is what tells a drag from a hover.
        QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(toX, handle.center().y()));
}

// Asks for the pixmap by value, so a label without one yields a null image. The label itself must
// exist, as its pointer is used unchecked.
QImage preview(LineGeneratorDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("outputImageLabel"))->pixmap(Qt::ReturnByValue).toImage();
}

// A null image has no rows to walk and counts 0, so a check for "more than" some pixels also fails
// on a preview that was never drawn.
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
    // The unit square is scaled to the shorter side, centred along the longer one and turned over,
    // because image rows run downwards. In an image of 400 by 200 the side is 200, and the point
    // (0.25, 0.75) lands at x = 50 + 100 = 150 and y = 50.
    const double s = std::min(image.width(), image.height());
    return QPoint(int(p.x() * s + (image.width() - s) * 0.5), int((1.0 - p.y()) * s + (image.height() - s) * 0.5));
}

// Looks at the pixel and its eight neighbours, because previewPoint() truncates to whole pixels
// and may be one off from where the line was painted. Positions outside the image are skipped, so
// a point on the border can be asked for too.
bool colourNear(const QImage &image, const QPoint &at, const QColor &colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.valid(at + QPoint(dx, dy)) && image.pixelColor(at + QPoint(dx, dy)) == colour)
                return true;
    return false;
}

// Reads the drawing apart from the dialog, so that expected lines can be computed from the file
// and compared with what the dialog holds.
svgpath::Image parsed(const QString &path)
{
    svgpath::Image image;
    svgpath::parseFile(path, &image);
    return image;
}

// The point of a cubic piece (four x, y pairs) at t.
QPointF cubicAt(const std::vector<double> &p, double t)
{
    // The Bernstein weights of the four points add up to 1. At t = 0 only the first point counts,
    // at t = 1 only the last, and at t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8.
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return QPointF(a * p[0] + b * p[2] + c * p[4] + d * p[6], a * p[1] + b * p[3] + c * p[5] + d * p[7]);
}

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF v = b - a;
    const double vv = QPointF::dotProduct(v, v);
    // The foot of the perpendicular is clamped to the segment, so beyond an end the distance is
    // that to the end point. For p (5, 3) and the segment (0, 0) to (4, 0), t is 20 / 16, cut to
    // 1, and the distance is the square root of 10. A segment of no length takes t = 0 instead of
    // dividing by zero.
    const double t = vv > 0.0 ? std::min(1.0, std::max(0.0, QPointF::dotProduct(p - a, v) / vv)) : 0.0;
    const QPointF q = a + t * v - p;
    return std::hypot(q.x(), q.y());
}

// The farthest any point of the cubic piece lies from the segments, in the
// drawing's pixels (the segments are in units of the larger side, y upwards).
double farthestFromSegments(const std::vector<double> &piece, const QVector<QLineF> &lines, double side)
{
    double farthest = 0.0;
    // Takes 2001 samples, both ends of the curve included. The distance is measured from the curve
    // to the lines, not the other way round.
    for (int s = 0; s <= 2000; ++s) {
        const QPointF onCurve = cubicAt(piece, s / 2000.0);
        // With no lines at all this stays infinite, so an empty list can never pass as close to
        // the curve.
        double nearest = INFINITY;
        for (const QLineF &line : lines) {
            // Brings the line back into the drawing's pixels with y downwards, where cubicAt()
            // gives its points. With a side of 1000, (0.5, 0.25) becomes (500, 750).
            const QPointF a(line.x1() * side, side - line.y1() * side);
            const QPointF b(line.x2() * side, side - line.y2() * side);
            nearest = std::min(nearest, distanceToSegment(onCurve, a, b));
        }
        farthest = std::max(farthest, nearest);
    }
    return farthest;
}

} // namespace

// Qt Test runs the private slots as test functions, and a slot named with _data supplies the rows
// for the function of the same name. Some cases go through the main window's import with its modal
// dialogs, others drive a LineGeneratorDialog directly. The rows of emptyDrawingShowsTheMessage()
// stand well above its body.
class TestSvgLinesWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. Without it a line limit or
    // last folder stored by one case would reach the next: the "no file chosen" row expects no
    // stored folder, though the row before it stores one.
    void init() { QSettings().clear(); }

    void dialogForm()
    {
        LineGeneratorDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Generate lines from SVG"));
        QCOMPARE(dialog.size(), QSize(728, 438));
        auto *slider = dialog.findChild<QSlider *>(QStringLiteral("curvePrecisionSlider"));
        QVERIFY(slider);
        // The range decides the precision, which is (maximum - value) / 100. The default 100 gives
        // 4, the right end 500 gives 0, and a smaller precision means finer lines.
        QCOMPARE(slider->minimum(), 1);
        QCOMPARE(slider->maximum(), 500);
        QCOMPARE(slider->value(), 100);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        // No file is set and the dialog is not shown here, so this is the label's text before any
        // drawing has been handled.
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
        // The checks below are made against these two counts, so they hold whatever a new window's
        // document starts with.
        const int rows = document->rowCount();
        const int steps = document->undoStack()->count();

        DialogResponder responder;
        // The answer has to be queued before the menu entry is clicked, because the file question
        // comes up during the import.
        responder.queue(QStringList{path});
        QVector<QLineF> shown;
        QVector<QLineF> atDefault;
        QVector<QLineF> atFinest;
        QString countText;
        int cyanPixels = 0;
        bool segmentDrawn = false;
        // The watch must exist before the click on the menu entry, since its handler is what
        // operates and closes the modal dialog. What the later checks need is copied into the
        // variables above while the dialog is still open.
        ModalWatch watch([&](QWidget *modal) {
            auto *dialog = qobject_cast<LineGeneratorDialog *>(modal);
            if (!dialog)
                return;
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            atDefault = dialog->lines;
            // Taken before the slider moves, because the picture and the first line must belong to
            // the same pass for the segment to be found where previewPoint() expects it.
            const QImage before = preview(dialog);
            cyanPixels = countColour(before, PreviewColour);
            const QLineF first = dialog->lines.first();
            segmentDrawn = colourNear(before, previewPoint(before, first.pointAt(0.5)), PreviewColour);
            saveScreen(QStringLiteral("ui-mainwindow-svglines-dialog"));

            // The handle dragged to the right end: the finest lines.
            auto *slider = dialog->findChild<QSlider *>(QStringLiteral("curvePrecisionSlider"));
            // The target lies 20 pixels past the right edge, so the value ends at the maximum
            // however wide the style draws the handle.
            dragHandle(slider, slider->width() + 20);
            QCOMPARE(slider->value(), 500);
            atFinest = dialog->lines;
            countText = dialog->findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text();
            // These are the lines at the moment of OK, and the container is compared with them
            // below.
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
        // The default pass gave exactly the lines of precision 4, so it needed no coarsening and
        // left no offset behind. The expected lines of the right end therefore start from zero as
        // well.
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
        // The positions are sampled at every 97th line, starting with the first; the number of
        // lines has been compared in full just before.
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
        // The number of steps is measured rather than assumed, so the undo loop takes back exactly
        // what the import pushed, and the redo loop replays the same number.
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
        // The folder must be made first, as writeDrawing() creates only the file. Being a
        // subfolder, it also tells the stored folder of the file apart from the temporary
        // directory itself.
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
        // An empty list answers the file question without a file.
        responder.queue(chooseFile ? QStringList{path} : QStringList());
        ModalWatch watch([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<LineGeneratorDialog *>(modal))
                QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                    Qt::LeftButton);
        });
        // Starts as true, so the false checked below can only have come from the call.
        bool result = true;
        // Called by name to get at the return value, which a click on the menu entry would not
        // give. The call itself reports false if the window has no invokable method of that name
        // and return type, hence the QVERIFY around it.
        QVERIFY(QMetaObject::invokeMethod(&window, "generateLinesFromSVG", Q_RETURN_ARG(bool, result)));
        QCOMPARE(result, false);
        // Without a file the line generator dialog must not come up at all.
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
        // Stored before the dialog is made, so the limit is in place for its very first pass.
        // init() removes it again before the next case.
        QSettings().setValue(QLatin1String(SettingsKeys::MaxLineCount.name), 10);

        // Shown first: showing it runs a pass of its own, which would start
        // from the offset the file's first pass reached.
        LineGeneratorDialog dialog(nullptr);
        showAndActivate(&dialog);
        dialog.setImageFile(path);
        QVERIFY(dialog.lines.size() <= 10);
        const svgpath::Image image = parsed(path);
        const int coarsest = coarsestLineCount(image);
        // Goes in as the offset to start from and comes back as the one the coarsening reached. It
        // is used again for the second pass below.
        double offset = 0.0;
        QCOMPARE(dialog.lines, linesWithinLimit(image, toleranceForPrecision(4.0), 10, coarsest, &offset));
        QVERIFY(offset > 0.0);
        // Without the limit the same tolerance gives more than 10 lines, so it is the limit that
        // made the dialog's lines coarser.
        QVERIFY(linesFromSvg(image, toleranceForPrecision(4.0)).size() > 10);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text(),
            QStringLiteral("%1 lines").arg(dialog.lines.size()));

        // To the right end with the keyboard.
        auto *slider = dialog.findChild<QSlider *>(QStringLiteral("curvePrecisionSlider"));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(slider->value(), 500);
        // A separate copy, because the call writes the new offset through the pointer while its
        // tolerance argument still needs the old one.
        double carried = offset;
        // At the right end the slider's own precision is 0, so the precision used is the offset
        // alone.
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
        // The three rows fail at different points: a path in a drawing without extent, a drawing
        // with an extent but nothing in it, and a tag left open so that the markup does not parse.
        QTest::newRow("zero size") << QByteArray("width=\"0\" height=\"0\"")
                                   << QByteArray("<path d=\"M 0 0 L 10 10\"/>");
        QTest::newRow("no shape") << QByteArray("width=\"100\" height=\"100\"") << QByteArray();
        QTest::newRow("not XML") << QByteArray("width=\"100\"") << QByteArray("<path");
    }

    // Curves whose middle lies on their chord (an S-curve, one period of a
    // wave) still follow their shape: at every precision the whole curve
    // stays within the tolerance of the lines, as arches do.
    void curvesStayWithinTheTolerance_data()
    {
        QTest::addColumn<QByteArray>("pathData");
        // One press moves the slider by 10. From the default 100, 20 presses reach 300, which is
        // precision 2 and tolerance 4; 30 presses reach 400, which is precision 1 and tolerance 1.
        QTest::addColumn<int>("keyPresses"); // Page Up presses on the slider
        QTest::addColumn<double>("tolerance"); // pixels: precision squared

        // At t = 0.5 this curve is at y = (500 + 3 * 0 + 3 * 1000 + 500) / 8 = 500, exactly on the
        // chord between its ends. A subdivision that looked only at the middle would take it for a
        // straight line. The wave below comes to 500 in the same way.
        const QByteArray sCurve("M 0 500 C 333 0 667 1000 1000 500");
        const QByteArray wave("M 0 500 C 250 -100 750 1100 1000 500");
        // The middle of the arch is at y = (800 + 0 + 0 + 800) / 8 = 200, 600 pixels away from its
        // chord, so this is the plain case to set beside the other two.
        const QByteArray arch("M 0 800 C 250 0 750 0 1000 800");
        QTest::newRow("s-curve at the default precision") << sCurve << 0 << 16.0;
        QTest::newRow("s-curve, finer") << sCurve << 20 << 4.0;
        QTest::newRow("wave period at the default precision") << wave << 0 << 16.0;
        QTest::newRow("wave period, finer") << wave << 30 << 1.0;
        QTest::newRow("arch at the default precision") << arch << 0 << 16.0;
    }

    void curvesStayWithinTheTolerance()
    {
        QFETCH(QByteArray, pathData);
        QFETCH(int, keyPresses);
        QFETCH(double, tolerance);
        QTemporaryDir dir;
        const QString path = writeDrawing(dir, QStringLiteral("curve.svg"), "width=\"1000\" height=\"1000\"",
            "<path d=\"" + pathData + "\"/>");
        LineGeneratorDialog dialog(nullptr);
        showAndActivate(&dialog);
        dialog.setImageFile(path);
        auto *slider = dialog.findChild<QSlider *>(QStringLiteral("curvePrecisionSlider"));
        // The key presses are meant for the slider, so it takes the focus first, as it would for a
        // user.
        slider->setFocus();
        for (int i = 0; i < keyPresses; ++i)
            QTest::keyClick(slider, Qt::Key_PageUp);
        // The precision the slider now gives, squared, is the tolerance.
        const double precision = (slider->maximum() - slider->value()) / 100.0;
        // Ties the row's tolerance to the real slider. If the page step or the range changed, the
        // case would fail here and not go on to measure against the wrong bound.
        QCOMPARE(precision * precision, tolerance);

        // A single line would be just the chord, the very result that a curve crossing its chord
        // in the middle invites.
        QVERIFY2(dialog.lines.size() > 1, qPrintable(QString::number(dialog.lines.size())));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const svgpath::Image image = parsed(path);
        // The path data is one cubic command, so the first path of the first shape holds exactly
        // the four points that cubicAt() reads.
        const std::vector<float> &points = image.shapes.at(0).paths.at(0).points;
        const std::vector<double> piece(points.begin(), points.end());
        // The side of 1000 matches the width and height written into the drawing above; with
        // another value the lines would be scaled wrongly against the curve.
        const double farthest = farthestFromSegments(piece, dialog.lines, 1000.0);
        // One percent of leeway is left on the bound, so a tolerance of 16 pixels allows 16.16.
        QVERIFY2(farthest <= tolerance * 1.01,
            qPrintable(QStringLiteral("%1 lines, the curve %2 px from them").arg(dialog.lines.size()).arg(farthest)));
        if (tag == QLatin1String("wave period at the default precision"))
            saveScreen(QStringLiteral("ui-mainwindow-svglines-wave"));
    }

    // A huge file picked in the file dialog is refused before it is read:
    // the preview says so, the log names it, and the dialog adds nothing.
    void aFileTooLargeIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.svg"));
        {
            // Sparse: a gigabyte that takes no room on the disk.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Growing the file by resize() writes no data. The size is 2^30 = 1073741824 bytes,
            // and the block around it closes the file before the import opens it.
            QVERIFY(file.resize(qint64(1) << 30));
        }
        MainWindow window;
        window.setGeometry(40, 40, 1100, 700);
        showAndActivate(&window);
        Document *document = window.document();
        const int rows = document->rowCount();
        const int steps = document->undoStack()->count();

        // Made before the import starts, so the line logged during it is captured.
        LogCapture log;
        DialogResponder responder;
        responder.queue(QStringList{path});
        QString countText;
        QImage shown;
        // Starts at -1, so a handler that never reached the dialog cannot pass for a dialog with 0
        // lines.
        int lineCount = -1;
        ModalWatch watch([&](QWidget *modal) {
            auto *dialog = qobject_cast<LineGeneratorDialog *>(modal);
            if (!dialog)
                return;
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            lineCount = dialog->lines.size();
            countText = dialog->findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text();
            shown = preview(dialog);
            saveScreen(QStringLiteral("ui-mainwindow-svglines-too-large"));
            // The dialog comes up for a refused file too, so it still has to be closed for the
            // import to return.
            QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                Qt::LeftButton);
        });
        clickMenuEntry(window.menuBar(), QStringLiteral("&File"), QStringLiteral("Import SVG Lines..."));
        QTRY_COMPARE(watch.seen, 1);
        QCOMPARE(lineCount, 0);
        QCOMPARE(countText, QStringLiteral("0 lines"));
        // The message in the middle band of the preview.
        QVERIFY(countColour(shown, PreviewColour) > 20);
        // The top third has to be free of the colour, which tells the message in the middle from a
        // drawing that fills the preview.
        QCOMPARE(countColour(shown.copy(0, 0, shown.width(), shown.height() / 3), PreviewColour), 0);
        // The limit in the expected text is taken from the parser's own constant, so changing the
        // limit does not break the check.
        QVERIFY2(log.contains(QStringLiteral("larger than the limit of %1 bytes").arg(svgpath::MaxFileBytes)),
            qPrintable(log.texts().join('\n')));
        QCOMPARE(document->rowCount(), rows);
        QCOMPARE(document->undoStack()->count(), steps);
    }

    // Drawings whose document type declares entities: internal ones are
    // expanded (the usual exports declare a few namespace names that way);
    // external and parameter entities, and expansions past their bounds,
    // refuse the drawing with a log line.
    void declaredEntities_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("expectedLines");

        // Even the default namespace is an entity reference here, so the root counts as an SVG
        // element only once the entities are expanded.
        const QByteArray svgOpen("<svg xmlns=\"&ns_svg;\" xmlns:x=\"&ns_extend;\" xmlns:i=\"&ns_ai;\" "
                                 "width=\"100\" height=\"100\">");
        const QByteArray exportHeader(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
            "\t<!ENTITY ns_extend \"http://example.com/Extensibility/1.0/\">\n"
            "\t<!ENTITY ns_ai \"http://example.com/Drawing/10.0/\">\n"
            "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
            "\t<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n"
            "]>\n");
        // The path has two segments. The element from the foreign namespace must add nothing to
        // them.
        QTest::newRow("namespace names, as drawing programs export")
            << exportHeader + svgOpen + "<path d=\"M 0 0 L 50 50 L 100 0\"/><i:pgf>ignored</i:pgf></svg>" << 2;
        // The character reference &#38; turns into an ampersand when the entity is declared, so b
        // contains a second reference to a. The path becomes M 0 0 L 50 50 L 50 50 L 0 100; the
        // repeated point has no length and makes no line, which leaves 2.
        QTest::newRow("path data from entities within their bounds")
            << QByteArray("<!DOCTYPE svg [<!ENTITY a \"L 50 50\"><!ENTITY b \"M 0 0 &a; &#38;a; L 0 100\">"
                          "<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">]>"
                          "<svg xmlns=\"&ns_svg;\" width=\"100\" height=\"100\"><path d=\"&b;\"/></svg>")
            << 2;

        // Each level repeats the one before ten times, so l8 stands for 10^8 copies of a
        // 12-character text, about 1.2 GB, from a document that is itself very small.
        QByteArray laughs("<!DOCTYPE svg [<!ENTITY l0 \"M 0 0 L 1 1 \">");
        for (int i = 1; i <= 8; ++i)
            laughs += "<!ENTITY l" + QByteArray::number(i) + " \""
                + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        laughs += "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"&l8;\"/></svg>";
        QTest::newRow("expanding past the bound") << laughs << 0;
        // Each level refers to the one before just once, so the text stays at 11 characters and
        // only the depth of 12 references is excessive.
        QByteArray deep("<!DOCTYPE svg [<!ENTITY d0 \"M 0 0 L 5 5\">");
        for (int i = 1; i <= 12; ++i)
            deep += "<!ENTITY d" + QByteArray::number(i) + " \"&d" + QByteArray::number(i - 1) + ";\">";
        deep += "]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"&d12;\"/></svg>";
        QTest::newRow("nested past the depth") << deep << 0;
        // There is no nesting here: an entity of 3600 characters is referenced 400 times, which
        // adds up to 1440000 characters.
        QTest::newRow("referenced past the bound")
            << "<!DOCTYPE svg [<!ENTITY p \"" + QByteArray("L 1 1 ").repeated(600) + "\">]>"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><path d=\"M 0 0 "
                + QByteArray("&p;").repeated(400) + "\"/></svg>"
            << 0;
        // The reference sits in the title while the path alone would give one line, so 0 lines
        // shows that the whole drawing is refused and not just the entity left out.
        QTest::newRow("external entity")
            << QByteArray("<!DOCTYPE svg [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                          "<path d=\"M 0 0 L 5 5\"/><title>&e;</title></svg>")
            << 0;
        // The parameter entity is declared but never used. The declaration by itself is enough to
        // refuse the drawing.
        QTest::newRow("parameter entity")
            << QByteArray("<!DOCTYPE svg [<!ENTITY % p \"<!ENTITY a 'M 0 0 L 5 5'>\">]>"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                          "<path d=\"M 0 0 L 5 5\"/></svg>")
            << 0;
    }

    void declaredEntities()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, expectedLines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("exported.svg"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(document);
        }
        // Has to exist before setImageFile(), since the drawing is read and the refusal logged
        // from there on.
        LogCapture log;
        LineGeneratorDialog dialog(nullptr);
        dialog.setImageFile(path);
        showAndActivate(&dialog);
        QCOMPARE(dialog.lines.size(), expectedLines);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text(),
            QStringLiteral("%1 lines").arg(expectedLines));
        // Drawings refused for passing an expansion bound are logged with the same text as those
        // with external or parameter entities, so one check serves all the refused rows. An
        // accepted drawing must leave no message from the line generation.
        if (expectedLines == 0)
            QVERIFY2(log.contains(QStringLiteral("declares external or parameter entities")),
                qPrintable(log.texts().join('\n')));
        else
            QVERIFY2(log.texts().filter(QStringLiteral("Line generation")).isEmpty(),
                qPrintable(log.texts().join('\n')));
        if (QByteArray(QTest::currentDataTag()).startsWith("namespace"))
            saveScreen(QStringLiteral("ui-mainwindow-svglines-entities"));
    }

    void emptyDrawingShowsTheMessage()
    {
        QFETCH(QByteArray, size);
        QFETCH(QByteArray, body);
        QTemporaryDir dir;
        const QString path = writeDrawing(dir, QStringLiteral("empty.svg"), size, body);
        LineGeneratorDialog dialog(nullptr);
        dialog.setImageFile(path);
        // The file is set before the dialog is shown, so the empty result and the message must
        // also outlast the pass that showing it runs.
        showAndActivate(&dialog);
        QVERIFY(dialog.lines.isEmpty());
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lineCountLabel"))->text(), QStringLiteral("0 lines"));
        const QImage image = preview(&dialog);
        QVERIFY(!image.isNull());
        // The message's letters, in the middle band only.
        const int cyan = countColour(image, PreviewColour);
        // The letters need only a few pixels, so this bound is lower than the one for a drawing in
        // importAddsALineContainer().
        QVERIFY(cyan > 20);
        const QImage top = image.copy(0, 0, image.width(), image.height() / 3);
        QCOMPARE(countColour(top, PreviewColour), 0);
        if (QByteArray(QTest::currentDataTag()) == "zero size")
            saveScreen(QStringLiteral("ui-mainwindow-svglines-empty"));
    }
};

// The test class is declared in this source file and not in a header, so the moc output for its
// Q_OBJECT has to be included here as well.
KORVALITE_TEST_MAIN(TestSvgLinesWindow)
#include "tst_svglines.moc"
