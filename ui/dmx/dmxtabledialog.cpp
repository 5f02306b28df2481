/*
 * Shows live DMX channel values in a grid that redraws only what changed. Values run from the
 * transmitter through DMXDataModel and one of two proxies, by universe or by fixture, into
 * DMXTable, whose paintEvent() hands each exposed cell to DMXTableDelegate. The delegate compares
 * a value with the one stored at the previous paint and leaves equal cells alone, which works only
 * because the viewport is never erased. Whatever invalidates the old pixels or changes the cells'
 * meaning must therefore set the table's full repaint flag, which paintEvent() copies to the
 * delegate.
 */
#include "ui/dmx/dmxtabledialog.h"

#include "core/applicationservices.h"
#include "core/installable.h"
#include "dmx/dmxdatamodel.h"
#include "document/document.h"
#include "editor/fpscounters.h"

#include "ui_dmxtabledialog.h"

#include <QtCore/QItemSelectionModel>
#include <QtCore/QStringListModel>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>

namespace {

// A square of 28 in a cell of 30 leaves a border of one pixel on each side; the grid lines lie
// there, so redrawing a cell's square does not touch them.
constexpr int CellSize = 30;
constexpr int SquareSize = 28;
constexpr int LargestNumber = 512;

// The colour of a component type (0 R, 1 G, 2 B, 3 L, 4 W, 5 C, 6 M, 7 Y) at
// a value; the other types are grey.
QColor componentColor(int componentType, int v)
{
    // Expects v within 0 .. 255, as paint() ensures, since QColor is invalid outside it. Type 5 at
    // 200 gives (0, 200, 200), while L and W share the grey default.
    switch (componentType) {
    case 0:
        return QColor(v, 0, 0);
    case 1:
        return QColor(0, v, 0);
    case 2:
        return QColor(0, 0, v);
    case 5:
        return QColor(0, v, v);
    case 6:
        return QColor(v, 0, v);
    case 7:
        return QColor(v, v, 0);
    default:
        return QColor(v, v, v);
    }
}

// White digits with a black shadow one pixel down and right, on transparency.
QPixmap makeNumberPixmap(int number)
{
    const QString text = QString::number(number);
    const QFont font;
    // The path only measures the digits. For a box of 14.5 x 9.2 the image is 22 x 15, with the
    // shadow's baseline at y = 13 and the white one's at 12.
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF box = path.boundingRect();
    const qreal w = box.width();
    const qreal h = box.height();
    QImage image(int(w + 8), int(h + 6), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and inkRect() relies on zero alpha around the digits.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is converted to a pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(4, int(h + 4)), text);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(3, int(h + 3)), text);
    }
    return QPixmap::fromImage(image);
}

// The bounding rectangle of the picture's pixels that are not transparent.
QRect inkRect(const QPixmap &pixmap)
{
    // A 32-bit format lets each scan line be read as QRgb values.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0)
                ink |= QRect(x, y, 1, 1);
    }
    // The edges are inclusive pixel positions: ink in columns 3 to 10 gives left() 3 and right()
    // 10. A fully transparent picture gives a null rectangle.
    return ink;
}

} // namespace

// ---- DMXTableDelegate --------------------------------------------------------------

DMXTableDelegate::DMXTableDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    // Drawn once: the cells only copy them.
    m_numberPixmaps.reserve(LargestNumber + 1);
    m_numberInk.reserve(LargestNumber + 1);
    // Both vectors are indexed by the number itself, so the loop includes 512 and each gets 513
    // entries.
    for (int n = 0; n <= LargestNumber; ++n) {
        m_numberPixmaps.push_back(makeNumberPixmap(n));
        m_numberInk.push_back(inkRect(m_numberPixmaps.back()));
    }

    // Kept at the origin; paint() translates the painter to each cell instead of building a path
    // per cell.
    m_cellPath.addRect(0, 0, SquareSize, SquareSize);

    QImage cross(SquareSize, SquareSize, QImage::Format_RGB32);
    cross.fill(Qt::black);
    {
        QPainter painter(&cross);
        painter.setPen(QPen(Qt::red, 3));
        painter.drawLine(0, 0, SquareSize, SquareSize);
        painter.drawLine(0, SquareSize, SquareSize, 0);
    }
    m_noChannelPixmap = QPixmap::fromImage(cross);
}

QSize DMXTableDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Must match the header section size set in DMXTable, because paintEvent() divides by it to
    // find the exposed cells.
    return QSize(CellSize, CellSize);
}

// The pictures are placed by their digits, not by their margins: digits of
// the program's font are taller than a fixed offset from the cell's edge
// allows for, and would reach into the next cells, which cover them.
QPoint DMXTableDelegate::channelPosition(const QRect &cell, int channel) const
{
    const QRect &ink = m_numberInk.at(std::size_t(qBound(0, channel, LargestNumber)));
    // For a cell at x = 60 and ink starting at 3, the picture goes to 59 and its ink starts at 62,
    // one pixel inside the square, which starts at 61.
    return QPoint(cell.left() + 2 - ink.left(), cell.top() + 2 - ink.top());
}

QPoint DMXTableDelegate::valuePosition(const QRect &cell, int value) const
{
    const QRect &ink = m_numberInk.at(std::size_t(qBound(0, value, LargestNumber)));
    // For a cell whose right edge is 89 and ink ending at 12, the picture goes to 75 and its ink
    // ends at 87; the square ends at 88.
    return QPoint(cell.right() - 2 - ink.right(), cell.bottom() - 2 - ink.bottom());
}

void DMXTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QAbstractItemModel *model = index.model();
    const int channel = model ? index.data(DMXDataModel::ChannelRole).toInt() : 0;
    const int value = model ? index.data(DMXDataModel::ValueRole).toInt() : 0;
    // Asking also stores the value for the next paint.
    const int previous = model ? index.data(DMXDataModel::PreviousValueRole).toInt() : 0;

    const QRect &rect = option.rect;
    // Channel 0 means that no channel belongs to the cell. The cross is drawn at every paint,
    // ahead of the comparison, and is not counted in m_drawnCells.
    if (channel == 0) {
        painter->drawPixmap(rect.left(), rect.top(), m_noChannelPixmap);
        return;
    }
    if (!m_fullRepaint && value == previous)
        return;

    ++m_drawnCells;
    const int componentType = index.data(DMXDataModel::ComponentTypeRole).toInt();
    // The colour stops at 255 while the digits go up to 512, so a value of 300 gets the full
    // colour and still reads 300.
    const int v = qBound(0, value, 255);
    m_cellBrush.setColor(componentColor(componentType, v));
    // The translation must not outlast the fill, since the number pictures below are placed in
    // viewport coordinates.
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->translate(rect.left() + 1, rect.top() + 1);
    // The opaque square also covers the old digits, so the new ones do not pile up on them.
    painter->fillPath(m_cellPath, m_cellBrush);
    painter->restore();

    const int shownChannel = qBound(0, channel, LargestNumber);
    painter->drawPixmap(channelPosition(rect, shownChannel), numberPixmap(shownChannel));
    const int shownValue = qBound(0, value, LargestNumber);
    painter->drawPixmap(valuePosition(rect, shownValue), numberPixmap(shownValue));
}

// ---- DMXTable ----------------------------------------------------------------------

DMXTable::DMXTable(QWidget *parent) : QTableView(parent)
{
    m_delegate = new DMXTableDelegate(this);
    setItemDelegate(m_delegate);
    // paintEvent() draws its own grid lines, and only during a full repaint.
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    for (QHeaderView *header : {horizontalHeader(), verticalHeader()}) {
        // Fixed sections of equal size are what allows paintEvent() to find cells by division.
        header->setDefaultSectionSize(CellSize);
        header->setMinimumSectionSize(CellSize);
        header->setSectionResizeMode(QHeaderView::Fixed);
    }
    // What is not repainted stays as it was: no background is erased.
    for (QWidget *widget : {static_cast<QWidget *>(this), viewport()}) {
        widget->setAttribute(Qt::WA_NoSystemBackground);
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->setAttribute(Qt::WA_TintedBackground, false);
        widget->setAttribute(Qt::WA_StyledBackground, false);
        widget->setAutoFillBackground(false);
    }
}

void DMXTable::paintEvent(QPaintEvent *event)
{
    tickFpsCounter(QStringLiteral("DMXTable::paintEvent"));
    // Handed over before any cell is painted, so that the delegate and the table agree for the
    // whole event.
    if (m_delegate)
        m_delegate->setFullRepaint(m_fullRepaint);

    QPainter painter(viewport());
    if (m_fullRepaint)
        painter.fillRect(viewport()->rect(), Qt::black);

    QStyleOptionViewItem option = viewOptions();
    painter.setPen(Qt::NoPen);
    const QSize cell = m_delegate ? m_delegate->sizeHint(option, QModelIndex()) : QSize(CellSize, CellSize);

    const QAbstractItemModel *itemModel = model();
    const int rows = itemModel ? itemModel->rowCount(rootIndex()) : 0;
    const int columns = itemModel ? itemModel->columnCount(rootIndex()) : 0;
    // Returns with the flag still set, so the first paint that has cells is a full one.
    if (rows <= 0 || columns <= 0 || !m_delegate)
        return;

    // Cleared for each event, because the rectangles of one region can touch the same cell. A
    // single call is enough, as the painter is clipped to the whole region.
    m_paintedCells.assign(std::size_t(rows) * std::size_t(columns), false);
    const int rowOffset = verticalHeader()->offset();
    const int columnOffset = horizontalHeader()->offset();
    for (const QRect &rect : event->region()) {
        // The header offset turns viewport pixels into content pixels: with an offset of 45, a
        // rectangle from y = 20 to 100 covers rows 65 / 30 = 2 to 145 / 30 = 4. The limits drop
        // the area beyond the last cell.
        const int firstRow = qMax(0, (rowOffset + rect.top()) / cell.height());
        const int lastRow = qMin(rows - 1, (rowOffset + rect.bottom()) / cell.height());
        const int firstColumn = qMax(0, (columnOffset + rect.left()) / cell.width());
        const int lastColumn = qMin(columns - 1, (columnOffset + rect.right()) / cell.width());
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                // Row by row: row 2, column 5 of 32 columns is entry 69.
                const std::size_t at = std::size_t(row) * std::size_t(columns) + std::size_t(column);
                if (m_paintedCells[at])
                    continue;
                m_paintedCells[at] = true;
                const QModelIndex index = itemModel->index(row, column, rootIndex());
                if (!index.isValid())
                    continue;
                option.rect = QRect(columnViewportPosition(column), rowViewportPosition(row), columnWidth(column),
                    rowHeight(row));
                m_delegate->paint(&painter, option, index);
            }
        }
    }

    // Drawn after the cells, in their one-pixel borders: black at the left and top, white at the
    // right and bottom.
    if (m_fullRepaint) {
        const int width = viewport()->width();
        const int height = viewport()->height();
        for (int column = 0; column < columns; ++column) {
            const int left = columnViewportPosition(column);
            const int right = left + columnWidth(column) - 1;
            painter.setPen(Qt::black);
            painter.drawLine(left, 0, left, height);
            painter.setPen(Qt::white);
            painter.drawLine(right, 0, right, height);
        }
        for (int row = 0; row < rows; ++row) {
            const int top = rowViewportPosition(row);
            const int bottom = top + rowHeight(row) - 1;
            painter.setPen(Qt::black);
            painter.drawLine(0, top, width, top);
            painter.setPen(Qt::white);
            painter.drawLine(0, bottom, width, bottom);
        }
        m_fullRepaint = false;
    }
}

void DMXTable::scrollContentsBy(int dx, int dy)
{
    // Set before the base call, so that a paint it causes already sees the flag.
    m_fullRepaint = true;
    QTableView::scrollContentsBy(dx, dy);
    // The scroll moved pixels that the delegate would otherwise leave alone.
    viewport()->update();
}

void DMXTable::resizeEvent(QResizeEvent *event)
{
    // A new size can expose viewport area that holds no valid pixels yet.
    m_fullRepaint = true;
    QTableView::resizeEvent(event);
}

void DMXTable::showEvent(QShowEvent *event)
{
    m_fullRepaint = true;
    QTableView::showEvent(event);
}

void DMXTable::focusInEvent(QFocusEvent *event)
{
    m_fullRepaint = true;
    QTableView::focusInEvent(event);
}

bool DMXTable::event(QEvent *event)
{
    // Window activation has no handler of its own among QWidget's virtual functions, so it is
    // caught here.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        m_fullRepaint = true;
    return QTableView::event(event);
}

// ---- DMXTableDialog ----------------------------------------------------------------

DMXTableDialog::DMXTableDialog(Document *document, int mode, QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::DMXTableDialog>()), m_mode(mode)
{
    m_ui->setupUi(this);

    const ApplicationServices *application = CFInstallable<ApplicationServices>::installed();
    // Without installed services the model gets a null transmitter.
    m_dataModel = new DMXDataModel(application ? application->dmxTransmitterIfActive() : nullptr, this);
    m_selection = document ? document->fixturesSelectionModel() : nullptr;

    // One repaint of the visible cells per transmit; the delegate leaves the
    // unchanged ones alone.
    connect(m_dataModel, &DMXDataModel::dmxDataModelChanged, m_ui->dmxTable->viewport(),
        QOverload<>::of(&QWidget::update));

    QStringList numbers;
    for (int n = 0; n < 16; ++n)
        numbers << QString::number(n);
    m_comboModel = std::make_unique<QStringListModel>(numbers);
    // Both boxes share one list but keep their own current index. The models are set before the
    // signals are connected, so filling the boxes does not call universeChanged().
    m_ui->subnetComboBox->setModel(m_comboModel.get());
    m_ui->universeComboBox->setModel(m_comboModel.get());
    connect(m_ui->subnetComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DMXTableDialog::universeChanged);
    connect(m_ui->universeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DMXTableDialog::universeChanged);

    // The fixture choice belongs to neither mode.
    m_ui->fixtureLabel->hide();
    m_ui->fixtureComboBox->hide();

    // Just one proxy is created and the other stays null, which is why universeChanged() tests its
    // pointer.
    if (mode == UniverseMode) {
        m_universeProxy = std::make_unique<DMXDataUniverseProxyModel>(32, 0);
        m_universeProxy->setSourceModel(m_dataModel);
        m_ui->dmxTable->setModel(m_universeProxy.get());
    } else {
        m_fixtureProxy = std::make_unique<DMXDataFixtureProxyModel>(m_selection);
        m_fixtureProxy->setSourceModel(m_dataModel);
        m_ui->dmxTable->setModel(m_fixtureProxy.get());
        m_ui->combos->hide();
        if (m_selection) {
            connect(m_selection, &QItemSelectionModel::selectionChanged, this,
                &DMXTableDialog::fixturesMode_SelectionChanged);
        }
    }
}

DMXTableDialog::~DMXTableDialog()
{
    // The views go before the models they show.
    const QList<QWidget *> children = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // Deletes the table and combo boxes while their models still exist. m_dataModel is no widget,
    // so it stays until the QObject base deletes its children, after the proxies reading from it
    // are gone.
    qDeleteAll(children);
    m_ui.reset();
    m_comboModel.reset();
    m_universeProxy.reset();
    m_fixtureProxy.reset();
}

DMXTable *DMXTableDialog::table() const
{
    return m_ui->dmxTable;
}

void DMXTableDialog::resetTable()
{
    DMXTable *view = m_ui->dmxTable;
    view->setFullRepaint();
    QAbstractItemModel *shown = view->model();
    // The view makes a selection model per model and leaves the old ones.
    QItemSelectionModel *oldSelection = view->selectionModel();
    // Setting the same model again would be ignored by the view, hence the detour through null.
    // Each selection model is fetched while current and deleted only once the view has moved on to
    // another.
    view->setModel(nullptr);
    QItemSelectionModel *emptySelection = view->selectionModel();
    view->setModel(shown);
    delete oldSelection;
    delete emptySelection;
}

void DMXTableDialog::universeChanged()
{
    // Another universe may hold equal values in the same cells, which the delegate would otherwise
    // skip, leaving the old picture.
    m_ui->dmxTable->setFullRepaint();
    const int subnet = m_ui->subnetComboBox->currentText().toInt();
    const int universe = m_ui->universeComboBox->currentText().toInt();
    if (m_universeProxy)
        m_universeProxy->setUniverse(subnet * 16 + universe);
    m_ui->dmxTable->viewport()->update();
}

void DMXTableDialog::fixturesMode_SelectionChanged(const QItemSelection &, const QItemSelection &)
{
    // Asks the model for the whole selection, because the arguments carry only the change:
    // deselecting one of two fixtures must not hide the dialog.
    const bool selected = m_selection && m_selection->hasSelection();
    if (selected && !isVisible())
        show();
    else if (!selected && isVisible())
        hide();
}
