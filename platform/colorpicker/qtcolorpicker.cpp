#include "platform/colorpicker/qtcolorpicker.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAction>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QMenu>

namespace {

QIcon swatch(const QColor &color, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::gray);
    painter.setBrush(color.isValid() ? color : QColor(Qt::black));
    painter.drawRect(0, 0, size - 1, size - 1);
    return QIcon(pixmap);
}

} // namespace

QtColorPicker::QtColorPicker(QWidget *parent, int columns, bool enableColorDialog)
    : QPushButton(parent), m_colorDialogEnabled(enableColorDialog)
{
    Q_UNUSED(columns);
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("colorPickerPopup"));
    connect(this, &QPushButton::clicked, this, &QtColorPicker::showPopup);
    updateIcon();
}

QtColorPicker::~QtColorPicker() = default;

void QtColorPicker::insertColor(const QColor &color, const QString &text, int index)
{
    if (index < 0 || index > m_colors.size())
        index = m_colors.size();
    m_colors.insert(index, qMakePair(color, text));
    if (!m_currentColor.isValid())
        setCurrentColor(color);
    rebuildPopup();
}

QColor QtColorPicker::color(int index) const
{
    return index >= 0 && index < m_colors.size() ? m_colors.at(index).first : QColor();
}

void QtColorPicker::setCurrentColor(const QColor &color)
{
    if (!color.isValid() || color == m_currentColor)
        return;
    m_currentColor = color;
    updateIcon();
    Q_EMIT colorChanged(color);
}

void QtColorPicker::rebuildPopup()
{
    m_popup->clear();
    for (const auto &entry : qAsConst(m_colors)) {
        const QColor color = entry.first;
        QAction *action = m_popup->addAction(swatch(color, 12), entry.second);
        connect(action, &QAction::triggered, this, [this, color]() { setCurrentColor(color); });
    }
    if (m_colorDialogEnabled) {
        m_popup->addSeparator();
        QAction *more = m_popup->addAction(tr("More..."));
        more->setObjectName(QStringLiteral("moreColors"));
        connect(more, &QAction::triggered, this, [this]() {
            const QColor chosen = QColorDialog::getColor(m_currentColor, this);
            // A cancelled dialog gives an invalid colour: nothing changes.
            if (chosen.isValid())
                setCurrentColor(chosen);
        });
    }
}

void QtColorPicker::showPopup()
{
    rebuildPopup();
    m_popup->popup(mapToGlobal(rect().bottomLeft()));
}

void QtColorPicker::updateIcon()
{
    setIcon(swatch(m_currentColor, 12));
}
