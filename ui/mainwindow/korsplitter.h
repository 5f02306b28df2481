#pragma once

#include <QtWidgets/QSplitter>
#include <QtWidgets/QSplitterHandle>

// The splitter between the input and preview columns. Its handles re-set
// their cursor when the pointer comes in, so the resize cursor shows even
// after a GL view under the pointer changed it.
class KorSplitterHandle : public QSplitterHandle
{
    Q_OBJECT

public:
    KorSplitterHandle(Qt::Orientation orientation, QSplitter *parent);

public Q_SLOTS:
    void forceMouseCursorUpdate();

protected:
    void enterEvent(QEvent *event) override;
};

class KorSplitter : public QSplitter
{
    Q_OBJECT

public:
    explicit KorSplitter(Qt::Orientation orientation, QWidget *parent = nullptr);
    // Horizontal, as QSplitter's own; for the forms, which set the orientation after.
    explicit KorSplitter(QWidget *parent);

protected:
    QSplitterHandle *createHandle() override;
};
