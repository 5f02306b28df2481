#pragma once

#include <QtGui/QIcon>
#include <QtWidgets/QToolButton>

// A tool button that steps through the four flips of a picture (none,
// horizontal, vertical, both) on each click and shows the current one as its
// icon, without any button frame.
class FlipButton : public QToolButton
{
    Q_OBJECT
public:
    explicit FlipButton(QWidget *parent = nullptr);

    int state() const { return m_state; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void stateChanged(int state);

public Q_SLOTS:
    // 0 none, 1 horizontal, 2 vertical, 3 both; any other value is stored as
    // given and shows the no-flip icon.
    void setState(int state);
    void released();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_noFlip;
    QIcon m_xFlip;
    QIcon m_yFlip;
    QIcon m_xyFlip;
    int m_state = 0;
};
