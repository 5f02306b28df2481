#pragma once

#include "document/filepath.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtGui/QPixmap>
#include <QtGui/QPolygonF>
#include <QtGui/QTransform>

// One projector or screen of a project: a rectangle placed on the stage, the
// display it was last set to, and a background and a mask picture drawn with
// it. Stage units: origin at the stage centre, y up, the stage height spans 2.
// The output model owns its outputs. Main thread only.
class Output : public QObject
{
    Q_OBJECT

public:
    explicit Output(const QString &name);
    ~Output() override;

    // The version of project files this program writes.
    static constexpr int kCurrentFileVersion = 5;

    // The persistent map; reading always succeeds. Files up to version 4
    // placed outputs in pixels of an 800 x 600 stage: the reader of a project
    // passes the version of the file being read.
    QVariantMap toVariantMap() const;
    bool fromVariantMap(const QVariantMap &map);
    bool fromVariantMap(const QVariantMap &map, int projectFileVersion);

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QPointF &position() const { return m_position; }
    void setPosition(const QPointF &position);
    const double &rotation() const { return m_rotation; }
    void setRotation(double rotation);
    const double &scale() const { return m_scale; }
    void setScale(double scale);
    int screenType() const { return m_screenType; }
    const QString &screenName() const { return m_screenName; }
    const QSizeF &stageSize() const { return m_stageSize; }
    // The output's size in stage units (stage size times scale): with the
    // ratio lock the scale changes, else the unscaled size and the ratio.
    void setStageSize(const QSizeF &size);
    const QRect &geometry() const { return m_geometry; }
    const QRect &desktopWindowGeometry() const { return m_dgeometry; }
    const QSizeF &ratio() const { return m_ratio; }
    const bool &preserveRatio() const { return m_preserveRatio; }
    void setPreserveRatio(bool preserveRatio);
    const QSize &flip() const { return m_flip; }
    void setFlip(bool horizontal, bool vertical);
    const bool &isActive() const { return m_active; }
    void setActive(bool active);
    void setViewInteractive(bool interactive);
    bool manuallySetup() const { return m_manuallySetup; }
    void setManuallySetup(bool manuallySetup);

    // Stage geometry.
    QTransform stageTransform() const;
    QPolygonF stagePolygon() const;
    float scaledWidth() const;
    float scaledHeight() const;
    void setScaledWidth(float width);
    void setScaledHeight(float height);
    void setScaledSize(const QSizeF &size);
    // Output coordinates: origin at the top-left corner, y down, unscaled units.
    QPointF mapFromStage(const QPointF &stagePoint) const;
    QPointF mapToStage(const QPointF &outputPoint) const;
    // Left and top edges belong to the output, right and bottom edges do not.
    bool containsStagePoint(const QPointF &stagePoint) const;

    // Pictures: a file that does not exist leaves the field empty.
    QString backgroundFileName() const { return m_background.fileName(); }
    QString maskFileName() const { return m_mask.fileName(); }
    void setBackground(const QString &fileName);
    void setMask(const QString &fileName);
    const double &backgroundOpacity() const { return m_backgroundOpacity; }
    void setBackgroundOpacity(double opacity);
    const double &maskOpacity() const { return m_maskOpacity; }
    void setMaskOpacity(double opacity);
    QPixmap backgroundPixmap() const { return m_backgroundPixmap; }
    QPixmap maskPixmap() const { return m_maskPixmap; }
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
    bool m_viewInteractive = false;
    bool m_manuallySetup = false;
};

Q_DECLARE_METATYPE(const Output *)

// Stage values of project files up to version 4 were pixels of an 800 x 600 stage.
QSizeF legacyPixelSizeToStage(const QSizeF &size);
QPointF legacyPixelPointToStage(const QPointF &point);
