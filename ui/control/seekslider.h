#pragma once

#include "ui/control/qmappableslider.h"

#include <QtCore/QPoint>

#include <cstdint>
#include <memory>

class CFValue;
class QLineEdit;
class QTimer;

// The play position of a movie: a flat bar with the position as elapsed
// seconds, remaining seconds or a frame number on the right (a single click on
// the text cycles them, a double-click edits). The position widens the range
// rather than being clamped. Repaints are throttled to one per 100 ms, since a
// playing movie moves it on every frame.
class SeekSlider : public QMappableSlider
{
    Q_OBJECT
public:
    explicit SeekSlider(QWidget *parent = nullptr);
    ~SeekSlider() override;

    // A different value type resets the position to 0 without a signal.
    void setValueType(const CFValue &valueType, double frameRate);
    const CFValue &valueType() const { return *m_valueType; }

    double position() const { return m_position; }
    double normalizedValue() const;
    QString valueText(int maxLength) const;
    QLineEdit *editor() const { return m_editor; }
    QRect textRect() const;
    bool isUpdatePending() const;

    double frameRate = 30.0;
    // 0 elapsed seconds, 1 remaining seconds, 2 frame number.
    int displayMode = 0;
    int textWidth = -1;
    bool singleClickPending = false;

public Q_SLOTS:
    void setValue(double value);
    void setNormalizedValue(double value);
    // Nothing without a frame rate.
    void setFrameNumber(int64_t frame);

Q_SIGNALS:
    void valueChanged(double value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private Q_SLOTS:
    void returnPressed();
    void editingFinished();
    void singleClicked();
    void delayedUpdate();

private:
    void seekToPixel(int x);

    std::unique_ptr<CFValue> m_valueType;
    double m_position = 0.0;
    QLineEdit *m_editor = nullptr;
    QTimer *m_updateTimer = nullptr;
    QPoint m_pressPos;
};
