#pragma once

class KVVisual;
class MappableWidget;
class QItemSelectionModel;
class QModelIndex;

// The media list as the media controller sees it: rows of section headers and
// media, their data as the media model serves it (a media row's Qt::UserRole
// is its visual id, Qt::DisplayRole its text), and the selection over them. A
// media position counts media rows only, in row order. The media panel's list
// implements it. Main thread only.
class MediaList
{
public:
    virtual ~MediaList() = default;

    // The selection over the list's rows; its model() holds the rows, its
    // currentChanged tells the row that became current.
    virtual QItemSelectionModel *rowSelection() = 0;
    // The mappable side of a media row; null for a header row or no row.
    virtual MappableWidget *mappableOfRow(const QModelIndex &row) = 0;

    virtual int visibleCount() const = 0;
    // -1 when there is no media row at that position.
    virtual int rowOfVisibleIndex(int position) const = 0;
    // -1 for a header row or a row outside the list.
    virtual int visibleIndexOfRow(int row) const = 0;
    // First row, headers included, holding the visual id; -1 for none.
    virtual int rowOfVisual(int visualId) const = 0;
    // The media position of the one selected row; -1 unless exactly one is.
    virtual int selectedMediaIndex() const = 0;
    virtual int firstMediaIndexOfCategory(int category) const = 0;
    virtual int lastMediaIndexOfCategory(int category) const = 0;
    // The category of the row that last became current; -1 before any.
    virtual int currentMediaCategory() const = 0;
    // Assigns the row's media as a double click on it does: to every surface
    // while Control is held, else to the selected surfaces.
    virtual void assignRowToSurfaces(const QModelIndex &row) = 0;
};

// The media panel as the media controller sees it. The panel creates the
// controller and hands itself to it. Main thread only.
class MediaPanel
{
public:
    virtual ~MediaPanel() = default;

    // The visual of the list's current media row, or null.
    virtual KVVisual *currentVisual() const = 0;
    virtual MediaList *mediaList() = 0;
};
