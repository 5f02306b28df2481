#pragma once

#include <QtWidgets/QLineEdit>

#include <memory>

class QIcon;
class QToolButton;

// The one-line search field of the lists: a hint and a magnifier while empty,
// a clear button at the right end once it holds text. It filters nothing; the
// owner connects textChanged.
class QSearchBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit QSearchBox(QWidget *parent = nullptr);
    ~QSearchBox() override;

    // Null until the box first holds text.
    QToolButton *clearButton() const { return m_clearButton; }

public Q_SLOTS:
    void onTextChanged(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<QIcon> m_revealIcon;
    QToolButton *m_clearButton = nullptr;
};
