#include "ui/presets/presetwidget.h"

#include "control/controllers/presetmodel.h"
#include "control/mapping/controlnode.h"
#include "control/mapping/mappingeditionmode.h"
#include "core/log.h"
#include "document/document.h"
#include "ui/control/qmappabletoolbutton.h"
#include "ui/mainwindow/styleditemdelegate.h"
#include "ui/presets/presetlistview.h"
#include "undo/presetcommands.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QUndoStack>

PresetWidget::PresetWidget(Document *document, QWidget *parent)
    : StyledWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("presetWidget"));
    PresetModel *model = document->presetModel();
    ControlNodeRegistry *registry = document->controlNodeRegistry();

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    layout->addItem(new QSpacerItem(4, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0);

    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("addPresetButton"));
    QIcon addIcon(QStringLiteral(":presetAdd.png"));
    addIcon.addFile(QStringLiteral(":presetAddSel.png"), QSize(), QIcon::Selected);
    m_addButton->setIcon(addIcon);
    m_addButton->setIconSize(QSize(20, 20));
    m_addButton->setStatusTip(tr("Add a preset using the current surface/media configuration"));
    layout->addWidget(m_addButton, 0, 1, Qt::AlignRight);
    layout->addItem(new QSpacerItem(3, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 2);

    layout->addItem(new QSpacerItem(37, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    m_mappingButtons = new QWidget(this);
    m_mappingButtons->setObjectName(QStringLiteral("previousNextPresetWidget"));
    m_mappingButtons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_mappingButtons->setMinimumHeight(20);
    auto *buttons = new QHBoxLayout(m_mappingButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addStretch();
    const struct {
        const char *text;
        const char *path;
    } nodes[] = {{"Previous", "/presets/previous"}, {"Select", "/presets/select"}, {"Next", "/presets/next"}};
    for (const auto &entry : nodes) {
        auto *button = new QMappableToolButton(m_mappingButtons);
        button->setObjectName(QString::fromLatin1(entry.text).toLower() + QStringLiteral("PresetButton"));
        button->setText(tr(entry.text));
        button->setMinimumWidth(50);
        // A plain click does nothing: the button only stands for its node.
        if (MappableControlNode *node = registry->findMappableNode(entry.path))
            button->setControlNode(node);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addWidget(m_mappingButtons, 0, 4);
    m_mappingButtons->hide();

    m_presetListView = new PresetListView(this);
    m_presetListView->setObjectName(QStringLiteral("presetListView"));
    m_presetListView->setControlNode(registry->findNode("/presets"));
    m_presetListView->setModel(model);
    m_presetListView->setSelectionModel(model->selectionModel());
    m_presetListView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_presetListView->setMovement(QListView::Free);
    m_presetListView->setDragDropMode(QAbstractItemView::InternalMove);
    m_presetListView->setDefaultDropAction(Qt::MoveAction);
    m_presetListView->setDragDropOverwriteMode(false);
    m_presetListView->setDragEnabled(true);
    m_presetListView->setDropIndicatorShown(true);
    m_presetListView->setAcceptDrops(true);
    m_presetListView->viewport()->setAcceptDrops(true);
    auto *delegate = new StyledItemDelegate(m_presetListView);
    delegate->addButton(QIcon(QStringLiteral(":refresh_preset_button_press.png")),
        QIcon(QStringLiteral(":refresh_preset_button.png")), tr("Update preset"), 2, this,
        &PresetWidget::updatePreset);
    m_presetListView->setItemDelegate(delegate);
    m_presetListView->installEventFilter(this);
    layout->addWidget(m_presetListView, 2, 0, 1, 6);
    layout->setColumnMinimumWidth(5, 6);

    MappingEditionModeVariable::instance()->addObserver(this, [this](MappingEditionModeVariable &variable) {
        m_mappingButtons->setVisible(variable.mode != 0);
    });

    connect(m_addButton, &QToolButton::clicked, this, &PresetWidget::addPreset);
    connect(document, &Document::undoStackIndexChanged, this, &PresetWidget::undoCommandChanged);
    connect(model->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PresetWidget::selectionChange);
    connect(model->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &PresetWidget::currentRowChange);
    connect(document, &Document::changePreset, this, &PresetWidget::changePreset);
}

PresetWidget::~PresetWidget()
{
    MappingEditionModeVariable::instance()->removeObserver(this);
}

std::string PresetWidget::name() const
{
    return objectName().toStdString();
}

void PresetWidget::undoCommandChanged(int idx)
{
    // Right after the step that added or recalled a preset, reached again by
    // undoing what followed it too, the stage shows that preset: its row is
    // shown as selected (only shown, never recalled again).
    const QUndoCommand *command = idx > 0 ? m_document->undoStack()->command(idx - 1) : nullptr;
    int row = -1;
    if (const auto *added = dynamic_cast<const AddPresetCommand *>(command))
        row = added->row();
    else if (const auto *used = dynamic_cast<const UsePresetCommand *>(command))
        row = used->row();
    PresetModel *model = m_document->presetModel();
    QItemSelectionModel *selection = m_presetListView->selectionModel();
    if (row < 0 || row >= model->rowCount()) {
        // After any other edit the shown state is no preset's any more.
        selection->clearSelection();
        return;
    }
    const QModelIndex index = model->index(row, 0);
    if (selection->currentIndex() == index && selection->isSelected(index) && selection->selectedIndexes().size() == 1)
        return;
    model->setSelectingPreset(true);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    model->setSelectingPreset(false);
}

void PresetWidget::selectionChange(const QItemSelection &selected, const QItemSelection &deselected)
{
    PresetModel *model = m_document->presetModel();
    // The current row clicked again after the selection was cleared: nothing
    // moved, so only the selection tells that the preset is wanted again. A
    // selection made while the document bypasses its history comes from a
    // recall or its undo, which has already applied what it shows.
    if (model->selectingPreset() == 0 && !m_document->isUndoBypassed() && deselected.size() != 1
        && selected.size() == 1
        && selected.first().height() == 1 && selected.first().width() == 1)
        model->usePreset(selected.first().top(), -1);
    const QModelIndexList rows = m_presetListView->selectionModel()->selectedIndexes();
    if (!rows.isEmpty())
        m_presetListView->scrollTo(rows.first());
}

void PresetWidget::currentRowChange(const QModelIndex &current, const QModelIndex &previous)
{
    // A row shown by a step or by a recall already made is no request.
    PresetModel *model = m_document->presetModel();
    if (current.isValid() && model->selectingPreset() == 0)
        model->usePreset(current.row(), previous.row());
}

void PresetWidget::addPreset()
{
    qLogMsg() << "void PresetWidget::addPreset()";
    m_document->presetModel()->addPreset();
}

void PresetWidget::updatePreset(QModelIndex index)
{
    PresetModel *model = m_document->presetModel();
    model->updatePreset(index);
    {
        const QSignalBlocker blocker(m_presetListView);
        m_presetListView->setCurrentIndex(index);
    }
    QItemSelectionModel *selection = m_presetListView->selectionModel();
    const QSignalBlocker blocker(selection);
    selection->select(index, QItemSelectionModel::ClearAndSelect);
}

void PresetWidget::changePreset(int row)
{
    m_presetListView->setCurrentIndex(m_document->presetModel()->index(row, 0));
}

bool PresetWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_presetListView && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            PresetModel *model = m_document->presetModel();
            // Swallowed in a learn mode too, where it removes nothing.
            if (MappingEditionModeVariable::instance()->mode == 0 && model) {
                const QModelIndexList rows = m_presetListView->selectionModel()->selectedRows();
                if (!rows.isEmpty())
                    model->deletePreset(rows.first().row());
            }
            return true;
        }
    }
    return StyledWidget::eventFilter(watched, event);
}
