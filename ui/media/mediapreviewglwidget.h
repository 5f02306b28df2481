#pragma once

#include "editor/glwidget.h"

#include <QtCore/QVector>
#include <QtGui/QVector2D>
#include <QtGui/QVector3D>

#include <atomic>
#include <memory>

class DisplayLink;
class KVVisual;
class KVVisualDisplayer;
struct PreviewDisplayLink;

namespace boost {
namespace posix_time {
class ptime;
}
} // namespace boost

// The small GL view of the media tab showing the selected visual, fitted to
// its aspect on a grey ground, at a 16:9 shape. It holds its own displayer
// (never with sound) and draws at most once per display refresh: a display
// link raises a flag on its own thread, the next frame of the main window
// draws and lowers it. The main window decides what it shows and drives it:
// refresh() once per frame, updateGL() when visible. GUI thread only, apart
// from the display link's callback.
class MediaPreviewGLWidget : public GLWidget
{
    Q_OBJECT

public:
    // doubleBuffered selects the display format, else the offscreen one. The
    // preview starts hidden and shows nothing.
    MediaPreviewGLWidget(bool doubleBuffered, QWidget *parent, const QGLWidget *shareWidget);
    ~MediaPreviewGLWidget() override;

    // Shows visual (may be null) from now on, releasing the one before at
    // once; the widget is shown only for an online visual.
    void setVisual(KVVisual *visual);
    // Shown when on and the displayer's visual is online, else hidden.
    void setPreviewEnabled(bool on);
    // The per-frame step: the displayer plays exactly while the widget is
    // visible; a visible preview keeps its 16:9 height and advances its
    // visual to frameTime, announcing a new image.
    void refresh(const boost::posix_time::ptime &frameTime);

    KVVisualDisplayer *displayer() const { return m_displayer.get(); }

    // While the main window suspends its updates only the ground is drawn.
    bool updatesSuspended() const { return m_updatesSuspended; }
    void setUpdatesSuspended(bool on)
    {
        m_updatesSuspended = on;
        m_frameChanged = true;
    }

    // Something new to show since the last drawn frame: a new image, another
    // visual, another size or state. A still picture is drawn once.
    bool needsFrame() const { return m_frameChanged || size() != m_drawnSize; }

    // The display link ticked since the last drawn frame.
    bool isRedrawPending() const { return m_redrawPending.load(std::memory_order_relaxed) != 0; }
    // Null until the first paint.
    DisplayLink *displayLink() const;

    // Grey 150: the ground around and instead of the visual.
    static constexpr int GroundGrey = 150;

Q_SIGNALS:
    void visualNewImageAvailable();

public Q_SLOTS:
    // Lets go of visual when it is the one shown; the widget stays as it is.
    void onMediaAboutToBeRemoved(KVVisual *visual);

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintGL() override;

private:
    // The display link's thread: only raises the redraw flag.
    static int previewDisplayLinkCallback(DisplayLink *link, qint64 now, qint64 outputTime, void *context);
    // (Re)creates and starts the display link, bound to the widget's screen.
    void startDisplayLink();
    // width and height in the widget's pixels; ratio: device pixels per pixel.
    void drawVisual(KVVisual *visual, int width, int height, qreal ratio);

    std::unique_ptr<KVVisualDisplayer> m_displayer;
    QVector<QVector3D> m_quadVertices;
    QVector<QVector2D> m_quadTexCoords;
    std::atomic<int> m_redrawPending{1};
    bool m_updatesSuspended = false;
    bool m_frameChanged = true;
    QSize m_drawnSize;
    std::unique_ptr<PreviewDisplayLink> m_displayLink;
};
