// The soft-edge group's Auto Setup on the path a user takes: two quads whose
// inputs share a strip, as two projectors overlapping on a wall, each over
// the whole output; both picked in the surface list, the button clicked. The
// ramps the output then shows, read back one quad at a time, must add up in
// light to one projector's across the strip, so that the wall shows no band.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsview.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/programstyle.h"
#include "tests/support/screenshots.h"
#include "tests/support/testmain.h"
#include "tests/support/viewpicture.h"
#include "ui/inspector/surfacelistview.h"
#include "ui/inspector/surfacewidget.h"
#include "ui/mainwindow/mainwindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QUndoStack>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Everything Auto Setup may change on a quad, compared to the bit: an undo
// step puts back exactly what was there.
struct SoftEdgeState {
    bool active = false;
    double gamma = 0;
    SoftEdgePartSettings sides[4];

    static SoftEdgeState of(const Quad *quad)
    {
        SoftEdgeState state;
        state.active = quad->isSoftEdgeActive();
        state.gamma = quad->softEdgeGamma();
        for (int side = 0; side < 4; ++side)
            state.sides[side] = quad->softEdge(side);
        return state;
    }

    bool operator==(const SoftEdgeState &other) const
    {
        if (active != other.active || std::memcmp(&gamma, &other.gamma, sizeof gamma) != 0)
            return false;
        for (int side = 0; side < 4; ++side) {
            if (std::memcmp(&sides[side].width, &other.sides[side].width, sizeof(float)) != 0
                || std::memcmp(&sides[side].curve, &other.sides[side].curve, sizeof(float)) != 0)
                return false;
        }
        return true;
    }

    QString text() const
    {
        QString s = QStringLiteral("active %1 gamma %2").arg(active).arg(gamma, 0, 'g', 17);
        for (int side = 0; side < 4; ++side)
            s += QStringLiteral(" [%1 %2]")
                     .arg(double(sides[side].width), 0, 'g', 9)
                     .arg(double(sides[side].curve), 0, 'g', 9);
        return s;
    }
};

// One quad's input along the axis the two quads share: from `low` to `high`
// in input units (x to the right, y upwards). `lowOnTop`: the low end is
// shown at the output's top border rather than at its bottom.
struct Span {
    double low = 0;
    double high = 0;
    bool lowOnTop = false;
    bool contains(double s) const { return s >= low && s <= high; }
};

Span spanOf(const QRectF &input, bool horizontal, bool upsideDown)
{
    return horizontal ? Span{input.left(), input.right(), false} : Span{input.top(), input.bottom(), upsideDown};
}

// The light one quad throws at wall coordinate s, read from the output's
// picture of that quad alone: each quad covers the whole output, so the low
// end of its input lies at the output's left (horizontal) or bottom or top
// (vertical) border. Pixel bytes turn into light with the quad's ramp gamma
// and are interpolated between the two nearest pixel centres, along the
// middle line of the picture.
double lightAt(const QImage &picture, const Span &span, bool horizontal, double gamma, double s)
{
    const double f = (s - span.low) / (span.high - span.low);
    const int count = horizontal ? picture.width() : picture.height();
    const double along = (horizontal || span.lowOnTop ? f : 1.0 - f) * count - 0.5;
    const int first = std::clamp(int(std::floor(along)), 0, count - 1);
    const int second = std::min(first + 1, count - 1);
    const double t = std::clamp(along - first, 0.0, 1.0);
    const auto light = [&](int i) {
        const QRgb c = horizontal ? picture.pixel(i, picture.height() / 2) : picture.pixel(picture.width() / 2, i);
        return std::pow(qRed(c) / 255.0, gamma);
    };
    return light(first) * (1.0 - t) + light(second) * t;
}

// Nothing lit along the picture's middle lines.
bool isBlack(const QImage &picture)
{
    for (int x = 0; x < picture.width(); ++x) {
        if (qGray(picture.pixel(x, picture.height() / 2)) > 8)
            return false;
    }
    for (int y = 0; y < picture.height(); ++y) {
        if (qGray(picture.pixel(picture.width() / 2, y)) > 8)
            return false;
    }
    return true;
}

} // namespace

class TestSoftEdgeSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // What the application object installs at start: pictures become textures.
        installMediaServices();
        QVERIFY(m_dir.isValid());
        m_picture = m_dir.filePath(QStringLiteral("white.png"));
        QImage white(QSize(64, 48), QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(m_picture));

        useProgramStyle();
        m_window = std::make_unique<MainWindow>();
        m_window->setGeometry(0, 0, 1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_panel = m_window->surfaceWidget();
        QVERIFY(m_panel);
        m_document = m_window->document();

        m_document->outputModel()->clear();
        m_document->addOutput();
        QCOMPARE(m_document->outputModel()->rowCount(), 1);
        m_output = m_document->outputModel()->outputs().first();
        m_output->setActive(true);
        QCOMPARE(m_window->outputViews().size(), size_t(1));
        QVERIFY(m_output->desktopWindow());
        // At half its size the output's window fits beside the main window.
        QFrame *outputWindow = m_output->desktopWindow();
        const int fullWidth = outputWindow->width();
        m_output->setScale(0.5);
        QTRY_VERIFY_WITH_TIMEOUT(outputWindow->width() < fullWidth, 60000);
        QVERIFY(outputWindow->width() <= 1920 - 1280);
        outputWindow->move(1280, 0);
        QVERIFY(QTest::qWaitForWindowExposed(outputWindow));
    }

    void cleanupTestCase()
    {
        m_output = nullptr;
        m_window.reset();
    }

    void init()
    {
        m_window->validateEditedItem();
        m_document->selectionModel()->clearSelection();
        while (m_document->rowCount() > 0) {
            m_document->selectionModel()->select(m_document->index(0), QItemSelectionModel::ClearAndSelect);
            QVERIFY(m_document->removeSelectedSurfaces());
        }
        m_document->undoStack()->clear();
    }

    // The input rectangles (x, y, w, h; y upwards) of the quads in rows 0
    // and 1; the axis along which they overlap; whether the input corners
    // are given upper left first (the picture upside down on the output)
    // rather than lower left first, as the panel makes a quad.
    void autoSetupBlendsTheSharedStrip_data()
    {
        QTest::addColumn<QRectF>("inputA");
        QTest::addColumn<QRectF>("inputB");
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("upsideDown");
        QTest::newRow("overlap on the right of the first")
            << QRectF(0, 0, 0.6, 1) << QRectF(0.4, 0, 0.6, 1) << true << false;
        QTest::newRow("narrow overlap on the left of the first")
            << QRectF(0.45, 0, 0.55, 1) << QRectF(0, 0, 0.55, 1) << true << false;
        QTest::newRow("quads of different widths") << QRectF(0, 0, 0.5, 1) << QRectF(0.3, 0, 0.7, 1) << true << false;
        QTest::newRow("overlap above the first") << QRectF(0, 0, 1, 0.6) << QRectF(0, 0.4, 1, 0.6) << false << false;
        // The second's ramp reaches its middle: the widest the panel offers.
        QTest::newRow("wide overlap below the first")
            << QRectF(0, 0.3, 1, 0.7) << QRectF(0, 0, 1, 0.6) << false << false;
        QTest::newRow("overlap above the first, upside down")
            << QRectF(0, 0, 1, 0.6) << QRectF(0, 0.4, 1, 0.6) << false << true;
    }

    void autoSetupBlendsTheSharedStrip()
    {
        QFETCH(QRectF, inputA);
        QFETCH(QRectF, inputB);
        QFETCH(bool, horizontal);
        QFETCH(bool, upsideDown);
        KVVisual *visual = m_document->mediaModel()->importVisual(m_picture);
        QVERIFY(visual);
        // The output's rectangle on the stage; y grows upwards, so the
        // rectangle's top() is its lower edge.
        const QRectF out = m_output->stagePolygon().boundingRect();
        const QRectF inputs[2] = {inputA, inputB};
        for (int i = 0; i < 2; ++i) {
            auto *quad = new Quad;
            quad->setPositions(rectangle(out.left(), out.top(), out.right(), out.bottom()));
            const QRectF &r = inputs[i];
            quad->setUvs(upsideDown ? rectangle(r.left(), r.bottom(), r.right(), r.top())
                                    : rectangle(r.left(), r.top(), r.right(), r.bottom()));
            quad->setVisualId(visual->id());
            QCOMPARE(insertSurface(*m_document, quad, QStringLiteral("Projector %1").arg(i + 1)), i);
        }
        // Leftovers of an earlier set-up on the first, which keeps its gamma;
        // the second has the defaults.
        m_document->_setSoftEdgeSettings(0, true, 2.2, {0.3f, 0.9f}, {0.3f, 0.9f}, {0.3f, 0.9f}, {0.3f, 0.9f});
        const SoftEdgeState before[2] = {SoftEdgeState::of(quadAt(0)), SoftEdgeState::of(quadAt(1))};

        pickBothInTheList();
        QVERIFY(m_panel->autoSetupSoftEdgeButton->isVisible());
        QTest::mouseClick(m_panel->autoSetupSoftEdgeButton, Qt::LeftButton);

        // One step; each quad fades only on the side that faces the other.
        QCOMPARE(m_document->undoStack()->count(), 1);
        QCOMPARE(m_document->undoStack()->text(0), QStringLiteral("Auto setup Soft-Edge"));
        QCOMPARE(m_document->openMacroCount(), 0);
        const SoftEdgeState after[2] = {SoftEdgeState::of(quadAt(0)), SoftEdgeState::of(quadAt(1))};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(after[i].active);
            QCOMPARE(after[i].gamma, before[i].gamma);
            int faded = 0;
            for (const SoftEdgePartSettings &side : after[i].sides) {
                QCOMPARE(side.curve, 0.5f);
                // Within the range of the panel's width slider.
                QVERIFY2(side.width <= 1.0f, qPrintable(after[i].text()));
                if (side.width > 0.0f)
                    ++faded;
            }
            QCOMPARE(faded, 1);
        }

        m_document->undo();
        for (int i = 0; i < 2; ++i)
            QVERIFY2(SoftEdgeState::of(quadAt(i)) == before[i], qPrintable(SoftEdgeState::of(quadAt(i)).text()));
        m_document->redo();
        for (int i = 0; i < 2; ++i)
            QVERIFY2(SoftEdgeState::of(quadAt(i)) == after[i], qPrintable(SoftEdgeState::of(quadAt(i)).text()));

        // Each quad's own picture, the other one hidden. The view shows its
        // last frame until the tick draws the next: a black frame with both
        // hidden comes first, so that the lit picture taken is one drawn
        // after the quad was shown.
        const Span spans[2] = {spanOf(inputA, horizontal, upsideDown), spanOf(inputB, horizontal, upsideDown)};
        QImage pictures[2];
        for (int shown = 0; shown < 2; ++shown) {
            m_document->setVisible(0, false);
            m_document->setVisible(1, false);
            QTRY_VERIFY_WITH_TIMEOUT(isBlack(shownPicture(outputView())), 60000);
            m_document->setVisible(shown, true);
            QTRY_VERIFY_WITH_TIMEOUT(!isBlack(pictures[shown] = shownPicture(outputView())), 60000);
        }

        // Across the wall, one projector's light everywhere: where only one
        // quad reaches and across the strip they share.
        const double wallLow = std::min(spans[0].low, spans[1].low);
        const double wallHigh = std::max(spans[0].high, spans[1].high);
        const double stripLow = std::max(spans[0].low, spans[1].low);
        const double stripHigh = std::min(spans[0].high, spans[1].high);
        const auto sumAt = [&](double s) {
            double sum = 0;
            for (int i = 0; i < 2; ++i) {
                if (spans[i].contains(s))
                    sum += lightAt(pictures[i], spans[i], horizontal, after[i].gamma, s);
            }
            return sum;
        };
        const int samples = 400;
        double worst = 1.0;
        for (int k = 0; k < samples; ++k) {
            const double s = wallLow + (wallHigh - wallLow) * (k + 0.5) / samples;
            const double sum = sumAt(s);
            if (std::abs(sum - 1.0) > std::abs(worst - 1.0))
                worst = sum;
            QVERIFY2(std::abs(sum - 1.0) <= 0.1,
                qPrintable(QStringLiteral("light %1 at %2 (strip %3 to %4, middle %5)")
                               .arg(sum, 0, 'f', 3).arg(s, 0, 'f', 3).arg(stripLow, 0, 'f', 3)
                               .arg(stripHigh, 0, 'f', 3).arg(sumAt((stripLow + stripHigh) / 2), 0, 'f', 3)));
        }
        qInfo("light in the middle of the strip %.3f, farthest from one %.3f",
            sumAt((stripLow + stripHigh) / 2), worst);

        // Both shown again, the first picked: the panel shows its edges.
        m_document->setVisible(0, true);
        m_document->setVisible(1, true);
        m_document->selectionModel()->select(m_document->index(0), QItemSelectionModel::ClearAndSelect);
        QVERIFY(m_panel->softEdgePropertiesWidget->isVisible());
        // The group's place is known once the panel's layout has run.
        QCoreApplication::processEvents();
        m_panel->surfaceScrollArea->ensureWidgetVisible(m_panel->softEdgePropertiesWidget);
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        TestArtifacts::saveScreen(QStringLiteral("softedge-autosetup-") + tag);
    }

private:
    // Clicks the first row's label, then control-clicks the second's.
    void pickBothInTheList()
    {
        SurfaceListView *list = m_panel->surfaceListView;
        QVERIFY(list->isVisible());
        for (int row = 0; row < 2; ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            QVERIFY(!rect.isEmpty());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, row == 0 ? Qt::NoModifier : Qt::ControlModifier,
                QPoint(rect.left() + 80, rect.center().y()));
        }
        QVector<int> rows = m_document->selectedSurfaceRows();
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, QVector<int>({0, 1}));
    }

    GraphicsView *outputView() const { return m_window->outputViews().front(); }
    Quad *quadAt(int row) const { return dynamic_cast<Quad *>(m_document->surfaceAt(row)); }

    QTemporaryDir m_dir;
    QString m_picture;
    std::unique_ptr<MainWindow> m_window;
    SurfaceWidget *m_panel = nullptr;
    Document *m_document = nullptr;
    Output *m_output = nullptr;
};

KORVALITE_TEST_MAIN(TestSoftEdgeSetup)
#include "tst_softedgesetup.moc"
