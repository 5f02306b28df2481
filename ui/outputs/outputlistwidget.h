#pragma once

#include "ui/mainwindow/styleditemdelegate.h"
#include "ui/mainwindow/styledwidget.h"

class Document;
class QItemSelection;
class QListView;
class QModelIndex;

// The rows of the output list: the kit's row look, with the text of an output
// that is switched off in grey, selected or not.
class OutputItemDelegate : public StyledItemDelegate
{
    Q_OBJECT

public:
    using StyledItemDelegate::StyledItemDelegate;

    QColor rowTextColor(const QModelIndex &index, bool selected, bool enabled) const override;
};

// The list of the document's outputs at the top of the Output tab: a button
// that adds an output, the rows of the output model sharing its selection
// (several at once, reordered by dragging), Delete or Backspace removing the
// selected outputs as one step, and on each row a button that switches the
// output on or off.
class OutputListWidget : public StyledWidget
{
    Q_OBJECT

public:
    explicit OutputListWidget(QWidget *parent = nullptr);

    // Binds the list to the document once, right after the panel's form is
    // built.
    void setDocument(Document *document);

    QListView *listView() const { return m_listView; }
    OutputItemDelegate *delegate() const { return m_delegate; }

    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    void selectionChange(const QItemSelection &selected, const QItemSelection &deselected);
    void currentRowChange(const QModelIndex &current, const QModelIndex &previous);
    void addOutput();

private:
    // The row button's target: hands the click to the output model's own
    // signal, which switches the output on or off as an undoable step.
    void changeEnableState(QModelIndex index, bool enabled);

    Document *m_document = nullptr;
    QListView *m_listView = nullptr;
    OutputItemDelegate *m_delegate = nullptr;
};
