#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QPolygonF>
#include <QtGui/QTransform>

class GLWidget;

// Where the diagonals 0-2 and 1-3 of a four-point polygon cross, extended if
// need be; the mean of the points when they are parallel or there are not
// four of them, so that a damaged polygon never reads past its end.
QPointF quadCenter(const QPolygonF &quad);

// Saved polygon format: a QDataStream of version 12, big-endian: a 32-bit
// point count, then x and y of each point as 64-bit doubles. Reading succeeds
// only when the whole stream read cleanly (an empty or short array fails).
QByteArray polygonToByteArray(const QPolygonF &polygon);
bool polygonFromByteArray(const QByteArray &bytes, QPolygonF *polygon);

// The base of every surface kind. A surface takes a region of the input (its
// input polygon `uvs`, normalised, y downwards) and places it on the output
// stage. Lives on the main thread; the document owns it.
class Surface
{
public:
    enum BlendModes {
        IgnoreAlpha = 0,
        Add = 1,
        Over = 2,
        OverPremultiplied = 3,
        Multiply = 4,
        Subtract = 5
    };

    enum Flips {
        FlipX = 1,
        FlipY = 2
    };

    // 0 means no special edition mode; the kinds give other values meaning.
    typedef int EditMode;

    // (0, 0), (1, 0), (1, 1), (0, 1): top-left, top-right, bottom-right, bottom-left.
    static const QPolygonF &defaultUvs();

    Surface();
    Surface(const Surface &other);
    Surface &operator=(const Surface &) = delete;
    virtual ~Surface();

    virtual void releaseGLResources();
    virtual void setName(const QString &name);
    virtual int visualId() const;
    virtual void setVisualId(int id);
    virtual void setUvs(const QPolygonF &uvs);
    virtual void setModulationColor(const QColor &color);
    virtual void setPosition(const QPointF &position);
    virtual void setRotation(double rotation);
    virtual void setScale(double scale);
    virtual Surface *clone() const = 0;
    virtual void translate(const QPointF &offset) = 0;
    virtual QRectF boundingRect() = 0;
    virtual QPointF center(bool uv) = 0;
    virtual QPointF rightEdgePoint(bool uv) = 0;
    virtual QPointF bottomEdgePoint(bool uv) = 0;
    virtual void render(GLWidget *widget, bool selected, bool rectangleTexture, bool highlighted, bool overlay,
        double brightness) = 0;
    virtual QString typeName() const = 0;
    virtual QVariantMap toVariantMap() const;
    virtual bool fromVariantMap(const QVariantMap &map);
    virtual QTransform inverseTransform() const;
    virtual QTransform transform() const;

    // Builds surfaces of every kind from their saved maps, by "type", in order;
    // maps that do not load are left out. The caller owns the result.
    static QList<Surface *> create(const QVariantList &maps);

    // The colour to draw with: premultiplied by its alpha in blend mode 3.
    QColor renderColor() const;

    const QString &name() const { return m_name; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }
    const QPolygonF &uvs() const { return m_uvs; }
    unsigned int uvFlip() const { return m_uvFlip; }
    void setUvFlip(unsigned int flip) { m_uvFlip = flip; }
    unsigned int blendMode() const { return m_blendMode; }
    void setBlendMode(unsigned int mode) { m_blendMode = mode; }
    const QColor &modulationColor() const { return m_modulationColor; }
    EditMode editMode() const { return m_editMode; }
    void setEditMode(EditMode mode) { m_editMode = mode; }
    // The input polygon misses the medium entirely: the surface is drawn
    // black at its opacity. Kept by the document, never saved nor copied.
    bool isOutOfMedia() const { return m_outOfMedia; }
    void setOutOfMedia(bool outOfMedia) { m_outOfMedia = outOfMedia; }

    const QPointF &position() const { return m_position; }
    double rotation() const { return m_rotation; }
    double scale() const { return m_scale; }
    const QPointF &positionUv() const { return m_positionUv; }
    double rotationUv() const { return m_rotationUv; }
    double scaleUv() const { return m_scaleUv; }
    void setPositionUv(const QPointF &position) { m_positionUv = position; }
    void setRotationUv(double rotation) { m_rotationUv = rotation; }
    void setScaleUv(double scale) { m_scaleUv = scale; }

    // Points 1, 2 and 3 of the input polygon; (0, 0) when it has fewer points.
    QPointF uvTopRight() const;
    QPointF uvBottomRight() const;
    QPointF uvBottomLeft() const;

protected:
    QString m_name;
    // Set by every creator right after construction (the factory through the
    // saved map, the editor through the document); -1 until then.
    int m_visualId = -1;
    bool m_visible = true;
    bool m_locked = false;
    QPolygonF m_uvs;
    unsigned int m_uvFlip = 0;
    unsigned int m_blendMode = Over;
    QColor m_modulationColor;
    EditMode m_editMode = 0;
    bool m_outOfMedia = false;
    QPointF m_position;
    double m_rotation = 0.0;
    double m_scale = 1.0;
    QPointF m_positionUv = QPointF(0.5, 0.5);
    double m_rotationUv = 0.0;
    double m_scaleUv = 1.0;
};

// The document's surface rows carry their surface under this type; the
// windows and models of the floors above read it back.
Q_DECLARE_OPAQUE_POINTER(const Surface *)
Q_DECLARE_METATYPE(const Surface *)
