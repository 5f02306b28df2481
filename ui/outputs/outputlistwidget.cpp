/*
 * Builds the list view of the outputs with its add button and passes the user's actions on to the
 * document and its output model. The constructor only makes the widgets; setDocument then supplies
 * the model, the selection and the row button, so the list stays empty until it has run. Adding,
 * deleting and switching an output each end in the document or its model, and the view follows the
 * model from there.
 */
#include "ui/outputs/outputlistwidget.h"

#include "core/log.h"
#include "document/document.h"
#include "document/outputmodel.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>

// The grey needs enabled to be true, so a disabled row keeps the base class's colour even when its
// output is off. A missing ActiveRole value converts to false and counts as off.
QColor OutputItemDelegate::rowTextColor(const QModelIndex &index, bool selected, bool enabled) const
{
    if (enabled && !index.data(OutputModel::ActiveRole).toBool())
        return QColor(139, 139, 139);
    return StyledItemDelegate::rowTextColor(index, selected, enabled);
}

OutputListWidget::OutputListWidget(QWidget *parent) : StyledWidget(parent)
{
    setObjectName(QStringLiteral("outputListWidget"));
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    layout->addItem(new QSpacerItem(4, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0);

    auto *addButton = new QToolButton(this);
    addButton->setObjectName(QStringLiteral("addOutputButton"));
    QIcon addIcon(QStringLiteral(":presetAdd.png"));
    addIcon.addFile(QStringLiteral(":presetAddSel.png"), QSize(), QIcon::Selected);
    addButton->setIcon(addIcon);
    addButton->setIconSize(QSize(20, 20));
    addButton->setStatusTip(tr("Add an output"));
    connect(addButton, &QToolButton::clicked, this, &OutputListWidget::addOutput);
    layout->addWidget(addButton, 0, 1, Qt::AlignRight);
    layout->addItem(new QSpacerItem(3, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);

    m_listView = new QListView(this);
    m_listView->setObjectName(QStringLiteral("outputListView"));
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setMovement(QListView::Free);
    m_listView->viewport()->setAcceptDrops(true);
    m_listView->setDragDropMode(QAbstractItemView::InternalMove);
    m_listView->setDefaultDropAction(Qt::MoveAction);
    // With overwriting off, a drop lands between rows instead of replacing the row under it.
    m_listView->setDragDropOverwriteMode(false);
    m_listView->setDragEnabled(true);
    m_listView->setDropIndicatorShown(true);
    m_listView->setAcceptDrops(true);
    m_delegate = new OutputItemDelegate(this);
    m_listView->setItemDelegate(m_delegate);
    // Key presses go to the list view, not to this widget, so eventFilter has to see them before
    // the view does.
    m_listView->installEventFilter(this);
    layout->addWidget(m_listView, 1, 0, 1, 6);
}

void OutputListWidget::setDocument(Document *document)
{
    m_document = document;
    OutputModel *model = document->outputModel();
    m_listView->setModel(model);
    // Must follow setModel: that call installs a new selection model of its own, and a view
    // refuses a selection model that belongs to another model.
    m_listView->setSelectionModel(model->selectionModel());
    // Bit 0 of the side puts the button at the row's left end.
    m_delegate->addButton(QIcon(QStringLiteral(":visible.png")), QIcon(QStringLiteral(":hidden.png")),
        tr("Show/Hide output"), 1, int(OutputModel::ActiveRole), this, &OutputListWidget::changeEnableState);
    connect(model->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &OutputListWidget::selectionChange);
    connect(model->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &OutputListWidget::currentRowChange);
}

void OutputListWidget::selectionChange(const QItemSelection &selected, const QItemSelection &)
{
    qLogMsg() << "void OutputListWidget::selectionChange(const QItemSelection &, const QItemSelection &)";
    // Holds only the newly selected indexes, so a change that merely deselects rows does not
    // scroll the list.
    if (!selected.indexes().isEmpty())
        m_listView->scrollTo(selected.indexes().first(), QAbstractItemView::EnsureVisible);
}

void OutputListWidget::currentRowChange(const QModelIndex &current, const QModelIndex &previous)
{
    qLogMsg() << "void OutputListWidget::currentRowChange(const QModelIndex &, const QModelIndex &)"
              << "Current row : " << current.row() << " - Previous row : " << previous.row();
}

void OutputListWidget::changeEnableState(QModelIndex index, bool enabled)
{
    if (m_document && m_document->outputModel())
        Q_EMIT m_document->outputModel()->changeEnableState(index, enabled);
}

void OutputListWidget::addOutput()
{
    qLogMsg() << "void OutputListWidget::addOutput()";
    // Stays null until setDocument has run, and a click does nothing before that.
    if (m_document)
        m_document->addOutput();
}

bool OutputListWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            if (m_document && m_document->outputModel()) {
                QVector<int> rows;
                // The row numbers are gathered first and handed over in one call, because removing
                // a row shifts the numbers of those after it. They come unsorted.
                for (const QModelIndex &index : m_listView->selectionModel()->selectedIndexes())
                    rows.push_back(index.row());
                m_document->outputModel()->removeOutputs(rows);
            }
            // The key is consumed even when nothing is selected, so neither the view nor its
            // parents act on it.
            return true;
        }
    }
    return StyledWidget::eventFilter(watched, event);
}
