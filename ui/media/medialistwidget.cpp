/*
 * Shows the media of a MediaModel as rows grouped under section headers and turns clicks, menu
 * entries and position calls into signals that ask others to activate, assign, replace or remove
 * media. The section model sits between the source model and the view, so rows include headers,
 * while positions count media rows and ids name the media itself; much of the code converts among
 * these three. Current-row changes meet in onCurrentChanged, which announces the activated media
 * and keeps the selection in step. Presses pass through the mapping handler, which may consume
 * them before the view and its delegate act. Menu entries carry their media id in
 * m_triggeredVisualId, which is -1 while no entry is running.
 */
#include "ui/media/medialistwidget.h"

#include "control/mapping/mappingmanager.h"
#include "core/log.h"
#include "inputs/syphonsourceservice.h"
#include "media/library/mediamodel.h"
#include "media/library/visual.h"
#include "outputs/conversions.h"
#include "ui/control/qwidgetmappingmenu.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/media/mediadelegate.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAction>

#include <cmath>

namespace {

// Qt by default reports the Command key as ControlModifier on macOS, so there that is the key
// meaning "all surfaces".
bool controlHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & Qt::ControlModifier;
}

// Rounds to the nearest pixel, where a plain cast would cut towards zero: 10.6 becomes 11, not 10.
QPoint rounded(const QPointF &point)
{
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

} // namespace

MediaListWidget::MediaListWidget(QWidget *parent)
    : QMappableRowListView(parent)
{
    m_delegate = new MediaDelegate(this);
    // The view does not take ownership of a delegate; the parent given at construction deletes it.
    setItemDelegate(m_delegate);
    connect(m_delegate, &MediaDelegate::selectSurfaceUsingVisual, this,
        qOverload<QModelIndex>(&MediaListWidget::onSelectSurfaceFromVisualRequest));
    m_delegate->setNumberColumnWidth(0);
    // The first icon is the one for a row whose media is assigned, as told by isMediaAssigned;
    // side 1 puts the button at the left.
    m_delegate->addButton(QIcon(QStringLiteral(":assign_media_press.png")), QIcon(QStringLiteral(":assign_media.png")),
        tr("Assign media to selected surfaces"), 1, this, &MediaListWidget::onAssignMediaDependingOnCtrlState,
        &MediaListWidget::isMediaAssigned);

    setSelectionMode(QAbstractItemView::SingleSelection);

    // The list keeps its section model, and with it its selection model, from
    // here on: the media controller holds on to the selection.
    m_sections = new MediaSectionModel(SyphonSourceService::isAvailable(), this);
    // setModel gives the view a new selection model, so the currentChanged connection must follow
    // it; made earlier, it would listen to an object no longer in use.
    setModel(m_sections);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &MediaListWidget::onCurrentChanged);
    connect(this, &QAbstractItemView::doubleClicked, this, &MediaListWidget::rowDoubleClicked);

    // A media that moves to another section is announced gone and back; while
    // it was current, it is current again in its new place.
    connect(m_sections, &MediaSectionModel::rowAboutToChangeSection, this, [this](int id) {
        // Clearing the current row before it goes keeps the selection model from moving on to a
        // neighbour, which onCurrentChanged would announce as activated. The id is stored first
        // because clearing already emits signals.
        if (currentIndex().isValid() && currentIndex().data(MediaIdRole).toInt() == id) {
            m_movingCurrentId = id;
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        }
    });
    connect(m_sections, &MediaSectionModel::rowChangedSection, this, [this](int) {
        // The stored id is taken and reset before activate runs, since activate emits signals. It
        // is -1 when the moved media was not the current one, and then the current row stays as it
        // is.
        const int id = m_movingCurrentId;
        m_movingCurrentId = -1;
        if (id != -1)
            activate(id);
    });
    // A reset (the first binding among them) announces every row again; a
    // model that is going has nothing left to announce.
    connect(m_sections, &QAbstractItemModel::modelAboutToBeReset, this,
        [this] { announceMediaRows(&MediaListWidget::mediaRowAboutToBeRemoved); });
    connect(m_sections, &QAbstractItemModel::modelReset, this,
        [this] { announceMediaRows(&MediaListWidget::mediaRowInserted); });
}

// Emits the given signal for each media row, skipping headers, so the announcements before and
// after a reset share one walk and cover rows in the same order.
void MediaListWidget::announceMediaRows(void (MediaListWidget::*signal)(const QModelIndex &))
{
    // Null before the first binding and once the source model is being destroyed; in both cases
    // nothing is announced.
    if (!m_model)
        return;
    for (int row = 0; row < m_sections->rowCount(); ++row) {
        if (!m_sections->isHeaderRow(row))
            Q_EMIT(this->*signal)(m_sections->index(row, 0));
    }
}

MediaListWidget::~MediaListWidget() = default;

// --- The model ---------------------------------------------------------------------

void MediaListWidget::setMediaModel(MediaModel *model)
{
    // A second model is ignored while one is bound. After the bound model is destroyed the pointer
    // is null again and another can be set.
    if (m_model || !model)
        return;
    // Must be set before the sections get their source: the reset this causes is announced only if
    // m_model is not null.
    m_model = model;
    // Told before the sections let go of it.
    connect(model, &QObject::destroyed, this, [this] { m_model = nullptr; });
    m_sections->setSourceModel(model);
}

bool MediaListWidget::isMediaRow(const QModelIndex &row) const
{
    // Rejects the invalid index of a click below the last row, and an index of another model,
    // whose row number would mean nothing to the sections.
    return row.isValid() && row.model() == m_sections && !m_sections->isHeaderRow(row.row());
}

void MediaListWidget::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // The base class goes first, so that listeners meet a row the view already knows; removal
    // below uses the opposite order.
    QMappableRowListView::rowsInserted(parent, start, end);
    if (parent.isValid())
        return;
    // Both ends are included: for rows 2 to 4 with a header at 2, rows 3 and 4 are announced.
    for (int row = start; row <= end; ++row) {
        if (!m_sections->isHeaderRow(row))
            Q_EMIT mediaRowInserted(m_sections->index(row, 0));
    }
}

void MediaListWidget::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // Announced while the rows and their nodes are still there.
    if (!parent.isValid()) {
        for (int row = start; row <= end; ++row) {
            if (!m_sections->isHeaderRow(row))
                Q_EMIT mediaRowAboutToBeRemoved(m_sections->index(row, 0));
        }
    }
    QMappableRowListView::rowsAboutToBeRemoved(parent, start, end);
}

// --- Positions ---------------------------------------------------------------------

int MediaListWidget::visibleCount() const
{
    // Positions leave headers out: for the rows header, media, media, header, media the count is 3
    // and position 2 is row 4.
    return m_sections->mediaCount();
}

int MediaListWidget::rowOfVisibleIndex(int position) const
{
    return m_sections->rowOfMediaPosition(position);
}

int MediaListWidget::visibleIndexOfRow(int row) const
{
    return m_sections->mediaPositionOfRow(row);
}

int MediaListWidget::categoryOfRow(const QModelIndex &row) const
{
    // Headers carry a category too, which the delegate paints from, but here they answer -1 like
    // an invalid index.
    if (!isMediaRow(row))
        return -1;
    return row.data(CategoryRole).toInt();
}

int MediaListWidget::rowOfVisual(int visualId) const
{
    const int rows = m_sections->rowCount();
    for (int r = 0; r < rows; ++r) {
        if (m_sections->idOfRow(r) == visualId)
            return r;
    }
    return -1;
}

int MediaListWidget::selectedMediaIndex() const
{
    const QModelIndexList selected = selectedIndexes();
    // The selection can be empty, for instance while the current media moves between sections; -1
    // then means no position.
    if (selected.size() != 1)
        return -1;
    return visibleIndexOfRow(selected.first().row());
}

// Together with lastMediaIndexOfCategory this gives the range of a category: for media of
// categories 0, 0, 2, 2, 2, category 2 yields 2 and 4, and category 1 yields -1 from both.
int MediaListWidget::firstMediaIndexOfCategory(int category) const
{
    const int count = m_sections->mediaCount();
    for (int position = 0; position < count; ++position) {
        const QModelIndex row = m_sections->index(m_sections->rowOfMediaPosition(position), 0);
        if (row.data(CategoryRole).toInt() == category)
            return position;
    }
    return -1;
}

int MediaListWidget::lastMediaIndexOfCategory(int category) const
{
    for (int position = m_sections->mediaCount() - 1; position >= 0; --position) {
        const QModelIndex row = m_sections->index(m_sections->rowOfMediaPosition(position), 0);
        if (row.data(CategoryRole).toInt() == category)
            return position;
    }
    return -1;
}

// --- Activation and assignment -----------------------------------------------------

void MediaListWidget::activate(int visualId)
{
    // Media positions follow the rows: the first media row holding the id.
    const int rows = m_sections->rowCount();
    // An unknown id leaves the current row alone. If the row found is already current, Qt emits no
    // change, so visualActivated is not repeated.
    for (int r = 0; r < rows; ++r) {
        if (!m_sections->isHeaderRow(r) && m_sections->idOfRow(r) == visualId) {
            setCurrentIndex(m_sections->index(r, 0));
            return;
        }
    }
}

void MediaListWidget::onCurrentChanged(const QModelIndex &current, const QModelIndex &)
{
    if (current.isValid()) {
        // Stored before the signals, so that a listener reading it sees the new row's category.
        currentCategory = current.data(CategoryRole).toInt();
        Q_EMIT visualActivated(current);
        // Reads currentIndex() afresh rather than using the argument, because a listener of
        // visualActivated may have moved the current row meanwhile.
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
    }
    // Sent for an invalid index as well, which is how listeners learn that no row is current;
    // visualActivated is not sent then.
    Q_EMIT currentMediaRowChanged(current);
}

void MediaListWidget::rowDoubleClicked(const QModelIndex &row)
{
    if (!row.isValid())
        return;
    const int id = row.data(MediaIdRole).toInt();
    // The signal carries no mouse event, so the key state is asked of the application. itemAssign
    // also ends here, so a held key widens its assignment too.
    if (controlHeld(QGuiApplication::keyboardModifiers()))
        Q_EMIT assignMediaToAllSurfaces(id);
    else
        Q_EMIT assignMediaToSelectedSurfaces(id);
}

// The argument is used as a position, not as a media id, and is clamped: with 5 media, 9 gives
// position 4 and -3 gives 0. The activation is announced without changing the list's current row.
void MediaListWidget::itemActivate(int mediaId)
{
    qLogMsg() << "void MediaListWidget::itemActivate(int)" << mediaId;
    const int total = visibleCount();
    // Without media the upper bound would be -1, below the lower one, and there would be no row to
    // announce.
    if (total == 0)
        return;
    Q_EMIT visualActivated(m_sections->index(rowOfVisibleIndex(qBound(0, mediaId, total - 1)), 0));
}

void MediaListWidget::itemAssign(int mediaId)
{
    qLogMsg() << "void MediaListWidget::itemAssign(int)" << mediaId;
    const int total = visibleCount();
    if (total == 0)
        return;
    rowDoubleClicked(m_sections->index(rowOfVisibleIndex(qBound(0, mediaId, total - 1)), 0));
}

void MediaListWidget::onAssignMediaDependingOnCtrlState(QModelIndex index)
{
    if (!index.isValid() || index.data(HeaderRole).toBool())
        return;
    const int id = index.data(MediaIdRole).toInt();
    // The row becomes current first, so visualActivated reaches listeners before the request to
    // assign.
    activate(id);
    if (controlHeld(QGuiApplication::keyboardModifiers()))
        Q_EMIT assignMediaToAllSurfaces(id);
    else
        Q_EMIT assignMediaToSelectedSurfaces(id);
}

bool MediaListWidget::isMediaAssigned(QModelIndex index)
{
    const int id = index.data(MediaIdRole).toInt();
    // A counter that has been set replaces the main window as the source; with neither, the media
    // counts as not assigned.
    if (m_surfaceUseCounter)
        return m_surfaceUseCounter(id) != 0;
    MainWindow *window = MainWindow::s_instance;
    return window && window->selectedSurfacesUsingVisualCount(id) != 0;
}

// --- The menu ----------------------------------------------------------------------

void MediaListWidget::addMenuEntry(const QString &text, int visualId, void (MediaListWidget::*slot)())
{
    QWidgetMappingMenu *menu = QWidgetMappingMenu::sharedMenu();
    QAction *action = menu->addAction(text);
    action->setData(visualId);
    // With the list as context, the connection ends when the list is destroyed, even if the shared
    // menu still holds the entry.
    connect(action, &QAction::triggered, this, [this, action, slot]() {
        // The slots take no argument and read the id from this member, which is valid only during
        // the call; resetting it to -1 makes them do nothing when called otherwise.
        m_triggeredVisualId = action->data().toInt();
        (this->*slot)();
        m_triggeredVisualId = -1;
    });
}

void MediaListWidget::showContextMenu(const QModelIndex &row, bool withMapping, const QPoint &globalPos)
{
    if (!isMediaRow(row))
        return;
    QWidgetMappingMenu *menu = QWidgetMappingMenu::sharedMenu();
    // The menu is shared, so entries left from its previous use have to go first.
    menu->clear();
    const int id = row.data(MediaIdRole).toInt();
    // A row whose visual the model no longer knows keeps the entries that
    // only carry its id.
    const KVVisual *visual = m_model ? m_model->visualById(id, false) : nullptr;

    addMenuEntry(QStringLiteral("Apply media to selected surfaces"), id,
        &MediaListWidget::onAssignVisualToSelectedSurfacesRequest);
    addMenuEntry(QStringLiteral("Apply media to all surfaces"), id,
        &MediaListWidget::onAssignVisualToAllSurfacesRequest);
    addMenuEntry(QStringLiteral("Select surfaces using this media"), id,
        qOverload<>(&MediaListWidget::onSelectSurfaceFromVisualRequest));
    if (visual && visual->isFileBased()) {
        addMenuEntry(QStringLiteral("Replace file"), id, &MediaListWidget::onReplaceVisualSourceRequest);
        addMenuEntry(QStringLiteral("Remove file"), id, &MediaListWidget::onRemoveVisualSourceRequest);
        addMenuEntry(QStringLiteral("Reveal in Finder"), id, &MediaListWidget::revealInFinder);
    }
    if (withMapping) {
        menu->addSeparator();
        menu->buildForNodes(rowNodes(row));
    }
    // popup returns at once and the entries run later. That is why they hold an id and not the
    // visual pointer used above.
    menu->popup(globalPos);
}

void MediaListWidget::onSelectSurfaceFromVisualRequest()
{
    // The id is that of the row the menu was opened on; the current row is only required to exist
    // and may be another one.
    if (m_triggeredVisualId == -1 || !currentIndex().isValid())
        return;
    Q_EMIT selectSurfacesFromVisualRequest(m_triggeredVisualId);
}

// Serves the press on a row's user badge, which names its row itself and needs no triggered id.
void MediaListWidget::onSelectSurfaceFromVisualRequest(QModelIndex index)
{
    Q_EMIT selectSurfacesFromVisualRequest(index.data(MediaIdRole).toInt());
}

void MediaListWidget::onAssignVisualToSelectedSurfacesRequest()
{
    if (m_triggeredVisualId != -1)
        Q_EMIT assignMediaToSelectedSurfaces(m_triggeredVisualId);
}

void MediaListWidget::onAssignVisualToAllSurfacesRequest()
{
    if (m_triggeredVisualId != -1)
        Q_EMIT assignMediaToAllSurfaces(m_triggeredVisualId);
}

void MediaListWidget::onReplaceVisualSourceRequest()
{
    if (m_triggeredVisualId != -1)
        Q_EMIT replaceVisualSourceRequest(m_triggeredVisualId);
}

void MediaListWidget::onRemoveVisualSourceRequest()
{
    if (m_triggeredVisualId != -1)
        Q_EMIT removeVisualSourceRequest(m_triggeredVisualId);
}

void MediaListWidget::revealInFinder()
{
    if (m_triggeredVisualId == -1 || !m_model)
        return;
    // Looked up again by id, since the visual may have gone while the menu was open.
    const KVVisual *visual = m_model->visualById(m_triggeredVisualId, false);
    if (!visual)
        return;
    qLogMsg().nospace() << "Reveal in finder: " << visual->url();
    ::revealInFinder(visual->url());
}

// --- Mouse and painting ------------------------------------------------------------

bool MediaListWidget::cursorInButtonSquare(const QModelIndex &row) const
{
    // An invalid index has an empty rectangle at 0, 0, which would put a square near the list's
    // top left corner.
    if (!row.isValid())
        return false;
    const QRect rect = visualRect(row);
    // Both corners are included, making 16 by 16 pixels: a row at 0, 40 gives x from 10 to 25 and
    // y from 46 to 61.
    const QRect square(QPoint(rect.x() + 10, rect.y() + 6), QPoint(rect.x() + 25, rect.y() + 21));
    return square.contains(mapFromGlobal(QCursor::pos()));
}

QRect MediaListWidget::mappingOverlayRect(const QModelIndex &index) const
{
    // The overlay covers the assign button.
    const QRect rect = visualRect(index);
    return QRect(QPoint(rect.x() + 3, rect.y() + 3), QPoint(rect.x() + 18, rect.y() + 18));
}

bool MediaListWidget::handleMappingMouseEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress;
    const bool doubleClick = type == QEvent::MouseButtonDblClick;
    if (!press && !doubleClick)
        return QMappableRowListView::handleMappingMouseEvent(event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QModelIndex under = indexAt(rounded(mouse->localPos()));
    const bool media = isMediaRow(under);
    // Asked before the row is known to be a media row, so rowNodes has to answer for headers and
    // invalid indexes too.
    const NodeList &nodes = rowNodes(under);

    // While learning, every press ends here, so neither the context menu nor the assignment below
    // is reached. A left press on the button square of a row with nodes selects them; elsewhere it
    // passes a null node. Double clicks go on.
    if (mappingEditionMode() != 0 && press) {
        if (mouse->button() == Qt::LeftButton) {
            if (media && !nodes.empty() && cursorInButtonSquare(under))
                MappingManager::instance()->selectNodes(nodes);
            else
                MappingManager::instance()->selectNode(nullptr);
        }
        return true;
    }

    if (media) {
        if (mouse->button() == Qt::RightButton) {
            if (!nodes.empty())
                showContextMenu(under, cursorInButtonSquare(under), rounded(mouse->screenPos()));
            // A right click on a media row is consumed even when the row has no nodes and no menu
            // opens.
            return true;
        }
        // Emits straight away without calling activate, so unlike
        // onAssignMediaDependingOnCtrlState this path does not make the row current.
        if (controlHeld(mouse->modifiers()) && cursorInButtonSquare(under)) {
            Q_EMIT assignMediaToAllSurfaces(under.data(MediaIdRole).toInt());
            return true;
        }
    }
    return QMappableRowListView::handleMappingMouseEvent(event);
}

bool MediaListWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The base filter runs in every case, so its work is done even where its answer is replaced
    // below.
    const bool handled = QMappableRowListView::eventFilter(watched, event);
    // While learning, the list's own press handling (current row, the row's
    // buttons) runs as well.
    if (mappingEditionMode() != 0 && event->type() == QEvent::MouseButtonPress)
        return false;
    return handled;
}

void MediaListWidget::mouseMoveEvent(QMouseEvent *)
{
    // No drags and no selection by dragging.
}

void MediaListWidget::leaveEvent(QEvent *event)
{
    // The held state of a trigger button lives in the delegate, not in the view, so the view has
    // to ask for its reset when the pointer leaves.
    m_delegate->resetTriggerButtons();
    QMappableRowListView::leaveEvent(event);
}
