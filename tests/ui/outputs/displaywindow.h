#pragma once

// The main window on an X server of several displays, driven as the user
// drives it: outputs put on displays in the Output tab, the output mode
// chosen in the Output menu, and what each display shows read back from its
// X screen's pixels.
#include "document/document.h"
#include "document/outputmodel.h"
#include "editor/graphicsscene.h"
#include "media/bitmap/bitmaptotexture.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/devicetree.h"
#include "outputs/output.h"
#include "surfaces/quad.h"
#include "tests/support/documentfixture.h"
#include "tests/support/screenshots.h"
#include "tests/support/viewpicture.h"
#include "tests/support/windowhelpers.h"
#include "tests/support/xdisplays.h"
#include "ui/inspector/tabwidget.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/outputs/outputlistwidget.h"
#include "ui/outputs/outputwidget.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeView>

#include <functional>
#include <memory>

namespace DisplayWindow {

// Bounds for a loaded machine's X server and software renderer; nothing
// waits this long when all is well.
const int kTimeoutMs = 60000;

// A rectangle of the stage in stage units (y up): left, bottom, right, top.
struct StageRect {
    double left;
    double bottom;
    double right;
    double top;
};

// The real main window with its Output tab showing.
class Window
{
public:
    explicit Window(const QRect &geometry)
    {
        window = std::make_unique<MainWindow>();
        window->setGeometry(geometry);
        showAndActivate(window.get());
        QWidget *page = window->outputWidget();
        QWidget *parent = page->parentWidget();
        while (parent && !qobject_cast<TabWidget *>(parent))
            parent = parent->parentWidget();
        if (auto *tabs = qobject_cast<TabWidget *>(parent)) {
            if (auto *pages = tabs->findChild<QStackedWidget *>())
                tabs->setCurrentIndex(pages->indexOf(page));
        }
        QCoreApplication::processEvents();
    }

    Document *document() const { return window->document(); }
    OutputModel *outputs() const { return document()->outputModel(); }
    OutputWidget *tab() const { return window->outputWidget(); }
    Output *output(int row) const { return outputs()->output(row); }

    // The outputs the test shows, switched on; the document starts with one.
    void makeOutputs(int count)
    {
        while (outputs()->rowCount() < count)
            document()->addOutput();
        for (int row = 0; row < count; ++row)
            if (!output(row)->isActive())
                outputs()->changeOutputEnabled(row, true);
    }

    // A quad on the stage showing a picture of one colour.
    void addColour(const QColor &colour, const StageRect &rect)
    {
        const QString path = m_folder.filePath(colour.name().mid(1) + QStringLiteral(".png"));
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        QVERIFY(image.save(path));
        KVVisual *visual = document()->mediaModel()->importVisual(path);
        QVERIFY(visual);
        auto *quad = new Quad(colour.name());
        quad->setPositions(rectangle(rect.left, rect.bottom, rect.right, rect.top));
        quad->setUvs(rectangle(0.0, 0.0, 1.0, 1.0));
        quad->setVisualId(visual->id());
        insertSurface(*document(), quad);
    }

    // The output's rectangle on the stage.
    void placeOutput(int row, const QPointF &centre, const QSizeF &size)
    {
        outputs()->changeOutputPreserveRatio(row, false);
        outputs()->changeOutputStageSize(row, size.width(), size.height());
        outputs()->changeOutputPosition(row, centre);
        QCOMPARE(output(row)->position(), centre);
    }

    // Clicks the output's row in the output list, as the user picks the
    // output the panel edits.
    void selectOutput(int row)
    {
        QListView *list = tab()->outputList->listView();
        const QRect rect = list->visualRect(outputs()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(rect.right() - rect.width() / 4, rect.center().y()));
        QTRY_VERIFY_WITH_TIMEOUT(outputs()->selectionModel()->isSelected(outputs()->index(row)), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(tab()->outputComboBox->isVisible(), kTimeoutMs);
    }

    // The row of the device tree of the display the predicate picks.
    QModelIndex displayRow(const std::function<bool(const OutputDisplay *)> &picks) const
    {
        const OutputDeviceModel &devices = outputs()->deviceModel();
        std::function<QModelIndex(const QModelIndex &)> search = [&](const QModelIndex &parent) {
            for (int row = 0; row < devices.rowCount(parent); ++row) {
                const QModelIndex index = devices.index(row, 0, parent);
                const OutputDisplay *display = devices.displayFromIndex(index);
                if (display && picks(display))
                    return index;
                const QModelIndex inside = search(index);
                if (inside.isValid())
                    return inside;
            }
            return QModelIndex();
        };
        return search(QModelIndex());
    }

    // Puts the output on the display: its row in the output list, then the
    // display's row in the destination's popup, both with the mouse.
    void chooseDisplay(int row, const QModelIndex &display)
    {
        QVERIFY(display.isValid());
        selectOutput(row);
        QComboBox *box = tab()->outputComboBox;
        QTest::mouseClick(box, Qt::LeftButton);
        auto *tree = qobject_cast<QTreeView *>(box->view());
        QVERIFY(tree);
        QTRY_VERIFY_WITH_TIMEOUT(tree->isVisible(), kTimeoutMs);
        tree->scrollTo(display);
        const QPoint at = tree->visualRect(display).center();
        QTest::mouseMove(tree->viewport(), at);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY_WITH_TIMEOUT(!tree->isVisible(), kTimeoutMs);
        const OutputDisplay *chosen = outputs()->deviceModel().displayFromIndex(display);
        QTRY_VERIFY_WITH_TIMEOUT(output(row)->screen() && output(row)->screen()->display() == chosen, kTimeoutMs);
    }

    // Output > Full Screen Mode or Desktop Mode.
    void chooseOutputMode(const QString &mode) { clickMenuEntry(window->menuBar(), QStringLiteral("&Output"), mode); }

    std::unique_ptr<MainWindow> window;

private:
    QTemporaryDir m_folder;
};

// The share of the rectangle of the X screen (in its pixels) that has
// exactly the colour.
inline double shareOf(int xScreen, const QRect &rect, const QColor &colour)
{
    const QImage image = XDisplays::rootPixels(xScreen, rect).convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return 0.0;
    const QRgb wanted = colour.rgb();
    qint64 count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += (line[x] | 0xff000000u) == wanted ? 1 : 0;
    }
    return double(count) / (qint64(image.width()) * image.height());
}

// The colour most of the rectangle of the X screen shows, as "#rrggbb 97.3 %".
inline QString shownColour(int xScreen, const QRect &rect)
{
    double share = 0.0;
    const QColor colour = XDisplays::dominantColour(XDisplays::rootPixels(xScreen, rect), &share);
    return QStringLiteral("%1 %2 %").arg(colour.name()).arg(share * 100.0, 0, 'f', 1);
}

// What an X screen shows, saved beside the screenshots for a person to look at.
inline void saveXScreen(int xScreen, const QRect &rect, const QString &name)
{
    const QString path = TestArtifacts::picturePath(name);
    if (!path.isEmpty())
        QVERIFY(XDisplays::rootPixels(xScreen, rect).save(path));
}

} // namespace DisplayWindow
