/*
 * Shows the current colour as a swatch and label on a button and offers a list of colours in its
 * menu. Menu entries and the dialog both end in setCurrentColor, the one place that changes the
 * colour and emits the signal. Inserting a colour rebuilds the whole menu.
 */
#include "ui/media/qtcolorpicker.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QMenu>

namespace {

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.setBrush(color);
    // A one-pixel outline of width 15 covers pixels 0 to 15, filling the pixmap exactly.
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

} // namespace

QtColorPicker::QtColorPicker(QWidget *parent, int, bool enableColorDialog)
    : QPushButton(parent), m_colorDialog(enableColorDialog)
{
    m_popup = new QMenu(this);
    setMenu(m_popup);
    setIcon(swatch(m_current));
    rebuildPopup();
}

QtColorPicker::~QtColorPicker() = default;

void QtColorPicker::insertColor(const QColor &color, const QString &text, int index)
{
    const QPair<QColor, QString> entry(color, text.isEmpty() ? color.name() : text);
    // Negative or too large indexes append.
    if (index < 0 || index > m_colors.size())
        m_colors.append(entry);
    else
        m_colors.insert(index, entry);
    rebuildPopup();
}

QColor QtColorPicker::color(int index) const
{
    return index >= 0 && index < m_colors.size() ? m_colors.at(index).first : QColor();
}

void QtColorPicker::setCurrentColor(const QColor &color)
{
    // An unchanged colour emits nothing, which also ends loops between connected objects.
    if (color == m_current)
        return;
    m_current = color;
    setIcon(swatch(color));
    QString name;
    for (const auto &entry : m_colors) {
        // The search does not stop, so the last of several equal colours gives the name.
        if (entry.first == color)
            name = entry.second;
    }
    setText(name.isEmpty() ? color.name(QColor::HexArgb) : name);
    Q_EMIT colorChanged(color);
}

void QtColorPicker::rebuildPopup()
{
    m_popup->clear();
    for (const auto &entry : m_colors) {
        const QColor color = entry.first;
        QAction *action = m_popup->addAction(swatch(color), entry.second);
        // The colour is captured by value because the list may change later.
        connect(action, &QAction::triggered, this, [this, color] { setCurrentColor(color); });
    }
    if (m_colorDialog) {
        m_popup->addSeparator();
        connect(m_popup->addAction(tr("More...")), &QAction::triggered, this, &QtColorPicker::chooseFromDialog);
    }
}

void QtColorPicker::chooseFromDialog()
{
    const QColor chosen = QColorDialog::getColor(m_current, this, QString(), QColorDialog::ShowAlphaChannel);
    // Cancelling the dialog returns an invalid colour.
    if (chosen.isValid())
        setCurrentColor(chosen);
}
