#pragma once

#include <QtWidgets/QLabel>

// The borderless picture with the version and the credits that stays on top
// while the program starts and when the About box is opened. The application
// object creates, shows and deletes it; a click hides it at once.
class Splash : public QLabel
{
    Q_OBJECT

public:
    explicit Splash(QWidget *parent = nullptr);

    // Fills the texts again, then shows or hides.
    void setVisible(bool visible) override;

    QLabel *creditsLabel() const { return m_credits; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *thirdLabel() const { return m_third; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void fillTexts();

    QLabel *m_credits = nullptr;   // children of this
    QLabel *m_version = nullptr;
    QLabel *m_third = nullptr;
};
