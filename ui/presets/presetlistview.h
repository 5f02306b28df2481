#pragma once

#include "ui/control/qmappablelistview.h"

// The preset panel's list. Taking the focus makes no row current, so tabbing
// into the list recalls no preset.
class PresetListView : public QMappableListView
{
public:
    explicit PresetListView(QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
};
