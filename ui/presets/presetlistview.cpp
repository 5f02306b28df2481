#include "ui/presets/presetlistview.h"

PresetListView::PresetListView(QWidget *parent)
    : QMappableListView(parent)
{
}

void PresetListView::focusInEvent(QFocusEvent *event)
{
    // The item view's own handling would make the first row current.
    QWidget::focusInEvent(event);
    viewport()->update();
}
