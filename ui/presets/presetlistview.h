#pragma once

#include "ui/control/qmappablelistview.h"

// The preset panel's list. Taking the focus makes no row current, so tabbing
// into the list recalls no preset. In a learn mode each row's overlay shows
// what its preset is mapped to beside the preset's name.
class PresetListView : public QMappableListView
{
public:
    explicit PresetListView(QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the row's overlay shows what the preset is mapped to: right of
    // its name, left of its button, with a small gap to each.
    QRect mappingLabelRect(const QModelIndex &index) const;
};
