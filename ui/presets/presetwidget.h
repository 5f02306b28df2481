#pragma once

#include "core/namedobject.h"
#include "core/observers.h"
#include "ui/mainwindow/styledwidget.h"

#include <QtCore/QModelIndex>

class Document;
class MappingEditionModeVariable;
class PresetListView;
class QItemSelection;
class QToolButton;

// The preset tab: adds a preset from the current state, recalls the preset
// the user picks (a click, a move of the current row, or a request from
// controls through the document), updates a row from the current state with
// the row's button, removes the selected preset with Delete or Backspace, and
// in a learn mode offers /presets/previous, select and next as buttons.
class PresetWidget : public StyledWidget,
                     public CFObjectObserver<MappingEditionModeVariable>,
                     public CFNamedObject
{
    Q_OBJECT

public:
    PresetWidget(Document *document, QWidget *parent = nullptr);
    ~PresetWidget() override;

    // The object name.
    std::string name() const override;

    PresetListView *presetListView() const { return m_presetListView; }
    QWidget *mappingButtons() const { return m_mappingButtons; }
    QToolButton *addButton() const { return m_addButton; }

public Q_SLOTS:
    void undoCommandChanged(int idx);
    void selectionChange(const QItemSelection &selected, const QItemSelection &deselected);
    void currentRowChange(const QModelIndex &current, const QModelIndex &previous);
    void addPreset();
    void updatePreset(QModelIndex index);
    void changePreset(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Document *m_document = nullptr;
    QToolButton *m_addButton = nullptr;
    QWidget *m_mappingButtons = nullptr;
    PresetListView *m_presetListView = nullptr;
};
