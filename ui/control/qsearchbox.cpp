/*
 * Adds a clear button to a line edit while it holds text and paints an icon in that corner while
 * it is empty. Text changes and resizes both run onTextChanged(), which creates the button on
 * first need, places it and shows or hides it.
 */
#include "ui/control/qsearchbox.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QToolButton>

QSearchBox::QSearchBox(QWidget *parent)
    : QLineEdit(parent)
{
    setPlaceholderText(tr("Type text to search here"));
    connect(this, &QLineEdit::textChanged, this, &QSearchBox::onTextChanged);
}

// The button is a child widget: Qt deletes it with the box.
QSearchBox::~QSearchBox() = default;

void QSearchBox::onTextChanged(const QString &text)
{
    if (text.isEmpty()) {
        if (m_clearButton)
            m_clearButton->hide();
        return;
    }
    if (!m_clearButton) {
        m_clearButton = new QToolButton(this);
        m_clearButton->setIcon(QIcon(QStringLiteral(":combo_delete.png")));
        m_clearButton->setCursor(Qt::ArrowCursor);
        // Clearing emits textChanged with an empty text, which hides the button again.
        connect(m_clearButton, &QToolButton::clicked, this, &QLineEdit::clear);
    }
    m_clearButton->setGeometry(width() - 20, 2, 16, 15);
    m_clearButton->show();
}

void QSearchBox::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    // The button sits at a fixed distance from the right edge, so a new width must move it.
    onTextChanged(text());
}

void QSearchBox::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (!text().isEmpty())
        return;
    if (!m_revealIcon)
        m_revealIcon = std::make_unique<QIcon>(QStringLiteral(":reveal.png"));
    // Painted after the base class, which would otherwise draw over the icon.
    QPainter painter(this);
    m_revealIcon->paint(&painter, QRect(width() - 21, 2, 16, 15), Qt::AlignRight, QIcon::Normal, QIcon::Off);
}
