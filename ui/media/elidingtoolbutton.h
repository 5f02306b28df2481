#pragma once

#include <QtWidgets/QToolButton>

// A tool button that gives way in a narrow row: below the width its text
// needs it shows the text elided, with the whole text as its tool tip,
// instead of holding the row wider than its panel.
class ElidingToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit ElidingToolButton(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
