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

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>

#include <cmath>

namespace {

// The sections in list order; -1 is the end marker that closes the last one.
const int SectionOrder[] = {KVVisual::TestCard, KVVisual::Syphon, KVVisual::Image, KVVisual::Movie,
    KVVisual::Quartz, KVVisual::LiveInput, -1};

bool controlHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & Qt::ControlModifier;
}

bool isHeader(const QListWidgetItem *item)
{
    return item && item->data(MediaListWidget::HeaderRole).toBool();
}

QString rowText(const KVVisual *visual)
{
    return visual->isOnline() ? visual->name() : visual->name() + QStringLiteral(" (OFFLINE)");
}

QPoint rounded(const QPointF &point)
{
    return QPoint(int(std::lround(point.x())), int(std::lround(point.y())));
}

} // namespace

MediaListWidget::MediaListWidget(QWidget *parent)
    : QMappableListWidget(parent)
{
    m_delegate = new MediaDelegate(this);
    setItemDelegate(m_delegate);
    connect(m_delegate, &MediaDelegate::selectSurfaceUsingVisual, this,
        qOverload<QModelIndex>(&MediaListWidget::onSelectSurfaceFromVisualRequest));
    m_delegate->setNumberColumnWidth(0);
    m_delegate->addButton(QIcon(QStringLiteral(":assign_media_press.png")), QIcon(QStringLiteral(":assign_media.png")),
        tr("Assign media to selected surfaces"), 1, this, &MediaListWidget::onAssignMediaDependingOnCtrlState,
        &MediaListWidget::isMediaAssigned);

    setSelectionMode(QAbstractItemView::SingleSelection);

    m_testcardsHeader = createHeader(tr("Testcards"), KVVisual::TestCard);
    m_syphonHeader = createHeader(tr("Syphon"), KVVisual::Syphon);
    m_imagesHeader = createHeader(tr("Images"), KVVisual::Image);
    m_moviesHeader = createHeader(tr("Movies"), KVVisual::Movie);
    m_quartzHeader = createHeader(tr("Quartz Composer"), KVVisual::Quartz);
    m_liveInputHeader = createHeader(tr("Live Input"), KVVisual::LiveInput);
    m_endMarker = createHeader(QString(), -1);

    QListWidget::addItem(m_testcardsHeader);
    if (SyphonSourceService::isAvailable())
        QListWidget::addItem(m_syphonHeader);
    QListWidget::addItem(m_imagesHeader);
    QListWidget::addItem(m_moviesHeader);
    QListWidget::addItem(m_quartzHeader);
    QListWidget::addItem(m_liveInputHeader);
    QListWidget::addItem(m_endMarker);

    connect(this, &QListWidget::currentItemChanged, this, &MediaListWidget::currentItemChange);
    connect(this, &QListWidget::itemDoubleClicked, this, &MediaListWidget::itemDoubleClicked);
}

MediaListWidget::~MediaListWidget()
{
    // Without Syphon its header never joined the list, which deletes only its
    // own rows.
    if (!m_syphonHeader->listWidget())
        delete m_syphonHeader;
}

QListWidgetItem *MediaListWidget::createHeader(const QString &title, int category)
{
    auto *header = new QListWidgetItem(title);
    header->setData(CategoryRole, category);
    header->setData(HeaderRole, true);
    header->setData(MediaIdRole, -1);
    header->setFlags(Qt::NoItemFlags);
    return header;
}

// --- The model ---------------------------------------------------------------------

void MediaListWidget::setMediaModel(MediaModel *model)
{
    if (m_model || !model)
        return;
    m_model = model;
    connect(model, &MediaModel::mediaAdded, this, &MediaListWidget::addItem);
    connect(model, &MediaModel::mediaChanged, this, &MediaListWidget::updateItem);
    connect(model, &MediaModel::mediaRefCountChanged, this, &MediaListWidget::updateItem);
    connect(model, &MediaModel::mediaAboutToBeRemoved, this, &MediaListWidget::removeItem);
    for (int i = 0; i < model->rowCount() && i < model->visuals().size(); ++i)
        addItem(model->visuals().at(i));
}

int MediaListWidget::insertionRow(int category) const
{
    const QListWidgetItem *const headers[] = {m_testcardsHeader, m_syphonHeader, m_imagesHeader, m_moviesHeader,
        m_quartzHeader, m_liveInputHeader, m_endMarker};
    bool following = false;
    for (int i = 0; i < 7; ++i) {
        if (following) {
            const int at = row(headers[i]);
            if (at >= 0)
                return at;
        } else if (SectionOrder[i] == category) {
            following = true;
        }
    }
    return row(m_endMarker);
}

QListWidgetItem *MediaListWidget::addItem(KVVisual *visual)
{
    if (!visual)
        return nullptr;
    auto *item = new QMappableListWidgetItem(rowText(visual));
    item->setData(MediaIdRole, visual->id());
    item->setData(CategoryRole, visual->category());
    item->setData(OnlineRole, visual->isOnline());
    item->setData(UserCountRole, visual->userCount());
    insertItem(insertionRow(visual->category()), item);
    Q_EMIT itemInserted(item);
    return item;
}

int MediaListWidget::mediaRowOfVisual(int visualId) const
{
    for (int r = 0; r < count(); ++r) {
        const QListWidgetItem *it = item(r);
        if (!isHeader(it) && it->data(MediaIdRole).toInt() == visualId)
            return r;
    }
    return -1;
}

void MediaListWidget::removeItem(KVVisual *visual)
{
    if (!visual)
        return;
    const int r = mediaRowOfVisual(visual->id());
    if (r < 0)
        return;
    auto *mappable = dynamic_cast<QMappableListWidgetItem *>(item(r));
    if (mappable)
        Q_EMIT itemAboutToBeRemoved(mappable);
    delete takeItem(r);
}

void MediaListWidget::updateItem(KVVisual *visual)
{
    if (!visual)
        return;
    const int r = mediaRowOfVisual(visual->id());
    if (r < 0)
        return;
    QListWidgetItem *it = item(r);
    if (it->data(CategoryRole).toInt() == visual->category()) {
        it->setData(UserCountRole, visual->userCount());
        it->setData(OnlineRole, visual->isOnline());
        it->setText(rowText(visual));
        return;
    }
    // A new category (its file was replaced by another kind): the row moves
    // to its new section and stays current there.
    const int currentId = currentItem() ? currentItem()->data(MediaIdRole).toInt() : -1;
    setCurrentItem(nullptr, QItemSelectionModel::Clear);
    removeItem(visual);
    addItem(visual);
    if (currentId != -1)
        activate(currentId);
}

// --- Positions ---------------------------------------------------------------------

MappableWidget *MediaListWidget::mappableOfRow(const QModelIndex &row)
{
    return row.isValid() ? dynamic_cast<QMappableListWidgetItem *>(itemFromIndex(row)) : nullptr;
}

int MediaListWidget::visibleCount() const
{
    int n = 0;
    for (int r = 0; r < count(); ++r)
        n += isHeader(item(r)) ? 0 : 1;
    return n;
}

int MediaListWidget::rowOfVisibleIndex(int position) const
{
    if (position < 0)
        return -1;
    int n = 0;
    for (int r = 0; r < count(); ++r) {
        if (isHeader(item(r)))
            continue;
        if (n == position)
            return r;
        ++n;
    }
    return -1;
}

int MediaListWidget::visibleIndexOfRow(int row) const
{
    if (row < 0 || row >= count() || isHeader(item(row)))
        return -1;
    int n = 0;
    for (int r = 0; r < row; ++r)
        n += isHeader(item(r)) ? 0 : 1;
    return n;
}

int MediaListWidget::categoryOfItem(QListWidgetItem *item) const
{
    if (!item || isHeader(item))
        return -1;
    return item->data(CategoryRole).toInt();
}

int MediaListWidget::rowOfVisual(int visualId) const
{
    for (int r = 0; r < count(); ++r) {
        if (item(r)->data(MediaIdRole).toInt() == visualId)
            return r;
    }
    return -1;
}

int MediaListWidget::selectedMediaIndex() const
{
    const QModelIndexList selected = selectedIndexes();
    if (selected.size() != 1)
        return -1;
    return visibleIndexOfRow(selected.first().row());
}

int MediaListWidget::firstMediaIndexOfCategory(int category) const
{
    int n = 0;
    for (int r = 0; r < count(); ++r) {
        const QListWidgetItem *it = item(r);
        if (isHeader(it))
            continue;
        if (it->data(CategoryRole).toInt() == category)
            return n;
        ++n;
    }
    return -1;
}

int MediaListWidget::lastMediaIndexOfCategory(int category) const
{
    int n = 0;
    int last = -1;
    for (int r = 0; r < count(); ++r) {
        const QListWidgetItem *it = item(r);
        if (isHeader(it))
            continue;
        if (it->data(CategoryRole).toInt() == category)
            last = n;
        ++n;
    }
    return last;
}

// --- Activation and assignment -----------------------------------------------------

void MediaListWidget::activate(int visualId)
{
    // Media positions follow the rows: the first media row holding the id.
    for (int r = 0; r < count(); ++r) {
        QListWidgetItem *it = item(r);
        if (!isHeader(it) && it->data(MediaIdRole).toInt() == visualId) {
            setCurrentIndex(indexFromItem(it));
            return;
        }
    }
}

void MediaListWidget::currentItemChange(QListWidgetItem *current, QListWidgetItem *)
{
    if (!current)
        return;
    currentCategory = current->data(CategoryRole).toInt();
    Q_EMIT visualActivated(current);
    selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
}

void MediaListWidget::itemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const int id = item->data(MediaIdRole).toInt();
    if (controlHeld(QGuiApplication::keyboardModifiers()))
        Q_EMIT assignMediaToAllSurfaces(id);
    else
        Q_EMIT assignMediaToSelectedSurfaces(id);
}

void MediaListWidget::itemActivate(int mediaId)
{
    qLogMsg() << "void MediaListWidget::itemActivate(int)" << mediaId;
    const int total = visibleCount();
    if (total == 0)
        return;
    Q_EMIT visualActivated(item(rowOfVisibleIndex(qBound(0, mediaId, total - 1))));
}

void MediaListWidget::itemAssign(int mediaId)
{
    qLogMsg() << "void MediaListWidget::itemAssign(int)" << mediaId;
    const int total = visibleCount();
    if (total == 0)
        return;
    itemDoubleClicked(item(rowOfVisibleIndex(qBound(0, mediaId, total - 1))));
}

void MediaListWidget::onAssignMediaDependingOnCtrlState(QModelIndex index)
{
    if (!index.isValid() || index.data(HeaderRole).toBool())
        return;
    const int id = index.data(MediaIdRole).toInt();
    activate(id);
    if (controlHeld(QGuiApplication::keyboardModifiers()))
        Q_EMIT assignMediaToAllSurfaces(id);
    else
        Q_EMIT assignMediaToSelectedSurfaces(id);
}

bool MediaListWidget::isMediaAssigned(QModelIndex index)
{
    const int id = index.data(MediaIdRole).toInt();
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
    connect(action, &QAction::triggered, this, [this, action, slot]() {
        m_triggeredVisualId = action->data().toInt();
        (this->*slot)();
        m_triggeredVisualId = -1;
    });
}

void MediaListWidget::showContextMenu(QListWidgetItem *item, bool withMapping, const QPoint &globalPos)
{
    if (!item || isHeader(item))
        return;
    QWidgetMappingMenu *menu = QWidgetMappingMenu::sharedMenu();
    menu->clear();
    const int id = item->data(MediaIdRole).toInt();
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
        if (auto *mappable = dynamic_cast<QMappableListWidgetItem *>(item)) {
            menu->addSeparator();
            menu->buildForNodes(mappable->controlNodes());
        }
    }
    menu->popup(globalPos);
}

void MediaListWidget::onSelectSurfaceFromVisualRequest()
{
    if (m_triggeredVisualId == -1 || !currentItem())
        return;
    Q_EMIT selectSurfacesFromVisualRequest(m_triggeredVisualId);
}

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
    const KVVisual *visual = m_model->visualById(m_triggeredVisualId, false);
    if (!visual)
        return;
    qLogMsg().nospace() << "Reveal in finder: " << visual->url();
    ::revealInFinder(visual->url());
}

// --- Mouse and painting ------------------------------------------------------------

bool MediaListWidget::cursorInButtonSquare(QListWidgetItem *item) const
{
    if (!item)
        return false;
    const QRect row = visualItemRect(item);
    const QRect square(QPoint(row.x() + 10, row.y() + 6), QPoint(row.x() + 25, row.y() + 21));
    return square.contains(mapFromGlobal(QCursor::pos()));
}

bool MediaListWidget::handleMappingMouseEvent(QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress;
    const bool doubleClick = type == QEvent::MouseButtonDblClick;
    if (!press && !doubleClick)
        return QMappableListWidget::handleMappingMouseEvent(event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    QListWidgetItem *under = itemAt(rounded(mouse->localPos()));

    if (mappingEditionMode() != 0 && press) {
        if (mouse->button() == Qt::LeftButton) {
            auto *mappable = dynamic_cast<QMappableListWidgetItem *>(under);
            if (mappable && !isHeader(mappable) && !mappable->controlNodes().empty()
                && cursorInButtonSquare(mappable))
                MappingManager::instance()->selectNodes(mappable->controlNodes());
            else
                MappingManager::instance()->selectNode(nullptr);
        }
        return true;
    }

    auto *mappable = dynamic_cast<QMappableListWidgetItem *>(under);
    if (mappable && !isHeader(mappable)) {
        if (mouse->button() == Qt::RightButton) {
            if (!mappable->controlNodes().empty())
                showContextMenu(mappable, cursorInButtonSquare(mappable), rounded(mouse->screenPos()));
            return true;
        }
        if (controlHeld(mouse->modifiers()) && cursorInButtonSquare(mappable)) {
            Q_EMIT assignMediaToAllSurfaces(mappable->data(MediaIdRole).toInt());
            return true;
        }
    }
    return QMappableListWidget::handleMappingMouseEvent(event);
}

bool MediaListWidget::eventFilter(QObject *watched, QEvent *event)
{
    const bool handled = QMappableListWidget::eventFilter(watched, event);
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
    m_delegate->resetTriggerButtons();
    QMappableListWidget::leaveEvent(event);
}

void MediaListWidget::paintEvent(QPaintEvent *event)
{
    QListWidget::paintEvent(event);
    if (mappingEditionMode() == 0)
        return;
    QPainter painter(viewport());
    for (int r = 0; r < count(); ++r) {
        auto *mappable = dynamic_cast<QMappableListWidgetItem *>(item(r));
        if (!mappable)
            continue;
        const QRect row = visualItemRect(mappable);
        const QRect button(QPoint(row.x() + 3, row.y() + 3), QPoint(row.x() + 18, row.y() + 18));
        mappable->paintMappingOverlay(mappable->controlNodes(), button, &painter, Qt::AlignLeft);
    }
}
