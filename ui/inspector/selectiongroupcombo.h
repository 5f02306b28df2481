#pragma once

#include <QtCore/QItemSelection>
#include <QtWidgets/QComboBox>

class Document;
class SelectionGroupDelegate;

// The named selections of the document rows: typing a new name with rows
// selected stores them under it; choosing a name selects its rows again; a
// selection that equals a stored group shows that group's name; the popup's
// delete icon removes a group. Works on the document's map of groups and its
// selection model directly.
class SelectionGroupCombo : public QComboBox
{
    Q_OBJECT
public:
    SelectionGroupCombo(Document *document, QWidget *parent = nullptr);

    // Stores the selection under the name (replacing a group of that name);
    // nothing for an empty name.
    void addSelectionGroup(const QString &name, const QItemSelection &selection);
    // The rows of a stored group still in the document, in stored order.
    QItemSelection groupSelection(const QString &name) const;

    int currentGroupRow() const { return m_currentGroupRow; }

    void showPopup() override;
    void hidePopup() override;

public Q_SLOTS:
    void activate(int index);
    void changeSelection();
    void updateSelectionGroups();
    void removeRow(int row);

private:
    Document *m_document = nullptr;
    SelectionGroupDelegate *m_delegate = nullptr;
    int m_currentGroupRow = -1;
};
