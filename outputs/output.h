#pragma once

#include "core/filepath.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtGui/QMatrix>
#include <QtGui/QPixmap>
#include <QtGui/QPolygonF>
#include <QtGui/QTransform>

// Display assignment and output windows (see the block at the end of Output).
class OutputScreen;
class QFrame;
class QGraphicsView;

// One projector or screen of a project: a rectangle placed on the stage, the
// display it was last set to, and a background and a mask picture drawn with
// it. Stage units: origin at the stage centre, y up, the stage height spans 2.
// The output model owns its outputs (no Qt parent). Main thread only.
class Output : public QObject
{
    Q_OBJECT

public:
    explicit Output(const QString &name);
    ~Output() override;

    // The version of project files this program writes.
    static constexpr int kCurrentFileVersion = 5;

    // --- Persistence -------------------------------------------------------------

    // The persistent map; reading always succeeds. A key that is missing
    // reads as an empty value, except "scale" and "flip", which fall back to
    // their defaults, and "dgeometry" and "manuallySetup", which keep the
    // current values. Files up to version 4 placed outputs in pixels of an
    // 800 x 600 stage: the reader of a project passes the version of the file
    // being read.
    QVariantMap toVariantMap() const;
    bool fromVariantMap(const QVariantMap &map);
    bool fromVariantMap(const QVariantMap &map, int projectFileVersion);

    // --- Plain fields ----------------------------------------------------------------

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QPointF &position() const { return m_position; }
    void setPosition(const QPointF &position);
    // Degrees.
    const double &rotation() const { return m_rotation; }
    void setRotation(double rotation);
    const double &scale() const { return m_scale; }
    // A scale that isScaleAllowed refuses is logged and changes nothing.
    void setScale(double scale);
    // The display entry the output was last set to: its type bit mask, its
    // identity text and its rectangle in desktop pixels.
    int screenType() const { return m_screenType; }
    const QString &screenName() const { return m_screenName; }
    const QRect &geometry() const { return m_geometry; }
    // The rectangle of the output's desktop window in desktop pixels.
    const QRect &desktopWindowGeometry() const { return m_dgeometry; }
    // Unscaled width and height in stage units.
    const QSizeF &stageSize() const { return m_stageSize; }
    // The stage size as a reduced ratio (numerator, denominator).
    const QSizeF &ratio() const { return m_ratio; }
    // The ratio lock: size edits change the scale instead of the stage size.
    const bool &preserveRatio() const { return m_preserveRatio; }
    void setPreserveRatio(bool preserveRatio);
    // Each component 1, or -1 for a mirrored axis.
    const QSize &flip() const { return m_flip; }
    void setFlip(bool horizontal, bool vertical);
    bool isFlippedHorizontally() const { return m_flip.width() == -1; }
    bool isFlippedVertically() const { return m_flip.height() == -1; }
    const bool &isActive() const { return m_active; }
    // Makes or deletes the view and windows to match.
    void setActive(bool active);
    // Needs the view: callers make the output active first.
    void setViewInteractive(bool interactive);
    // The operator chose the output's display (or the output was added after
    // the first one): the display matching does not place it automatically.
    bool manuallySetup() const { return m_manuallySetup; }
    void setManuallySetup(bool manuallySetup);

    // --- Stage geometry ----------------------------------------------------------------

    // Output coordinates (origin at its centre, y up, unscaled) to the stage:
    // scale, rotate by -rotation, move to the position.
    QTransform stageTransform() const;
    // The square (-1, -1)..(1, 1) onto the output's rectangle on the stage.
    QMatrix stageMatrix() const;
    // Top left, top right, bottom right, bottom left.
    QPolygonF stagePolygon() const;
    float scaledWidth() const;
    float scaledHeight() const;
    // Unrotated.
    QPointF stageTopLeft() const;
    // Points for the editing handles.
    QPointF localCenter() const;
    QPointF rightEdgeCenter() const;
    QPointF topEdgeCenter() const;
    // Output coordinates: origin at the top-left corner, y down, unscaled units.
    QPointF mapFromStage(const QPointF &stagePoint) const;
    QPointF mapToStage(const QPointF &outputPoint) const;
    // Left and top edges belong to the output, right and bottom edges do not.
    bool containsStagePoint(const QPointF &stagePoint) const;
    // Size edits in stage units. With the ratio lock the scale changes; else
    // the unscaled side and the ratio. A side must stay at 1/1200 or more.
    // An edit the matching check below refuses is logged and changes nothing.
    void setScaledWidth(float width);
    void setScaledHeight(float height);
    // The width step, then the height step (with the lock, the height decides).
    void setScaledSize(const QSizeF &size);
    // The numbers a size edit changes, to the bit: the edits take sides in
    // single precision and work the stage size (or the scale) and the ratio
    // out from them, so an undo step records these around its edit and puts
    // them back as recorded.
    struct SizeState {
        QSizeF stageSize;
        double scale = 1.0;
        QSizeF ratio;
    };
    SizeState sizeState() const { return {m_stageSize, m_scale, m_ratio}; }
    void restoreSizeState(const SizeState &state);

    // The longest side an output may have on the stage, stage size times
    // scale, in stage units (the stage is 2 high). Far beyond any projection,
    // and small enough that every window and picture sized from it can be
    // made.
    static constexpr double kMaxScaledSide = 100.0;
    // Whether the edits above would take the value: the scale and the sides
    // finite and above 0, no scaled side beyond kMaxScaledSide.
    bool isScaleAllowed(double scale) const;
    bool isScaledWidthAllowed(double width) const;
    bool isScaledHeightAllowed(double height) const;

    // --- Pictures ----------------------------------------------------------------

    QString backgroundFileName() const { return m_background.fileName(); }
    QString maskFileName() const { return m_mask.fileName(); }
    // A file that does not exist leaves the field empty; both pictures are
    // rebuilt.
    void setBackground(const QString &fileName);
    void setMask(const QString &fileName);
    const double &backgroundOpacity() const { return m_backgroundOpacity; }
    void setBackgroundOpacity(double opacity);
    const double &maskOpacity() const { return m_maskOpacity; }
    void setMaskOpacity(double opacity);
    // Whether the stage draws the picture keeping its aspect ratio; not saved.
    bool backgroundPreserveRatio() const { return m_backgroundPreserveRatio; }
    void setBackgroundPreserveRatio(bool preserveRatio) { m_backgroundPreserveRatio = preserveRatio; }
    bool maskPreserveRatio() const { return m_maskPreserveRatio; }
    void setMaskPreserveRatio(bool preserveRatio) { m_maskPreserveRatio = preserveRatio; }
    QPixmap backgroundPixmap() const { return m_backgroundPixmap; }
    QPixmap maskPixmap() const { return m_maskPixmap; }
    // A picture given directly (a capture of the projector); it keeps its ratio.
    void setBackgroundPixmap(const QPixmap &pixmap);
    void setMaskPixmap(const QPixmap &pixmap);
    // Reads the picture again, fitted inside the display rectangle; a missing
    // file gives a null picture.
    void updateBackgroundPixmap();
    void updateMaskPixmap();
    void updatePixmaps();

private:
    QString m_name;
    QPointF m_position;
    double m_rotation = 0.0;
    double m_scale = 1.0;
    int m_screenType = 0;
    QString m_screenName;
    QSize m_flip = QSize(1, 1);
    QSizeF m_stageSize = QSizeF(1.0, 1.0);
    QRect m_geometry = QRect(QPoint(0, 0), QPoint(1023, 767));
    QRect m_dgeometry = QRect(QPoint(0, 0), QPoint(1023, 767));
    QSizeF m_ratio = QSizeF(4.0, 3.0);
    bool m_preserveRatio = false;
    FilePath m_background;
    QPixmap m_backgroundPixmap;
    bool m_backgroundPreserveRatio = true;
    double m_backgroundOpacity = 1.0;
    FilePath m_mask;
    QPixmap m_maskPixmap;
    bool m_maskPreserveRatio = true;
    double m_maskOpacity = 1.0;
    bool m_active = false;
    bool m_manuallySetup = false;

    // Display assignment and output windows ------------------------------------
    // Definitions in outputs/output_screens.cpp. An active output shows its view
    // full screen on its display, in its desktop window, or nowhere; the
    // screen it is paired with is an entry of the output model's device model.
public:
    OutputScreen *screen() const { return m_screen; }
    QGraphicsView *view() const;
    QFrame *desktopWindow() const;
    QFrame *fullScreenWindow() const;

    // Pairs the output with a screen (or none), logs it, shows the window again
    // and rebuilds the pictures. Keeps what the output remembers of its display.
    void assignScreen(OutputScreen *entry);
    // Remembers a display (type, rectangle, identity) and pairs the output with
    // its entry without a log line; shows the window again, rebuilds the pictures.
    void setScreen(int type, const QRect &geometry, const QString &screenName, OutputScreen *entry);
    // Makes or deletes the view and windows to match the active flag and shows
    // the window of an active output. setActive calls it.
    void updateView();
    void createView();
    void deleteView();
    // Puts the view into the right window and shows it; nothing without a view.
    void showWindow();
    // The view reports its desktop window's moves and resizes; they change the
    // saved desktop rectangle only while the output is in its desktop window.
    void setDesktopWindowPosition(const QPoint &position);
    void setDesktopWindowSize(const QSize &size);
    // The scale and size setters end with this: the desktop window follows the
    // new size 200 ms later. Every call starts its own timer.
    void scheduleDesktopWindowResize();
    // setName calls it: the desktop window's title follows the name.
    void updateWindowTitle();

    // Display queries.
    bool isHandSetDesktop() const { return m_screenType == 0 && m_manuallySetup; }
    QRect screenGeometry() const;
    QSize screenSize() const;
    QRect matchingGeometry() const;
    QString matchingScreenName() const;
    QString currentScreenName() const;
    bool matchesScreen(OutputScreen *entry) const;
    bool isOnDisplay() const;
    bool isOnMainDisplay() const;

public Q_SLOTS:
    void delayedUpdateDesktopWindowSize();

private:
    void showFullScreen();
    void showDesktopWindow();
    // Another program destroyed the window's native window: the window goes,
    // and a new one shows the view when the lost one showed it.
    void replaceLostWindow(QFrame *window);
    void hideWindows();
    QSize desktopPixelSize() const;
    void logAssignment(const OutputScreen *entry) const;
    // Moves the pairing from the current screen to entry; the screen may take
    // itself from another output. False when the output was deleted or changed
    // again by a nested event meanwhile.
    bool pair(OutputScreen *entry);
    // The destructor's share: the view and windows go, the screen lets go.
    void releaseDisplay();

    class DisplayRelease
    {
    public:
        explicit DisplayRelease(Output *output) : m_output(output) {}
        ~DisplayRelease() { m_output->releaseDisplay(); }
        DisplayRelease(const DisplayRelease &) = delete;
        DisplayRelease &operator=(const DisplayRelease &) = delete;

    private:
        Output *m_output;
    };

    OutputScreen *m_screen = nullptr;
    QPointer<QGraphicsView> m_view;
    QPointer<QFrame> m_desktopWindow;
    QPointer<QFrame> m_fullScreenWindow;
    // Counts changes of the screen and view, so that a show interrupted by the
    // modal notice can tell that a nested event has changed them meanwhile.
    quint64 m_displayChanges = 0;
    // Set while a lost window is replaced: the full-screen notice stays away.
    bool m_replacingWindow = false;
    // Keep last: members go in reverse order, so this releases the display
    // while every other field still lives.
    DisplayRelease m_displayRelease{this};
};

Q_DECLARE_METATYPE(const Output *)

// Stage values of project files up to version 4 were pixels of an 800 x 600 stage.
QSizeF legacyPixelSizeToStage(const QSizeF &size);
QPointF legacyPixelPointToStage(const QPointF &point);
