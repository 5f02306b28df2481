#pragma once

#include "ui/inspector/surfacelistview.h"

#include <QtCore/QString>

#include <memory>

class Document;
class QWidget;

// The surface list as the surface panel sets it up: the document's surface
// proxy and its linked selection model, extended selection, internal moves.
// Exposes the view's state for the drag tests.
class ProbeListView : public SurfaceListView
{
public:
    using SurfaceListView::SurfaceListView;
    bool isDragSelecting() const { return state() == DragSelectingState; }
    bool isDragging() const { return state() == DraggingState; }
};

void setUpSurfaceList(SurfaceListView &view, Document &document);

// Saves a picture of the widget into $KORVALITE_TEST_ARTIFACTS (a temporary
// folder when unset).
void saveScreenshot(QWidget *widget, const QString &name);
