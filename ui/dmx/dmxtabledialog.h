#pragma once

#include <QtGui/QBrush>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableView>

#include <memory>
#include <vector>

class DMXDataFixtureProxyModel;
class DMXDataModel;
class DMXDataUniverseProxyModel;
class Document;
class QItemSelection;
class QItemSelectionModel;
class QStringListModel;

namespace Ui {
class DMXTableDialog;
}

// Paints one monitor cell of 30 x 30 pixels: the channel number at the top
// left, the value at the bottom right, over a square in the colour of the
// channel's component at that value. A cell whose value did not change since
// it was last painted is left as it is, unless the table repaints everything.
class DMXTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit DMXTableDelegate(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    void setFullRepaint(bool fullRepaint) { m_fullRepaint = fullRepaint; }
    // White digits with a black shadow, made once for 0 .. 512.
    const QPixmap &numberPixmap(int number) const { return m_numberPixmaps.at(std::size_t(number)); }
    // How many cells were drawn (not left as they were) since construction.
    qint64 drawnCells() const { return m_drawnCells; }

private:
    // Where a cell shows its channel's number and its value: the pictures'
    // digits (with their shadow) one pixel inside the cell's square, at its
    // top left and at its bottom right.
    QPoint channelPosition(const QRect &cell, int channel) const;
    QPoint valuePosition(const QRect &cell, int value) const;

    std::vector<QPixmap> m_numberPixmaps;
    // The part of each number picture that is not transparent.
    std::vector<QRect> m_numberInk;
    bool m_fullRepaint = false;
    mutable QBrush m_cellBrush{Qt::SolidPattern};
    QPainterPath m_cellPath;
    QPixmap m_noChannelPixmap;
    mutable qint64 m_drawnCells = 0;
};

// The monitor's grid. It paints the visible cells itself, by division (all
// cells have the same size), and never erases its background, so that the
// cells the delegate leaves alone keep their pixels. Scrolling, resizing,
// showing, focus and window activation changes repaint everything.
class DMXTable : public QTableView
{
    Q_OBJECT

public:
    explicit DMXTable(QWidget *parent = nullptr);

    // The next paint repaints every cell and the grid.
    void setFullRepaint() { m_fullRepaint = true; }
    bool fullRepaintPending() const { return m_fullRepaint; }
    DMXTableDelegate *dmxDelegate() const { return m_delegate; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    DMXTableDelegate *m_delegate = nullptr;
    bool m_fullRepaint = false;
    // Cells painted during the current paint event, row by row.
    std::vector<bool> m_paintedCells;
};

// The DMX monitor: the channel values the DMX transmitter sends, either one
// whole universe chosen by subnet and universe (mode 0), or the channels of
// the fixture selected in the document's fixture list, laid out like its
// pixel grid (mode 1, which shows itself while a fixture is selected and
// hides when the selection is cleared).
class DMXTableDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { UniverseMode = 0, FixtureMode = 1 };

    DMXTableDialog(Document *document, int mode, QWidget *parent = nullptr);
    ~DMXTableDialog() override;

    // Rebuilds the view on its model, for a fixture whose layout changed.
    void resetTable();

    int mode() const { return m_mode; }
    DMXTable *table() const;
    DMXDataModel *dataModel() const { return m_dataModel; }
    DMXDataUniverseProxyModel *universeProxy() const { return m_universeProxy.get(); }
    DMXDataFixtureProxyModel *fixtureProxy() const { return m_fixtureProxy.get(); }

public Q_SLOTS:
    void universeChanged();
    void fixturesMode_SelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

private:
    std::unique_ptr<Ui::DMXTableDialog> m_ui;
    int m_mode = UniverseMode;
    QItemSelectionModel *m_selection = nullptr;
    // Child of the dialog.
    DMXDataModel *m_dataModel = nullptr;
    std::unique_ptr<DMXDataUniverseProxyModel> m_universeProxy;
    std::unique_ptr<DMXDataFixtureProxyModel> m_fixtureProxy;
    std::unique_ptr<QStringListModel> m_comboModel;
};
