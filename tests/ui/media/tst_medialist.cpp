// The media list on a real media model: its sections, the rows' texts and
// places, the positions the media controller asks for, and the user's
// gestures (double clicks, the assign button, the badge, the context menu,
// learn clicks), with the rows' drawing read back from the screen.
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingmanager.h"
#include "control/mapping/mappingtable.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "media/mediasource.h"
#include "tests/support/testmain.h"
#include "ui/control/qwidgetmappingmenu.h"
#include "ui/media/mediadelegate.h"
#include "ui/media/medialistwidget.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QCursor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>

#include <memory>
#include <vector>

namespace {

// A picture of one colour written for the test.
QString writePicture(const QTemporaryDir &dir, const QString &name, const QColor &colour)
{
    // The size is fixed, and any file type save() can derive from the name's extension will do. An
    // empty string stands for a failed save, which initTestCase() turns into a failure.
    QImage image(QSize(48, 32), QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

// A one-second clip made by the ffmpeg tool.
QString writeClip(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QProcess process;
    // The -y flag makes ffmpeg overwrite: mediaEndTheirSections() writes second.mp4 once for each
    // of its data rows, into a directory that lasts for the whole run. The pattern is generated,
    // 25 frames of 64 x 48, so no input file is needed.
    process.start(QStringLiteral("ffmpeg"),
        QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-t", "1", "-c:v",
            "mpeg4", "-pix_fmt", "yuv420p", path});
    // A missing ffmpeg also ends here: waitForFinished() returns false when the process did not
    // start, and the message then has nothing after the colon.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
        return QString();
    }
    return path;
}

// Does nothing unless the environment names a folder for the pictures. The result of save() is
// ignored, so a picture that cannot be written does not fail a test.
void saveArtifact(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("KORVALITE_TEST_ARTIFACTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

// An invalid index yields an empty variant and so counts as no header.
bool isHeaderRow(const QModelIndex &row)
{
    return row.data(MediaListWidget::HeaderRole).toBool();
}

QString textOf(const QModelIndex &row)
{
    return row.data(Qt::DisplayRole).toString();
}

// The texts of the rows, headers in brackets.
QStringList rowTexts(const MediaListWidget &list)
{
    QStringList texts;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QModelIndex index = list.model()->index(row, 0);
        // The end marker is a header with an empty text and comes out as "[]", which keeps it
        // apart from a media row without a name.
        texts << (isHeaderRow(index) ? QStringLiteral("[%1]").arg(textOf(index)) : textOf(index));
    }
    return texts;
}

// Compares exactly, without tolerance, and leaves alpha out. It therefore suits flat areas only,
// not the smoothed edges of shapes or text.
bool sameColour(QRgb pixel, const QColor &colour)
{
    return qRed(pixel) == colour.red() && qGreen(pixel) == colour.green() && qBlue(pixel) == colour.blue();
}

// The fills the badge test reads back: the capsule, and a row that is not selected. A selected row
// is not compared with RowFill.
const QColor Badge(139, 139, 139);
const QColor RowFill(193, 193, 193);

} // namespace

// The media files are made once for the run, while the table, registry, model and list are built
// anew for each test and each data row. Tests bind the model themselves, so that the list can also
// be looked at without one, and drive it with mouse events sent to its viewport.
class TestMediaList : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_red;
    QString m_blue;
    QString m_clip;
    // These four are declared in the order in which they depend on each other, so plain
    // destruction would take them down in the same order as cleanup(): list, model, registry,
    // table.
    std::unique_ptr<MappingTable> m_table;
    std::unique_ptr<ControlNodeRegistry> m_registry;
    std::unique_ptr<MediaModel> m_model;
    std::unique_ptr<MediaListWidget> m_list;
    // What the list is told when it asks how many selected surfaces use a media, whichever media
    // it asks about. Only assignButton() sets it to something other than 0.
    int m_assigned = 0;

    // Counts on the model holding its test cards from the start and keeping them before later
    // imports. It needs no import, but the model must not be empty.
    KVVisual *card() const { return m_model->visuals().at(0); }

    // Passes a null visual on to the caller, whose QVERIFY then fails; the warning adds the path
    // to the log.
    KVVisual *import(const QString &path)
    {
        KVVisual *visual = m_model->importVisual(path);
        if (!visual)
            qWarning("could not import %s", qPrintable(path));
        return visual;
    }

    QModelIndex rowAt(int row) const { return m_list->model()->index(row, 0); }

    // Looks the row up by id on each call. Rows shift when media come and go, so an index taken
    // before such a change may no longer be the visual's.
    QModelIndex itemOf(const KVVisual *visual) const { return rowAt(m_list->rowOfVisual(visual->id())); }

    bool isSelected(const QModelIndex &row) const { return m_list->selectionModel()->isSelected(row); }

    // A point on the row's name, clear of the assign button and the badge.
    QPoint namePoint(const QModelIndex &item) const
    {
        // The rectangle is in viewport coordinates, the ones the mouse events sent to the viewport
        // use. The row must be laid out and visible for the point to hit it.
        const QRect rect = m_list->visualRect(item);
        return QPoint(rect.left() + 60, rect.center().y());
    }

    // Puts the pointer in the row's button square (or well away from it).
    void pointAt(const QModelIndex &item, bool inButtonSquare)
    {
        // Moves the real pointer, apart from any event's position. Several tests send the same
        // event to namePoint() and expect a different result depending on where the pointer
        // stands, so a press has to be preceded by this call to be predictable. The far point lies
        // 150 pixels in, which the list's width of 320 leaves room for.
        const QRect rect = m_list->visualRect(item);
        const QPoint local = inButtonSquare ? QPoint(rect.left() + 15, rect.top() + 12)
                                            : QPoint(rect.left() + 150, rect.top() + 12);
        const QPoint global = m_list->mapToGlobal(local);
        QCursor::setPos(global);
        // Moving the pointer may take effect late, so the position is polled until it matches. On
        // a timeout the macro records the failure and returns from this helper only; the calling
        // test goes on.
        QTRY_COMPARE(QCursor::pos(), global);
    }

    // The menu a right press on the row's name opens, or null.
    QMenu *rightPress(const QModelIndex &item, bool inButtonSquare)
    {
        pointAt(item, inButtonSquare);
        // Only the press is sent, as that is what opens the menu. The lookup on the next line
        // relies on the press returning while the menu is still open; a menu run with exec() would
        // hold it up until closed.
        QTest::mousePress(m_list->viewport(), Qt::RightButton, Qt::NoModifier, namePoint(item));
        QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible() ? menu : nullptr;
    }

    // Accepts null and only hides the menu, without deleting it. An open popup would otherwise
    // still be the active one when the next press looks for its menu.
    static void closeMenu(QMenu *menu)
    {
        if (menu)
            menu->hide();
    }

    // grab() draws the rows anew, so the picture shows the state at the time of the call, without
    // waiting for a paint event. The tests read it with viewport coordinates, which match its
    // pixels at a device pixel ratio of 1.
    QImage viewportPicture() const { return m_list->viewport()->grab().toImage(); }

    // A click with no modifier on a header, which the list ignores: it leaves
    // the application's keyboard modifiers clear.
    void clearModifiers()
    {
        // Row 0 is the first section's header whether or not a model is bound.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, m_list->visualRect(rowAt(0)).center());
    }

private Q_SLOTS:
    // Runs once. If a check fails here, Qt Test skips the test functions, so they can use the
    // three paths unchecked.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_red = writePicture(m_dir, QStringLiteral("red.png"), Qt::red);
        m_blue = writePicture(m_dir, QStringLiteral("blue.png"), Qt::blue);
        m_clip = writeClip(m_dir, QStringLiteral("clip.mp4"));
        QVERIFY(!m_red.isEmpty() && !m_blue.isEmpty() && !m_clip.isEmpty());
    }

    // Runs before every test function and again for each of its data rows, so no row inherits
    // media, selection or user counts from the one before.
    void init()
    {
        m_table = std::make_unique<MappingTable>();
        // The registry gets a plain pointer to the table, which therefore has to outlive it.
        m_registry = std::make_unique<ControlNodeRegistry>(m_table.get());
        m_model = std::make_unique<MediaModel>(nullptr, nullptr);
        m_list = std::make_unique<MediaListWidget>();
        m_list->setObjectName(QStringLiteral("mediaListWidget"));
        m_assigned = 0;
        // The counter reads m_assigned when it is called, so a test changes the answer by setting
        // the field, with no call to the list.
        m_list->setSelectedSurfaceUseCounter([this](int) { return m_assigned; });
        // As the media controller does: every media row gets a node of its own.
        connect(m_list.get(), &MediaListWidget::mediaRowInserted, m_list.get(), [this](const QModelIndex &row) {
            // The name comes from the media's id: id 7 gives "m7". It stays the same when a row is
            // taken out and put back for the same media.
            const std::string name = "m" + std::to_string(row.data(MediaListWidget::MediaIdRole).toInt());
            ControlNode *root = m_registry->root();
            // A row that moves to another section is announced as inserted a second time under the
            // same id. Reusing the node found by name avoids adding a second child "m7" to the
            // root.
            MappableControlNode *node = root->findMappableNode(name);
            if (!node)
                node = root->addMappableChildNode(name, name, CFValue(0.0, 0.0, 1.0), false);
            // The mappable is used without a null check, so the list must have it ready by the
            // time it emits mediaRowInserted.
            m_list->mappableOfRow(row)->setControlNode(node);
        });
        // High enough to show the headers and a handful of media without scrolling. The pixel
        // probes and clicks need their rows inside the viewport; only the bulk test scrolls.
        m_list->setGeometry(60, 60, 320, 520);
        m_list->show();
        // Popups and the mapping to global coordinates need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
    }

    // Runs after failed tests as well, so it makes no assumption about how far the test came.
    void cleanup()
    {
        // A test that fails between opening and closing a menu leaves the popup behind, where the
        // next test would take it for its own.
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->hide();
        // The mapping manager is one instance for the whole run. Its learn mode and selection are
        // cleared while this test's nodes still exist; afterwards the selection could refer to
        // nodes that went with the registry.
        MappingManager::instance()->setEditionMode(0);
        MappingManager::instance()->selectNode(nullptr);
        // Users go before what they use: the list shows the model's visuals and its mappables hold
        // the registry's nodes, and the registry was given the table. A model already reset by the
        // test is no problem, as reset() on an empty pointer does nothing.
        m_list.reset();
        m_model.reset();
        m_registry.reset();
        m_table.reset();
    }

    void unboundListShowsTheHeadersOnly()
    {
        // Six titled sections and the end marker, whose text is empty.
        QCOMPARE(rowTexts(*m_list),
            QStringList({"[Testcards]", "[Syphon]", "[Images]", "[Movies]", "[Quartz Composer]", "[Live Input]",
                "[]"}));
        QCOMPARE(m_list->visibleCount(), 0);
        QCOMPARE(m_list->selectedMediaIndex(), -1);
        QCOMPARE(m_list->rowOfVisibleIndex(0), -1);
        // Header rows carry the id -1 and never become current.
        QCOMPARE(m_list->rowOfVisual(-1), 0);
        // Without any flag the row is neither enabled nor selectable, which is why the click on
        // the Images header below leaves the current index invalid.
        QCOMPARE(m_list->model()->flags(rowAt(2)), Qt::NoItemFlags);
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, m_list->visualRect(rowAt(2)).center());
        QVERIFY(!m_list->currentIndex().isValid());
        QCOMPARE(m_list->currentMediaCategory(), -1);
    }

    void mediaEndTheirSections_data()
    {
        // One letter for each media added: i for an image, m for a movie, anything else for a
        // card. The expected places are the same for all three orders, so filling one section must
        // not disturb the end of another.
        QTest::addColumn<QString>("order");
        QTest::newRow("image, movie, card") << QStringLiteral("imc");
        QTest::newRow("card, movie, image") << QStringLiteral("cmi");
        QTest::newRow("movie, image, card") << QStringLiteral("mic");
    }

    void mediaEndTheirSections()
    {
        QFETCH(QString, order);
        m_list->setMediaModel(m_model.get());
        // Each section already holds one of its kind, so "end" is tested.
        QVERIFY(import(m_red));
        QVERIFY(import(m_clip));
        // Attached after the binding and the first two imports, so that it counts the three
        // additions of the loop alone.
        QSignalSpy inserted(m_list.get(), &MediaListWidget::mediaRowInserted);
        KVVisual *image = nullptr, *movie = nullptr, *cardVisual = nullptr;
        for (const QChar kind : order) {
            if (kind == QLatin1Char('i')) {
                image = import(m_blue);
            } else if (kind == QLatin1Char('m')) {
                movie = import(writeClip(m_dir, QStringLiteral("second.mp4")));
            } else {
                // Nothing in the record names a section. The check further down shows that the
                // model files this one under the test cards.
                VisualRecord record;
                record.type = 1;
                record.url = QStringLiteral(":8x8.png");
                record.name = QStringLiteral("Extra card");
                cardVisual = m_model->addVisualFromRecord(record);
            }
        }
        QVERIFY(image && movie && cardVisual);
        QCOMPARE(inserted.count(), 3);
        QCOMPARE(cardVisual->category(), int(KVVisual::TestCard));

        // A snapshot, whereas followedBy() asks the list for the row each time. The two agree only
        // until the removal below.
        const QStringList texts = rowTexts(*m_list);
        // A media is the last of its section exactly when the next row is the following section's
        // header. A visual without a row gives -1 and so false.
        const auto followedBy = [&](const KVVisual *visual, const QString &header) {
            const int row = m_list->rowOfVisual(visual->id());
            return row >= 0 && row + 1 < texts.size() && texts.at(row + 1) == header;
        };
        QVERIFY2(followedBy(image, "[Movies]"), qPrintable(texts.join(" | ")));
        QVERIFY2(followedBy(movie, "[Quartz Composer]"), qPrintable(texts.join(" | ")));
        QVERIFY2(followedBy(cardVisual, "[Syphon]"), qPrintable(texts.join(" | ")));
        // Six cards, two images, two movies: ten media rows.
        QCOMPARE(m_list->visibleCount(), 10);
        // Visible indices count media rows only, section by section: cards 0 to 5, images 6 and 7,
        // movies 8 and 9. The empty Quartz section has no first index and gives -1.
        QCOMPARE(m_list->firstMediaIndexOfCategory(KVVisual::Image), 6);
        QCOMPARE(m_list->lastMediaIndexOfCategory(KVVisual::Image), 7);
        QCOMPARE(m_list->lastMediaIndexOfCategory(KVVisual::TestCard), 5);
        QCOMPARE(m_list->firstMediaIndexOfCategory(KVVisual::Quartz), -1);
        // The same movie seen both ways. Its row is 13: the Testcards header, six cards, the
        // Syphon and Images headers, two images, the Movies header and the first movie come before
        // it. Leaving out the four headers gives index 9.
        QCOMPARE(m_list->visibleIndexOfRow(m_list->rowOfVisual(movie->id())), 9);
        QCOMPARE(m_list->rowOfVisibleIndex(9), m_list->rowOfVisual(movie->id()));
        // The id -1 finds the first header, and a header has no visible index.
        QCOMPARE(m_list->visibleIndexOfRow(m_list->rowOfVisual(-1)), -1);
        QCOMPARE(m_list->categoryOfRow(itemOf(movie)), int(KVVisual::Movie));
        QCOMPARE(m_list->categoryOfRow(rowAt(0)), -1);

        // Removed from the model, the row goes after announcing itself.
        QSignalSpy removing(m_list.get(), &MediaListWidget::mediaRowAboutToBeRemoved);
        // Taken before the removal, after which the pointer is no longer used.
        const int imageId = image->id();
        m_model->removeVisual(image);
        QCOMPARE(removing.count(), 1);
        QCOMPARE(m_list->rowOfVisual(imageId), -1);
        QCOMPARE(m_list->visibleCount(), 9);
    }

    // A model that goes before its list takes its rows along unannounced
    // (their nodes go with the list's bindings); the headers stay.
    void modelGoingFirstLeavesTheHeaders()
    {
        m_list->setMediaModel(m_model.get());
        QVERIFY(import(m_red));
        QSignalSpy removing(m_list.get(), &MediaListWidget::mediaRowAboutToBeRemoved);
        // Destroyed while still bound, with no setMediaModel(nullptr) beforehand: the list has to
        // notice by itself.
        m_model.reset();
        QCOMPARE(removing.count(), 0);
        QCOMPARE(rowTexts(*m_list),
            QStringList({"[Testcards]", "[Syphon]", "[Images]", "[Movies]", "[Quartz Composer]", "[Live Input]",
                "[]"}));
        QCOMPARE(m_list->visibleCount(), 0);
        QVERIFY(!m_list->mediaModel());
        // Draws at once, so a row or delegate still reaching for the destroyed model would show up
        // here and not in some later test.
        m_list->repaint();
    }

    void offlineSuffixComesAndGoes()
    {
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        QVERIFY(image);
        QCOMPARE(textOf(itemOf(image)), QStringLiteral("red.png"));
        QVERIFY(itemOf(image).data(MediaListWidget::OnlineRole).toBool());

        // The status changes on the source alone. Text and role have to follow without the test
        // calling the list.
        image->source()->setOnlineStatus(false);
        QCOMPARE(textOf(itemOf(image)), QStringLiteral("red.png (OFFLINE)"));
        QVERIFY(!itemOf(image).data(MediaListWidget::OnlineRole).toBool());
        image->source()->setOnlineStatus(true);
        QCOMPARE(textOf(itemOf(image)), QStringLiteral("red.png"));

        // A visual whose file is missing has no source: offline until found.
        const QString later = m_dir.filePath(QStringLiteral("later.png"));
        VisualRecord record;
        record.type = 1;
        record.url = later;
        record.name = QStringLiteral("later.png");
        // The record is accepted although its file does not exist; the row is there from the
        // start, only marked.
        KVVisual *missing = m_model->addVisualFromRecord(record);
        QCOMPARE(textOf(itemOf(missing)), QStringLiteral("later.png (OFFLINE)"));
        // later.png must not exist before this point: the visual would not start out offline, and
        // QFile::copy() refuses to overwrite.
        QVERIFY(QFile::copy(m_red, later));
        m_model->loadVisualSource(missing);
        QCOMPARE(textOf(itemOf(missing)), QStringLiteral("later.png"));
    }

    void changedCategoryKeepsTheRowCurrent()
    {
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        QVERIFY(image);
        const int id = image->id();
        // Made current by a click, so the row is both current and selected before it moves.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, namePoint(itemOf(image)));
        QCOMPARE(m_list->currentIndex(), itemOf(image));
        QCOMPARE(m_list->currentMediaCategory(), int(KVVisual::Image));

        // The spies start after the click, so whatever they record comes from the replaced file.
        QSignalSpy removing(m_list.get(), &MediaListWidget::mediaRowAboutToBeRemoved);
        QSignalSpy inserted(m_list.get(), &MediaListWidget::mediaRowInserted);
        QSignalSpy shown(m_list.get(), &MediaListWidget::visualActivated);
        // The visual keeps its id but turns from an image into a movie. Its row leaves one section
        // and enters another, one removal and one insertion, and the current index and the
        // selection have to move along.
        m_model->replaceVisualFile(id, m_clip);
        QCOMPARE(image->category(), int(KVVisual::Movie));
        QCOMPARE(removing.count(), 1);
        QCOMPARE(inserted.count(), 1);
        const QModelIndex moved = itemOf(image);
        QVERIFY(moved.isValid());
        QCOMPARE(m_list->categoryOfRow(moved), int(KVVisual::Movie));
        // textOf() gives the bare header text, without the brackets of rowTexts(). The only movie
        // is followed by the next section's header.
        QCOMPARE(textOf(rowAt(moved.row() + 1)), QStringLiteral("Quartz Composer"));
        QCOMPARE(m_list->currentIndex(), moved);
        QVERIFY(isSelected(moved));
        QCOMPARE(m_list->currentMediaCategory(), int(KVVisual::Movie));
        // How often the activation comes during the move is left open. Only the last one has to
        // name the row's new place.
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last().at(0).value<QModelIndex>(), moved);
    }

    void positionsAreClamped_data()
    {
        // Five cards and one image give the indices 0 to 5. So -3 becomes 0, 2 stays, and both 6,
        // the count itself, and 100 become 5.
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expected");
        QTest::newRow("negative") << -3 << 0;
        QTest::newRow("inside") << 2 << 2;
        QTest::newRow("at the count") << 6 << 5;
        QTest::newRow("far past") << 100 << 5;
    }

    void positionsAreClamped()
    {
        QFETCH(int, position);
        QFETCH(int, expected);
        m_list->setMediaModel(m_model.get());
        QVERIFY(import(m_red));
        QCOMPARE(m_list->visibleCount(), 6);
        // Gives the list a current row, so that the checks below can tell that a position sent
        // from outside leaves it alone.
        m_list->activate(card()->id());
        const QModelIndex current = m_list->currentIndex();
        QVERIFY(current.isValid());
        // The calls below carry no mouse event of their own, so a Control key left over from an
        // earlier simulated click could still count and turn the assignment into one for all
        // surfaces.
        clearModifiers();
        const QModelIndex target = rowAt(m_list->rowOfVisibleIndex(expected));
        const int targetId = target.data(MediaListWidget::MediaIdRole).toInt();

        QSignalSpy shown(m_list.get(), &MediaListWidget::visualActivated);
        // Called by name, so a misspelt slot is no compile error; it would show as a count of 0.
        // Within one thread the call is direct, and the signals have been emitted when it returns.
        QMetaObject::invokeMethod(m_list.get(), "itemActivate", Q_ARG(int, position));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).value<QModelIndex>(), target);
        // Activating by position announces the media but does not make its row current.
        QCOMPARE(m_list->currentIndex(), current);

        QSignalSpy assigned(m_list.get(), &MediaListWidget::assignMediaToSelectedSurfaces);
        QMetaObject::invokeMethod(m_list.get(), "itemAssign", Q_ARG(int, position));
        QCOMPARE(assigned.count(), 1);
        QCOMPARE(assigned.at(0).at(0).toInt(), targetId);
        QCOMPARE(m_list->currentIndex(), current);
    }

    // Without media there is no last index to clamp to, so even position 0 must emit nothing.
    void positionsOfAnEmptyListDoNothing()
    {
        QSignalSpy shown(m_list.get(), &MediaListWidget::visualActivated);
        QSignalSpy assigned(m_list.get(), &MediaListWidget::assignMediaToSelectedSurfaces);
        QMetaObject::invokeMethod(m_list.get(), "itemActivate", Q_ARG(int, 0));
        QMetaObject::invokeMethod(m_list.get(), "itemAssign", Q_ARG(int, 0));
        QCOMPARE(shown.count(), 0);
        QCOMPARE(assigned.count(), 0);
    }

    void doubleClickAssigns_data()
    {
        // The last two columns are the expected numbers of signals. Control turns the one
        // assignment from the selected surfaces to all of them; a header gives none.
        QTest::addColumn<bool>("header");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("toSelected");
        QTest::addColumn<int>("toAll");
        QTest::newRow("plain") << false << int(Qt::NoModifier) << 1 << 0;
        QTest::newRow("with Control") << false << int(Qt::ControlModifier) << 0 << 1;
        QTest::newRow("on a header") << true << int(Qt::NoModifier) << 0 << 0;
    }

    void doubleClickAssigns()
    {
        QFETCH(bool, header);
        QFETCH(int, modifiers);
        QFETCH(int, toSelected);
        QFETCH(int, toAll);
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        QVERIFY(image);
        // The image is the only one in its section, so the row just above it is the Images header.
        const QModelIndex item = header ? rowAt(itemOf(image).row() - 1) : itemOf(image);
        QSignalSpy selected(m_list.get(), &MediaListWidget::assignMediaToSelectedSurfaces);
        QSignalSpy all(m_list.get(), &MediaListWidget::assignMediaToAllSurfaces);
        const QPoint at = namePoint(item);
        // Keeps the pointer off the button square, where a click with Control means something
        // else.
        pointAt(item, false);
        // A double click comes after a first click, as from a user. The count of 1 also shows that
        // the single click on the name assigns nothing by itself.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), at);
        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), at);
        QCOMPARE(selected.count(), toSelected);
        QCOMPARE(all.count(), toAll);
        // Only a signal that was emitted has an argument to compare; for the header both lists are
        // empty.
        for (const QSignalSpy *spy : {&selected, &all}) {
            if (!spy->isEmpty())
                QCOMPARE(spy->at(0).at(0).toInt(), image->id());
        }
    }

    void contextMenuEntries_data()
    {
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("inButtonSquare");
        QTest::addColumn<QStringList>("entries");
        // These three are expected for any media. The three entries about files are added for an
        // image or a movie that the model still knows.
        const QStringList three = {"Apply media to selected surfaces", "Apply media to all surfaces",
            "Select surfaces using this media"};
        const QStringList six = three + QStringList{"Replace file", "Remove file", "Reveal in Finder"};
        QTest::newRow("test card") << QStringLiteral("card") << false << three;
        QTest::newRow("image") << QStringLiteral("image") << false << six;
        QTest::newRow("movie") << QStringLiteral("movie") << false << six;
        // The model dropped the id while the row stayed: no file entries.
        QTest::newRow("id the model dropped") << QStringLiteral("dropped") << false << three;
        // The empty string stands for the separator that comes before the mapping entries.
        QTest::newRow("image, on the button") << QStringLiteral("image") << true << (six + QStringList{""});
    }

    void contextMenuEntries()
    {
        QFETCH(QString, media);
        QFETCH(bool, inButtonSquare);
        QFETCH(QStringList, entries);
        m_list->setMediaModel(m_model.get());
        // Every name other than "card" and "movie" imports the image, "dropped" included.
        KVVisual *visual = media == QLatin1String("card") ? card()
            : media == QLatin1String("movie")             ? import(m_clip)
                                                          : import(m_red);
        QVERIFY(visual);
        const QModelIndex item = itemOf(visual);
        if (media == QLatin1String("dropped")) {
            // With the model's signals blocked the list does not hear of the removal and keeps a
            // row whose id the model no longer knows. The index was taken before, and the visual
            // is not touched after this.
            const QSignalBlocker quiet(m_model.get());
            m_model->removeVisual(visual);
        }
        // The row has a node in every case, so a menu without mapping entries is due to the
        // pointer's place and not to a missing node.
        QVERIFY(!m_list->rowNodes(item).empty());

        QMenu *menu = rightPress(item, inButtonSquare);
        QVERIFY(menu);
        QStringList texts;
        for (const QAction *action : menu->actions())
            texts << (action->isSeparator() ? QString() : action->text());
        // The mapping entries depend on the devices present; the separator
        // before them does not.
        QCOMPARE(texts.mid(0, entries.size()), entries);
        // Away from the button the menu must end after the expected entries; on it, an unknown
        // number of mapping entries may follow.
        if (!inButtonSquare)
            QCOMPARE(texts.size(), entries.size());
        closeMenu(menu);
        // The press opened the menu only: the row did not become current.
        QVERIFY(!m_list->currentIndex().isValid());
    }

    void contextMenuEntriesEmitWithTheRowsId()
    {
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        QVERIFY(image);
        const QModelIndex item = itemOf(image);
        QSignalSpy selected(m_list.get(), &MediaListWidget::assignMediaToSelectedSurfaces);
        QSignalSpy all(m_list.get(), &MediaListWidget::assignMediaToAllSurfaces);
        QSignalSpy select(m_list.get(), &MediaListWidget::selectSurfacesFromVisualRequest);
        QSignalSpy replace(m_list.get(), &MediaListWidget::replaceVisualSourceRequest);
        QSignalSpy remove(m_list.get(), &MediaListWidget::removeVisualSourceRequest);
        // In the order of the menu's entries, so that spy i belongs to entry i in the loops below.
        const QList<QSignalSpy *> spies = {&selected, &all, &select, &replace, &remove};

        // Covers the five entries that have a signal here; "Reveal in Finder", the sixth, is left
        // out. The menu is opened anew for each. The remove entry only emits a request, so the
        // image is still there for the id check.
        for (int entry = 0; entry < 5; ++entry) {
            QMenu *menu = rightPress(item, false);
            QVERIFY(menu);
            menu->actions().at(entry)->trigger();
            closeMenu(menu);
            // The spies are not cleared, so the counts add up. After entry 3, for example, they
            // must be 1, 1, 0, 1, 0.
            for (int i = 0; i < spies.size(); ++i) {
                // Without a current row "Select surfaces using this media"
                // does nothing.
                const int expected = i != 2 && i <= entry ? 1 : 0;
                QVERIFY2(spies.at(i)->count() == expected,
                    qPrintable(QStringLiteral("entry %1, signal %2: %3").arg(entry).arg(i).arg(spies.at(i)->count())));
                if (expected)
                    QCOMPARE(spies.at(i)->at(0).at(0).toInt(), image->id());
            }
        }
        // The same entry again, now with a current row: this time it emits, once, with that row's
        // id.
        m_list->activate(image->id());
        QMenu *menu = rightPress(item, false);
        QVERIFY(menu);
        menu->actions().at(2)->trigger();
        closeMenu(menu);
        QCOMPARE(select.count(), 1);
        QCOMPARE(select.at(0).at(0).toInt(), image->id());
    }

    void rowHeights_data()
    {
        // The extra is added to the height the plain delegate gives; -1 marks the end marker,
        // whose height is fixed. The row numbers count on five cards: Syphon is at 6 and the end
        // marker at 11.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("extra");
        QTest::newRow("Testcards header") << 0 << 5;
        QTest::newRow("a test card") << 1 << 2;
        QTest::newRow("Syphon header") << 6 << 10;
        QTest::newRow("Live Input header") << 10 << 10;
        QTest::newRow("end marker") << 11 << -1;
    }

    void rowHeights()
    {
        QFETCH(int, row);
        QFETCH(int, extra);
        m_list->setMediaModel(m_model.get());
        QCOMPARE(m_list->model()->rowCount(), 12);
        // A separate delegate supplies the text's own height, so the expected values follow the
        // font in use instead of being tied to one.
        StyledItemDelegate plain;
        plain.setNumberColumnWidth(0);
        QStyleOptionViewItem option;
        option.initFrom(m_list.get());
        const QModelIndex index = m_list->model()->index(row, 0);
        const int base = plain.sizeHint(option, index).height();
        // With a base of 20, a test card would be 22 high and the Syphon header 30, while the end
        // marker is 5 with any font.
        const int expected = extra < 0 ? 5 : base + extra;
        QCOMPARE(m_list->visualRect(rowAt(row)).height(), expected);
    }

    // A row is as wide and as high as its text laid out as HTML, whether the
    // text is kept as it is or has markup, entities or whitespace that HTML
    // changes.
    void rowSizeIsTheTextsAsHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain name") << QStringLiteral("still1999");
        QTest::newRow("offline suffix") << QStringLiteral("gone.png (OFFLINE)");
        QTest::newRow("ligatures and wide letters") << QStringLiteral("ffi fl WWW iii");
        QTest::newRow("accents") << QStringLiteral("\u00C4\u00D6\u00DC \u00DF.mov");
        QTest::newRow("other script") << QStringLiteral("\u65E5\u672C\u8A9E.png");
        QTest::newRow("empty") << QString();
        QTest::newRow("markup") << QStringLiteral("<b>bold</b> name");
        QTest::newRow("entity") << QStringLiteral("fish &amp; chips");
        QTest::newRow("bare ampersand") << QStringLiteral("fish & chips");
        // HTML folds runs of ordinary white space, so this name is measured with a single space,
        // and the tab and the line break below count as a space too. The no-break space in the
        // last row is kept.
        QTest::newRow("two spaces") << QStringLiteral("two  spaces");
        QTest::newRow("leading and trailing spaces") << QStringLiteral(" padded ");
        QTest::newRow("tab") << QStringLiteral("tab\there");
        QTest::newRow("line break") << QStringLiteral("two\nlines");
        QTest::newRow("no-break space") << QStringLiteral("a\u00A0b");
    }

    void rowSizeIsTheTextsAsHtml()
    {
        QFETCH(QString, text);
        QListWidget list;
        list.addItem(text);
        StyledItemDelegate delegate;
        // A number column other than zero shows that its width is added to the text's.
        delegate.setNumberColumnWidth(33);
        QStyleOptionViewItem option;
        option.initFrom(&list);
        QTextDocument document;
        document.setHtml(text);
        // The sum is cut to whole pixels, not rounded: an ideal width of 57.6 gives 90 with the
        // column. The height gets one pixel more than the document's.
        const QSize expected(int(33 + document.idealWidth()), int(document.size().height() + 1));
        QCOMPARE(delegate.sizeHint(option, list.model()->index(0, 0)), expected);
    }

    // Five hundred media added at once: every one has its row, in the order
    // added, and clicks and activation still pick the right row.
    void bulkAddShowsEveryMedia()
    {
        m_list->setMediaModel(m_model.get());
        // Asked from the list, so the test does not depend on how many cards the model starts
        // with.
        const int cards = m_list->visibleCount();
        constexpr int Count = 500;
        std::vector<KVVisual *> added;
        for (int i = 0; i < Count; ++i) {
            VisualRecord record;
            record.type = 1;
            record.url = m_red;
            // All five hundred share one file; only the name and the id tell them apart.
            record.name = QStringLiteral("still%1.png").arg(i);
            added.push_back(m_model->addVisualFromRecord(record));
        }
        QCOMPARE(m_list->visibleCount(), cards + Count);
        // Each row must lie below the one before, which rules out doubled rows as well as a
        // changed order.
        int previousRow = -1;
        for (int i = 0; i < Count; ++i) {
            const int row = m_list->rowOfVisual(added[std::size_t(i)]->id());
            QVERIFY2(row > previousRow, qPrintable(QStringLiteral("media %1 at row %2").arg(i).arg(row)));
            QCOMPARE(textOf(rowAt(row)), QStringLiteral("still%1.png").arg(i));
            previousRow = row;
        }
        m_list->activate(added.back()->id());
        QCOMPARE(m_list->currentIndex(), itemOf(added.back()));
        // The last one added is also the last media of the whole list. With five cards its index
        // is 504.
        QCOMPARE(m_list->selectedMediaIndex(), cards + Count - 1);
        m_list->activate(added.front()->id());
        m_list->scrollTo(itemOf(added.front()));
        const QModelIndex second = itemOf(added[1]);
        // The scrolling may need a pending layout first, so the test waits until the row's name is
        // really in view. A click outside the viewport would hit nothing.
        QTRY_VERIFY(m_list->viewport()->rect().contains(namePoint(second)));
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, namePoint(second));
        QCOMPARE(m_list->currentIndex(), second);
        QCOMPARE(m_list->selectedMediaIndex(), cards + 1);
        saveArtifact(m_list->grab().toImage(), QStringLiteral("medialist-bulk.png"));
    }

    // The rims of a header painted alone in a 200 x 28 row: the closing rim
    // of the section above reaches one row further down on a double-density
    // screen; the first header has no rims, the end marker only the closing one.
    void headerRims_data()
    {
        // closingRows counts the rows from the top that carry the rim of the section above, and
        // opening tells whether the header has its own rim at the bottom. Row 7 is the Images
        // header as long as there are five cards.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<int>("closingRows");
        QTest::addColumn<bool>("opening");
        QTest::newRow("Images header") << 7 << 1 << 6 << true;
        QTest::newRow("Images header, ratio 2") << 7 << 2 << 7 << true;
        QTest::newRow("Testcards header") << 0 << 1 << 0 << false;
        QTest::newRow("end marker") << 11 << 1 << 6 << false;
    }

    void headerRims()
    {
        QFETCH(int, row);
        QFETCH(int, ratio);
        QFETCH(int, closingRows);
        QFETCH(bool, opening);
        m_list->setMediaModel(m_model.get());
        // The picture has ratio times as many pixels, but with the ratio set the painter still
        // works on 200 x 28 units.
        QImage image(200 * ratio, 28 * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            // The painter lives in a block of its own, so that drawing has ended before the
            // picture is saved and read.
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.initFrom(m_list.get());
            option.rect = QRect(0, 0, 200, 28);
            m_list->itemDelegate()->paint(&painter, option, m_list->model()->index(row, 0));
        }
        saveArtifact(image, QStringLiteral("medialist-rims-%1-%2.png").arg(row).arg(ratio));
        const QColor rim(84, 84, 84);
        const QColor band(31, 31, 31);
        // Probe clear of the title and of the rounded ends.
        const int x = 170 * ratio;
        const auto at = [&](int y) { return image.pixel(x, y * ratio); };
        for (int y = 0; y < closingRows; ++y)
            QVERIFY2(sameColour(at(y), rim), qPrintable(QString::number(y)));
        // The band must start right after the rim. For the first header closingRows is 0, the loop
        // above checks nothing, and the band starts at row 0.
        QVERIFY(sameColour(at(closingRows), band));
        // The opening rim fills rows 22 to 27, the last six of 28. Both of its ends are probed,
        // and row 21 just above has to be band again.
        QCOMPARE(sameColour(at(27), rim), opening);
        QCOMPARE(sameColour(at(22), rim), opening);
        QVERIFY(sameColour(at(21), band));
    }

    void assignButton_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("toSelected");
        QTest::addColumn<int>("toAll");
        QTest::newRow("plain") << int(Qt::NoModifier) << 1 << 0;
        QTest::newRow("with Control") << int(Qt::ControlModifier) << 0 << 1;
    }

    void assignButton()
    {
        QFETCH(int, modifiers);
        QFETCH(int, toSelected);
        QFETCH(int, toAll);
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        QVERIFY(image);
        const QModelIndex item = itemOf(image);
        const QRect rect = m_list->visualRect(item);
        // The button sits at the row's left end, 3 pixels in, 16 wide.
        const QRect button(rect.left() + 3, rect.top(), 16, rect.height());

        // Returns both counts, cyan first and grey second, from a newly drawn picture. The limits
        // are wide because icon edges are smoothed. The light row fill of 193 is neither: its blue
        // is not above 200 and its red is not below 150.
        const auto cyanPixels = [&]() {
            const QImage picture = viewportPicture();
            int cyan = 0, grey = 0;
            for (int y = button.top(); y <= button.bottom(); ++y) {
                for (int x = button.left(); x <= button.right(); ++x) {
                    const QRgb p = picture.pixel(x, y);
                    cyan += qBlue(p) > 200 && qRed(p) < 120 ? 1 : 0;
                    grey += qRed(p) < 150 && qAbs(qRed(p) - qBlue(p)) < 15 ? 1 : 0;
                }
            }
            return qMakePair(cyan, grey);
        };
        // Shown by no selected surface: the grey icon; by one: the cyan one.
        auto off = cyanPixels();
        QCOMPARE(off.first, 0);
        QVERIFY(off.second > 10);
        // Nothing tells the list about the change. The next picture is enough, as drawing the row
        // asks the counter again.
        m_assigned = 1;
        auto on = cyanPixels();
        QVERIFY(on.first > 10);
        m_assigned = 0;

        QSignalSpy selected(m_list.get(), &MediaListWidget::assignMediaToSelectedSurfaces);
        QSignalSpy all(m_list.get(), &MediaListWidget::assignMediaToAllSurfaces);
        QSignalSpy shown(m_list.get(), &MediaListWidget::visualActivated);
        // The pointer is kept away, so the press has to be recognised by the event's own position
        // on the button.
        pointAt(item, false);
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers),
            QPoint(button.center().x(), rect.center().y()));
        QCOMPARE(selected.count(), toSelected);
        QCOMPARE(all.count(), toAll);
        // The press on the button also does what a press on the row does: the row becomes current
        // and is shown once.
        QCOMPARE(m_list->currentIndex(), item);
        QCOMPARE(shown.count(), 1);
    }

    void controlClickOnTheButtonSquareAssignsToAll()
    {
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        QVERIFY(image);
        const QModelIndex item = itemOf(image);
        QSignalSpy all(m_list.get(), &MediaListWidget::assignMediaToAllSurfaces);
        QSignalSpy selected(m_list.get(), &MediaListWidget::assignMediaToSelectedSurfaces);
        // The reverse of the button test: the event lands on the name, and the pointer alone is in
        // the button square.
        pointAt(item, true);
        QTest::mousePress(m_list->viewport(), Qt::LeftButton, Qt::ControlModifier, namePoint(item));
        QTest::mouseRelease(m_list->viewport(), Qt::LeftButton, Qt::ControlModifier, namePoint(item));
        QCOMPARE(all.count(), 1);
        QCOMPARE(all.at(0).at(0).toInt(), image->id());
        QCOMPARE(selected.count(), 0);
    }

    void badge_data()
    {
        // One digit and two, because the capsule grows with the width of its number.
        QTest::addColumn<int>("users");
        QTest::newRow("seven") << 7;
        QTest::newRow("twelve") << 12;
    }

    void badge()
    {
        QFETCH(int, users);
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        KVVisual *other = import(m_blue);
        QVERIFY(image && other);
        for (int i = 0; i < users; ++i)
            image->start();
        // Emitted by the test itself once all users are in. badgePressBeforeItsFirstPaint() leaves
        // this out.
        Q_EMIT image->mediaRefCountChanged();
        const QModelIndex item = itemOf(image);
        QCOMPARE(item.data(MediaListWidget::UserCountRole).toInt(), users);
        // Another row is made current, so that the row with the badge has the plain fill around it
        // and a click on the badge can be seen not to move the current index.
        m_list->activate(other->id());
        const QModelIndex current = m_list->currentIndex();

        const QRect rect = m_list->visualRect(item);
        const int right = rect.right();
        const int middle = (rect.top() + rect.bottom()) / 2;
        const int textWidth = QFontMetrics(m_list->font()).horizontalAdvance(QString::number(users));
        // The capsule runs from here to right - 11, the text's width plus 16. With right at 319
        // and a text 8 wide, that is 285 to 308.
        const int left = right - textWidth - 26;
        const QImage picture = viewportPicture();
        saveArtifact(picture, QStringLiteral("medialist-badge-%1.png").arg(users));
        // The capsule ends 11 pixels before the row's edge and starts the
        // text's width further left.
        QVERIFY(sameColour(picture.pixel(right - 11, middle), Badge));
        // One pixel beyond each end must be row fill again, which pins the capsule's width
        // exactly.
        QVERIFY(sameColour(picture.pixel(right - 10, middle), RowFill));
        QVERIFY(sameColour(picture.pixel(left, middle), Badge));
        QVERIFY(sameColour(picture.pixel(left - 1, middle), RowFill));
        QVERIFY(sameColour(picture.pixel(right - 11, middle - 8), RowFill));
        // A row without users shows none.
        const QRect otherRect = m_list->visualRect(itemOf(other));
        // This row is the selected one, so the test only rules out the badge's colour and does not
        // expect RowFill.
        QVERIFY(!sameColour(picture.pixel(right - 15, otherRect.center().y()), Badge));
        // The line under the row.
        QVERIFY(sameColour(picture.pixel(right - 11, rect.bottom()), QColor(84, 84, 84)));

        QSignalSpy select(m_list.get(), &MediaListWidget::selectSurfacesFromVisualRequest);
        pointAt(item, false);
        // The sensitive area is larger than the drawing: a rectangle from left to the row's edge,
        // reaching from 8 above the middle to 7 below. The last two points are its corners,
        // outside the rounded capsule but still counted as the badge.
        for (const QPoint &at : {QPoint(right - 11, middle), QPoint(left, middle - 8), QPoint(right, middle + 7)}) {
            QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QCOMPARE(m_list->currentIndex(), current);
            QVERIFY(isSelected(current));
        }
        QCOMPARE(select.count(), 3);
        QCOMPARE(select.at(0).at(0).toInt(), image->id());
        // Just outside the capsule the press selects the row.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(left - 1, middle));
        // Still three: one pixel left of the area the click is an ordinary one on the row.
        QCOMPARE(select.count(), 3);
        QCOMPARE(m_list->currentIndex(), item);

        // Where a badge would be, a row without users is selected.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(right - 11, otherRect.center().y()));
        QCOMPARE(select.count(), 3);
        QCOMPARE(m_list->currentIndex(), itemOf(other));
        // Gives back each start() before the model goes.
        for (int i = 0; i < users; ++i)
            image->stop();
    }

    void badgePressBeforeItsFirstPaint_data()
    {
        QTest::addColumn<int>("users");
        QTest::newRow("one") << 1;
        QTest::newRow("twelve") << 12;
    }

    // Users arrive from outside (a control assigning the media) while a press
    // is already on its way: the press reaches the row before the list has
    // drawn its new badge, and lands on the badge all the same.
    void badgePressBeforeItsFirstPaint()
    {
        QFETCH(int, users);
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        KVVisual *other = import(m_blue);
        QVERIFY(image && other);
        m_list->activate(other->id());
        const QModelIndex current = m_list->currentIndex();
        const QModelIndex item = itemOf(image);
        // Keeps the pointer off the button square, so that only the badge can answer the press.
        pointAt(item, false);
        // Every row drawn, none with a badge yet.
        viewportPicture();

        // The count changes after the rows were drawn, and no drawing is asked for before the
        // click.
        for (int i = 0; i < users; ++i)
            image->start();
        QCOMPARE(item.data(MediaListWidget::UserCountRole).toInt(), users);
        const QRect rect = m_list->visualRect(item);
        const int middle = (rect.top() + rect.bottom()) / 2;
        QSignalSpy select(m_list.get(), &MediaListWidget::selectSurfacesFromVisualRequest);
        // The capsule's last column, which is the same for any number, so the test needs no text
        // width. To react here, the list must work from the present count and not from what it
        // last drew.
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(rect.right() - 11, middle));
        QCOMPARE(select.count(), 1);
        QCOMPARE(select.at(0).at(0).toInt(), image->id());
        QCOMPARE(m_list->currentIndex(), current);
        for (int i = 0; i < users; ++i)
            image->stop();
    }

    void learnClickOnTheButtonSquare()
    {
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        QVERIFY(image);
        const QModelIndex item = itemOf(image);
        // Turns on learning for the whole process; cleanup() turns it off again.
        MappingManager::instance()->setEditionMode(1);

        pointAt(item, true);
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, namePoint(item));
        QVERIFY(!m_list->rowNodes(item).empty());
        // With the pointer in the square, the click selects the nodes of this row and no others.
        QCOMPARE(MappingManager::instance()->selectedNodes(), m_list->rowNodes(item));
        // The list's own press handling runs too.
        QCOMPARE(m_list->currentIndex(), item);

        // The same click with the pointer off the square empties the selection instead of keeping
        // the row's nodes.
        pointAt(item, false);
        QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, namePoint(item));
        QVERIFY(MappingManager::instance()->selectedNodes().empty());
    }

    void screenshot()
    {
        m_list->setMediaModel(m_model.get());
        KVVisual *image = import(m_red);
        QVERIFY(import(m_clip));
        QVERIFY(image);
        VisualRecord record;
        record.type = 1;
        // No such file is ever made, so this row shows the offline suffix in the picture.
        record.url = m_dir.filePath(QStringLiteral("gone.png"));
        record.name = QStringLiteral("gone.png");
        m_model->addVisualFromRecord(record);
        // Three users give the first card a badge.
        for (int i = 0; i < 3; ++i)
            card()->start();
        Q_EMIT card()->mediaRefCountChanged();
        m_list->activate(image->id());
        m_list->repaint();
        // Lets pending events through first, so the picture of the whole screen shows the finished
        // window.
        QApplication::processEvents();
        saveArtifact(m_list->grab().toImage(), QStringLiteral("medialist.png"));
        saveArtifact(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), QStringLiteral("medialist-screen.png"));
        // The one check on the layout: the image's row must fit into the window without scrolling.
        QVERIFY(m_list->visualRect(itemOf(image)).bottom() < m_list->viewport()->height());
        for (int i = 0; i < 3; ++i)
            card()->stop();
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it, on the next line.
KORVALITE_TEST_MAIN(TestMediaList)
#include "tst_medialist.moc"
