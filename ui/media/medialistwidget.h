#pragma once

#include "control/controllers/mediapanel.h"
#include "ui/control/qmappablerowlistview.h"
#include "ui/media/mediasectionmodel.h"

#include <QtCore/QModelIndex>
#include <QtCore/QStringList>

#include <functional>

class MediaDelegate;
class QPoint;

// The project's media on the media tab: a view of the media model through its
// sections (MediaSectionModel: test cards, Syphon, images, movies, Quartz
// compositions, live inputs, then an empty end marker). Media rows stand for
// the control nodes the media controller binds to them; header rows take no
// flags, so they never become current. Clicks, double clicks, the assign
// button, the badge and the context menu become the signals below. Main
// thread only.
class MediaListWidget : public QMappableRowListView, public MediaList
{
    Q_OBJECT

public:
    // The rows' data, as the section model serves it.
    static constexpr int MediaIdRole = MediaSectionModel::IdRole;
    static constexpr int CategoryRole = MediaSectionModel::CategoryRole;
    static constexpr int HeaderRole = MediaSectionModel::HeaderRole;
    static constexpr int OnlineRole = MediaSectionModel::OnlineRole;
    static constexpr int UserCountRole = MediaSectionModel::UserCountRole;

    explicit MediaListWidget(QWidget *parent = nullptr);
    ~MediaListWidget() override;

    // Binds the list to the model once; the rows follow the model from then on.
    void setMediaModel(MediaModel *model);
    MediaModel *mediaModel() const { return m_model; }
    MediaSectionModel *sectionModel() const { return m_sections; }

    // How many selected surfaces show a visual; decides the assign button's
    // icon. Unset, the list asks the application's main window. Tests and
    // hosts without a main window set their own.
    using SurfaceUseCounter = std::function<int(int visualId)>;
    void setSelectedSurfaceUseCounter(SurfaceUseCounter counter) { m_surfaceUseCounter = std::move(counter); }

    MediaDelegate *mediaDelegate() const { return m_delegate; }

    // CategoryRole of a media row; -1 for no row or a header row.
    int categoryOfRow(const QModelIndex &row) const;

    // Opens the media row's menu at a global position: the assignments, the
    // file entries for file-based media the model still knows, and with
    // withMapping the mapping entries of the row's control nodes. The menu is
    // shared by every media list and returns at once.
    void showContextMenu(const QModelIndex &row, bool withMapping, const QPoint &globalPos);

    // --- MediaList -------------------------------------------------------------------

    QItemSelectionModel *rowSelection() override { return selectionModel(); }
    MappableWidget *mappableOfRow(const QModelIndex &row) override { return rowMappable(row); }
    int visibleCount() const override;
    int rowOfVisibleIndex(int position) const override;
    int visibleIndexOfRow(int row) const override;
    int rowOfVisual(int visualId) const override;
    int selectedMediaIndex() const override;
    int firstMediaIndexOfCategory(int category) const override;
    int lastMediaIndexOfCategory(int category) const override;
    int currentMediaCategory() const override { return currentCategory; }
    void assignRowToSurfaces(const QModelIndex &row) override { rowDoubleClicked(row); }

    // The category of the row that last became current; -1 before any.
    // Read only: the list sets it.
    int currentCategory = -1;

    // The mappable base hands it the viewport's events, the media widget the
    // list's own: learn clicks, the menu, Control-click on the button square.
    bool handleMappingMouseEvent(QEvent *event) override;

Q_SIGNALS:
    // A media row to show: the one made current, or one a media position
    // named.
    void visualActivated(const QModelIndex &row);
    // The current row changed, to a media row or to none.
    void currentMediaRowChanged(const QModelIndex &current);
    void assignMediaToSelectedSurfaces(int visualId);
    void assignMediaToAllSurfaces(int visualId);
    // A media row came, or is about to go (also when its media moves to
    // another section); header rows are not announced.
    void mediaRowInserted(const QModelIndex &row);
    void mediaRowAboutToBeRemoved(const QModelIndex &row);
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
    void rowDoubleClicked(const QModelIndex &row);
    // Assigns the media at a media position, clamped, as a double click does
    // (the DMX router's media command).
    void itemAssign(int mediaId);

protected Q_SLOTS:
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
    // The assign button.
    void onAssignMediaDependingOnCtrlState(QModelIndex index);
    bool isMediaAssigned(QModelIndex index);

protected:
    QRect mappingOverlayRect(const QModelIndex &index) const override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void onCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    bool isMediaRow(const QModelIndex &row) const;
    // Emits the row signal for every media row of the list (the headers and
    // the end marker left out); nothing while no model is bound.
    void announceMediaRows(void (MediaListWidget::*signal)(const QModelIndex &));
    // Whether the cursor lies in the button square of the row.
    bool cursorInButtonSquare(const QModelIndex &row) const;
    void addMenuEntry(const QString &text, int visualId, void (MediaListWidget::*slot)());

    MediaModel *m_model = nullptr;
    MediaSectionModel *m_sections = nullptr;
    MediaDelegate *m_delegate = nullptr;
    SurfaceUseCounter m_surfaceUseCounter;
    // The visual id of the menu entry being triggered; -1 outside an entry.
    int m_triggeredVisualId = -1;
    // The current media while it moves to another section; -1 otherwise.
    int m_movingCurrentId = -1;
};
