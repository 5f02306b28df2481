#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtGui/QColor>
#include <QtWidgets/QPushButton>

class QMenu;

// The panels' colour button: shows the current colour as its icon; a click
// pops up the list of colours given with insertColor and, when enabled, an
// entry that opens the colour dialog. Choosing a colour makes it current and
// emits colorChanged.
class QtColorPicker : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool colorDialog READ colorDialogEnabled WRITE setColorDialogEnabled)

public:
    explicit QtColorPicker(QWidget *parent = nullptr, int columns = -1, bool enableColorDialog = true);
    ~QtColorPicker() override;

    // Appends (index -1) or inserts a colour with its name; the first colour
    // becomes current.
    void insertColor(const QColor &color, const QString &text = QString(), int index = -1);
    QColor currentColor() const { return m_currentColor; }
    int colorCount() const { return m_colors.size(); }
    QColor color(int index) const;
    void setColorDialogEnabled(bool enabled) { m_colorDialogEnabled = enabled; }
    bool colorDialogEnabled() const { return m_colorDialogEnabled; }
    // The popup, built for each show (tests drive its actions).
    QMenu *popup() const { return m_popup; }

public Q_SLOTS:
    void setCurrentColor(const QColor &color);

Q_SIGNALS:
    void colorChanged(const QColor &color);

private:
    void showPopup();
    void rebuildPopup();
    void updateIcon();

    QList<QPair<QColor, QString>> m_colors;
    QColor m_currentColor;
    bool m_colorDialogEnabled = true;
    QMenu *m_popup = nullptr;
};
