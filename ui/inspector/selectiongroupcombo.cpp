/*
 * Keeps three things in step: the combo's list of names, the document's map from name to rows, and
 * the document's selection. activate goes from a name to the selection, or stores the selection
 * under a new name; changeSelection goes back from the selection to a name. m_currentGroupRow
 * holds the row of the matching group, or -1, and showPopup highlights that row.
 */
#include "ui/inspector/selectiongroupcombo.h"

#include "core/log.h"
#include "document/document.h"
#include "ui/mainwindow/selectiongroupdelegate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLineEdit>

#include <algorithm>

namespace {

// Indexes come in the order they were selected. Sorting makes rows picked as 3, 1 compare equal to
// rows stored as 1, 3.
QModelIndexList sortedIndexes(const QItemSelection &selection)
{
    QModelIndexList indexes = selection.indexes();
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

} // namespace

SelectionGroupCombo::SelectionGroupCombo(Document *document, QWidget *parent)
    : QComboBox(parent)
    , m_document(document)
{
    setToolTip(QCoreApplication::translate("QComboBox", "Selection Group"));
    setStatusTip(QCoreApplication::translate("QComboBox",
        "Select a group of surfaces or create a group using the current selection",
        "SelectionGroupCombo statustip"));
    // On Return, Qt inserts an unknown text as an item and then emits activated, so activate can
    // receive a row whose name is not in the map yet.
    setEditable(true);
    setInsertPolicy(QComboBox::InsertAlphabetically);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLength);
    setMinimumContentsLength(14);

    m_delegate = new SelectionGroupDelegate(this);
    // activated is emitted for the user's choices and not for setCurrentIndex, so changeSelection
    // can move the index without coming back into activate.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &SelectionGroupCombo::activate);
    connect(m_document->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &SelectionGroupCombo::changeSelection);
    connect(m_delegate, &SelectionGroupDelegate::removeRow, this, &SelectionGroupCombo::removeRow);
    setItemDelegate(m_delegate);
    m_currentGroupRow = -1;
}

void SelectionGroupCombo::activate(int index)
{
    const QString name = itemText(index);
    m_currentGroupRow = index;
    QItemSelectionModel *selection = m_document->selectionModel();
    if (m_document->selectionGroups().contains(name)) {
        const QItemSelection rows = groupSelection(name);
        qLogMsg() << "void SelectionGroupCombo::activate(int)" << name;
        selection->select(rows, QItemSelectionModel::ClearAndSelect);
        // The select above runs changeSelection, which takes the first group with equal rows and
        // may have stored another row here, so the chosen one is set again.
        m_currentGroupRow = index;
    } else if (selection->hasSelection()) {
        addSelectionGroup(name, selection->selection());
        // The combo and its line edit go on handling the Return key after
        // this slot (and drop any selection made now): select once they are
        // done.
        if (lineEdit())
            QTimer::singleShot(0, lineEdit(), &QLineEdit::selectAll);
        m_currentGroupRow = index;
    } else {
        // A new name with nothing to keep under it.
        removeItem(index);
        m_currentGroupRow = -1;
    }
}

void SelectionGroupCombo::addSelectionGroup(const QString &name, const QItemSelection &selection)
{
    if (name.isEmpty())
        return;
    qLogMsg() << "void SelectionGroupCombo::addSelectionGroup(const QString &, const QItemSelection &)" << name;
    // Persistent indexes follow their rows when these move and become invalid when they are
    // removed, so a group outlives changes to the document.
    QList<QPersistentModelIndex> rows;
    for (const QModelIndex &index : selection.indexes()) {
        rows.append(QPersistentModelIndex(index));
        qLogMsg() << "    select:" << index.row();
    }
    m_document->selectionGroups().insert(name, rows);
}

QItemSelection SelectionGroupCombo::groupSelection(const QString &name) const
{
    QItemSelection selection;
    const auto &groups = m_document->selectionGroups();
    const auto found = groups.constFind(name);
    // An unknown name gives an empty selection, the same as a group whose rows are all gone.
    if (found == groups.constEnd())
        return selection;
    for (const QPersistentModelIndex &index : *found) {
        // A group of two rows, one of them since removed, yields the remaining one.
        if (index.isValid())
            selection.merge(QItemSelection(index, index), QItemSelectionModel::Select);
    }
    return selection;
}

void SelectionGroupCombo::changeSelection()
{
    const QModelIndexList current = sortedIndexes(m_document->selectionModel()->selection());
    // Reset first, so that a selection matching no group leaves no current row and an empty text.
    m_currentGroupRow = -1;
    setCurrentIndex(-1);
    QString text;
    for (int i = 0; i < count(); ++i) {
        // The first match in the combo's order wins when several groups hold the same rows.
        if (sortedIndexes(groupSelection(itemText(i))) == current) {
            text = itemText(i);
            setCurrentIndex(i);
            m_currentGroupRow = i;
            break;
        }
    }
    if (lineEdit())
        lineEdit()->setText(text);
}

void SelectionGroupCombo::updateSelectionGroups()
{
    clear();
    // The map's keys come in ascending order.
    addItems(m_document->selectionGroups().keys());
    // Qt makes the first item current when an empty combo is filled, which puts its name into the
    // line edit; no group has been chosen yet, so the text is cleared.
    if (lineEdit())
        lineEdit()->setText(QString());
}

void SelectionGroupCombo::removeRow(int row)
{
    hidePopup();
    // The name has to be read before removeItem takes the row away, as it is the map's key.
    m_document->selectionGroups().remove(itemText(row));
    removeItem(row);
}

void SelectionGroupCombo::showPopup()
{
    // Both current indexes are cleared before opening and set from m_currentGroupRow afterwards,
    // so the highlight shows the group that matches the selection.
    setCurrentIndex(-1);
    view()->setCurrentIndex(QModelIndex());
    QComboBox::showPopup();
    if (m_currentGroupRow >= 0) {
        view()->setCurrentIndex(model()->index(m_currentGroupRow, modelColumn()));
        setCurrentIndex(m_currentGroupRow);
    } else {
        setCurrentIndex(-1);
    }
}

void SelectionGroupCombo::hidePopup()
{
    QComboBox::hidePopup();
}
