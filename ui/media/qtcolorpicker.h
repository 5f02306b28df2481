#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtGui/QColor>
#include <QtWidgets/QPushButton>

class QMenu;

// A push button showing a colour; pressing it pops up a list of named colours
// and, when enabled, a "More..." entry that opens the system colour dialog.
class QtColorPicker : public QPushButton
{
    Q_OBJECT

public:
    // columns: -1 lets the popup choose; the list is always one column here.
    explicit QtColorPicker(QWidget *parent = nullptr, int columns = -1, bool enableColorDialog = true);
    ~QtColorPicker() override;

    void insertColor(const QColor &color, const QString &text = QString(), int index = -1);
    QColor currentColor() const { return m_current; }
    int colorCount() const { return m_colors.size(); }
    QColor color(int index) const;
    QMenu *popup() const { return m_popup; }

public Q_SLOTS:
    // Emits colorChanged when the colour differs from the current one.
    void setCurrentColor(const QColor &color);

Q_SIGNALS:
    void colorChanged(const QColor &color);

private:
    void rebuildPopup();
    void chooseFromDialog();

    QList<QPair<QColor, QString>> m_colors;
    QColor m_current = Qt::white;
    QMenu *m_popup = nullptr;
    bool m_colorDialog = true;
};
