#pragma once

#include "editor/graphicsscene.h"

// The scene of the input side ("UvScene"): the edited visual of the document
// stretched over the stage, and over it the items of the surfaces that take
// their image from that visual, placed by their UV geometry. The outputs are
// not mirrored and the visuals' use counts are left alone. The stage follows
// the edited visual's pixel size. Main thread only.
class GraphicsSceneUv : public GraphicsScene
{
    Q_OBJECT

public:
    explicit GraphicsSceneUv(QObject *parent = nullptr);
    ~GraphicsSceneUv() override;

    void setDocument(Document *document) override;
    // With the flag, the width is the height times the edited visual's media ratio.
    QRectF stageRect(bool withMediaRatio = true) const override;
    void setStageRect(const QRectF &rect) override;
    using GraphicsScene::setStageRect;
    void setAudioEnabled(bool enabled) override;
    void triggerVisuals(const boost::posix_time::ptime &time) override;
    void updateItemVisibility(int row) override;

    // Shows another visual (null for none); nothing for the one shown.
    void setEditedVisual(KVVisual *visual, bool play);
    KVVisualDisplayer *editedVisualDisplayer() const { return m_editedVisualDisplayer; }
    bool nearestFiltering() const { return m_nearestFiltering; }

Q_SIGNALS:
    void mediaSizeChanged();

public Q_SLOTS:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight) override;
    void surfaceVisualChanged(int idx, KVVisual *visual) override;
    void changeSelection(const QItemSelection &selected, const QItemSelection &deselected) override;
    void changeSelection() override;
    void onMediaAboutToBeRemoved(KVVisual *visual) override;
    void onVisualSizeChanged();

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override;

private:
    // The text every view of the scene shows over the visual.
    QString warningText() const;
    void drawVisualQuad();

    KVVisualDisplayer *m_editedVisualDisplayer = nullptr;
    bool m_nearestFiltering = false;
    QMetaObject::Connection m_mediaRatioConnection;
    QMetaObject::Connection m_visualSizeConnection;
};
