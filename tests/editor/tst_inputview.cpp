// The input view of the main window shows what the document holds: a project
// made in the window and the same project saved and opened again show the
// same frame, surface outline and handles, and the media list the same
// number of users for the media.
#include "document/document.h"
#include "editor/graphicssceneuv.h"
#include "editor/graphicsview.h"
#include "editor/items/graphicssurfaceitem.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "surfaces/surface.h"
#include "tests/support/testmain.h"
#include "tests/support/windowsession.h"
#include "ui/media/medialistwidget.h"
#include "ui/media/mediawidget.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QSettings>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QToolButton>

namespace {

QString text(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 3).arg(p.y(), 0, 'f', 3);
}

// What the input view shows of the project, in stage units (the view's zoom
// depends on its size), and the users of the media of the first surface.
QStringList shown(MainWindow &window)
{
    Document &document = *window.document();
    QStringList lines;
    const QRectF frame = window.uvScene()->stageRectItem()->sceneBoundingRect();
    lines << QStringLiteral("frame %1 %2").arg(text(frame.topLeft()), text(frame.bottomRight()));
    if (GraphicsSurfaceItem *item = window.uvScene()->surfaceItems().value(0)) {
        const QRectF outline = item->sceneBoundingRect();
        lines << QStringLiteral("outline %1 %2").arg(text(outline.topLeft()), text(outline.bottomRight()));
        lines << QStringLiteral("move handle %1").arg(text(item->scenePos()));
        lines << QStringLiteral("pivot %1").arg(text(item->pivotScenePos()));
    }
    if (const Surface *surface = document.surfaceAt(0)) {
        const KVVisual *visual = document.mediaModel()->visualById(surface->visualId(), false);
        MediaListWidget *list = window.mediaWidget()->mediaListWidget;
        int users = -1;
        for (int row = 0; visual && row < list->model()->rowCount(); ++row) {
            const QModelIndex item = list->model()->index(row, 0);
            if (!item.data(MediaListWidget::HeaderRole).toBool()
                && item.data(MediaListWidget::MediaIdRole).toInt() == visual->id())
                users = item.data(MediaListWidget::UserCountRole).toInt();
        }
        lines << QStringLiteral("media list shows %1 users").arg(users);
    }
    return lines;
}

} // namespace

class TestInputView : public QObject
{
    Q_OBJECT

    // View > Input, then the input view's "Fit UV View to Window" button,
    // and the first surface selected.
    static void showInput(MainWindow &window)
    {
        if (!window.uvView()->isVisible() || window.previewView()->isVisible())
            clickMenuEntry(window.menuBar(), QStringLiteral("&View"), QStringLiteral("Input"));
        QTRY_VERIFY_WITH_TIMEOUT(window.uvView()->isVisible() && !window.previewView()->isVisible(), 10000);
        Document &document = *window.document();
        document.selectionModel()->select(document.index(0, 0), QItemSelectionModel::ClearAndSelect);
        QToolButton *fit = nullptr;
        for (QToolButton *button : window.findChildren<QToolButton *>()) {
            if (button->defaultAction() && button->defaultAction()->text() == QLatin1String("Fit UV View to Window")
                && button->isVisible())
                fit = button;
        }
        QVERIFY(fit);
        QTest::mouseClick(fit, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init() { QSettings().clear(); }

    void reopenedProjectShowsTheSame_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("quad") << QByteArray("addQuadToolButton");
        QTest::newRow("triangle") << QByteArray("addTriangleToolButton");
    }
    void reopenedProjectShowsTheSame()
    {
        QFETCH(QByteArray, button);
        MainWindow window;
        WindowSession session(window);
        QVERIFY(session.isValid());
        session.show();
        session.click(button.constData());
        QCOMPARE(session.document().rowCount(), 1);
        showInput(window);
        const QStringList live = shown(window);
        session.picture(QStringLiteral("inputview_%1_live").arg(QString::fromLatin1(QTest::currentDataTag())));
        const QByteArray saved = session.saved();
        QVERIFY(!saved.isEmpty());

        QVERIFY(window.loadFile(session.lastSavedPath()));
        showInput(window);
        session.picture(QStringLiteral("inputview_%1_reopened").arg(QString::fromLatin1(QTest::currentDataTag())));
        QCOMPARE(shown(window), live);
        QCOMPARE(session.saved(), saved);
    }
};

KORVALITE_TEST_MAIN(TestInputView)

#include "tst_inputview.moc"
