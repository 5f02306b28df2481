#pragma once

#include "control/controllers/mediapanel.h"
#include "media/library/mediamodel.h"
#include "ui/control/qmappablelistwidget.h"

#include <QtCore/QModelIndex>
#include <QtCore/QStringList>

#include <functional>

class KVVisual;
class MediaDelegate;
class QListWidgetItem;
class QPoint;

// The project's media on the media tab: one row per visual of the media model,
// grouped under fixed section headers by category (test cards, Syphon, images,
// movies, Quartz compositions, live inputs, then an empty end marker). Media
// rows are mappable items that the media controller binds to the media's
// control nodes; header rows have no item flags, so they never become current.
// Clicks, double clicks, the assign button, the badge and the context menu
// become the signals below. Main thread only.
class MediaListWidget : public QMappableListWidget, public MediaList
{
    Q_OBJECT

public:
    // The rows' data: a media row carries the roles of its model row; a
    // header row its category and HeaderRole.
    static constexpr int MediaIdRole = MediaModel::IdRole;
    static constexpr int CategoryRole = MediaModel::CategoryRole;
    static constexpr int HeaderRole = Qt::UserRole + 65;
    static constexpr int OnlineRole = MediaModel::OnlineRole;
    static constexpr int UserCountRole = MediaModel::UserCountRole;

    explicit MediaListWidget(QWidget *parent = nullptr);
    ~MediaListWidget() override;

    // Binds the list to the model once: adds a row per visual the model holds
    // and follows its additions, changes and removals from then on.
    void setMediaModel(MediaModel *model);
    MediaModel *mediaModel() const { return m_model; }

    // How many selected surfaces show a visual; decides the assign button's
    // icon. Unset, the list asks the application's main window. Tests and
    // hosts without a main window set their own.
    using SurfaceUseCounter = std::function<int(int visualId)>;
    void setSelectedSurfaceUseCounter(SurfaceUseCounter counter) { m_surfaceUseCounter = std::move(counter); }

    MediaDelegate *mediaDelegate() const { return m_delegate; }

    // CategoryRole of a media row; -1 for no item or a header row.
    int categoryOfItem(QListWidgetItem *item) const;

    // Opens the media row's menu at a global position: the assignments, the
    // file entries for file-based media the model still knows, and with
    // withMapping the mapping entries of the row's control nodes. The menu is
    // shared by every media list and returns at once.
    void showContextMenu(QListWidgetItem *item, bool withMapping, const QPoint &globalPos);

    // --- MediaList -------------------------------------------------------------------

    QItemSelectionModel *rowSelection() override { return selectionModel(); }
    MappableWidget *mappableOfRow(const QModelIndex &row) override;
    int visibleCount() const override;
    int rowOfVisibleIndex(int position) const override;
    int visibleIndexOfRow(int row) const override;
    int rowOfVisual(int visualId) const override;
    int selectedMediaIndex() const override;
    int firstMediaIndexOfCategory(int category) const override;
    int lastMediaIndexOfCategory(int category) const override;
    int currentMediaCategory() const override { return currentCategory; }
    void assignRowToSurfaces(const QModelIndex &row) override { itemDoubleClicked(itemFromIndex(row)); }

    // The category of the row that last became current; -1 before any.
    // Read only: the list sets it.
    int currentCategory = -1;

    // The mappable base hands it the viewport's events, the media widget the
    // list's own: learn clicks, the menu, Control-click on the button square.
    bool handleMappingMouseEvent(QEvent *event) override;

Q_SIGNALS:
    void visualActivated(QListWidgetItem *item);
    void assignMediaToSelectedSurfaces(int visualId);
    void assignMediaToAllSurfaces(int visualId);
    void itemInserted(QMappableListWidgetItem *item);
    void itemAboutToBeRemoved(QMappableListWidgetItem *item);
    // Declared for the main window's media import; the list takes no drops.
    void visualDropped(QStringList urls);
    void selectSurfacesFromVisualRequest(int visualId);
    void replaceVisualSourceRequest(int visualId);
    void removeVisualSourceRequest(int visualId);

public Q_SLOTS:
    // Makes the media row of the visual current (and selected).
    void activate(int visualId);
    // Assigns the row's media: to every surface while Control is held, else
    // to the selected surfaces.
    void itemDoubleClicked(QListWidgetItem *item);
    // Assigns the media at a media position, clamped, as a double click does
    // (the DMX router's media command).
    void itemAssign(int mediaId);

protected Q_SLOTS:
    void currentItemChange(QListWidgetItem *current, QListWidgetItem *previous);
    // Shows (without making it current) the media at a media position,
    // clamped into the list; the argument is a position, not an id.
    void itemActivate(int mediaId);
    // The menu entries: each acts on the visual id of the entry triggered.
    void onSelectSurfaceFromVisualRequest();
    // The badge.
    void onSelectSurfaceFromVisualRequest(QModelIndex index);
    void onAssignVisualToSelectedSurfacesRequest();
    void onAssignVisualToAllSurfacesRequest();
    void onReplaceVisualSourceRequest();
    void onRemoveVisualSourceRequest();
    void revealInFinder();
    QListWidgetItem *addItem(KVVisual *visual);
    void removeItem(KVVisual *visual);
    void updateItem(KVVisual *visual);
    // The assign button.
    void onAssignMediaDependingOnCtrlState(QModelIndex index);
    bool isMediaAssigned(QModelIndex index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QListWidgetItem *createHeader(const QString &title, int category);
    // The row at which a visual of the category is appended to its section.
    int insertionRow(int category) const;
    // The row of the first media row holding the id, or -1.
    int mediaRowOfVisual(int visualId) const;
    // Whether the cursor lies in the button square of the row.
    bool cursorInButtonSquare(QListWidgetItem *item) const;
    void addMenuEntry(const QString &text, int visualId, void (MediaListWidget::*slot)());

    MediaModel *m_model = nullptr;
    QListWidgetItem *m_testcardsHeader = nullptr;
    QListWidgetItem *m_liveInputHeader = nullptr;
    QListWidgetItem *m_imagesHeader = nullptr;
    QListWidgetItem *m_moviesHeader = nullptr;
    QListWidgetItem *m_quartzHeader = nullptr;
    QListWidgetItem *m_syphonHeader = nullptr;
    QListWidgetItem *m_endMarker = nullptr;
    MediaDelegate *m_delegate = nullptr;
    SurfaceUseCounter m_surfaceUseCounter;
    // The visual id of the menu entry being triggered; -1 outside an entry.
    int m_triggeredVisualId = -1;
};
