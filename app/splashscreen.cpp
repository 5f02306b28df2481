/*
 * Builds a picture window with child labels laid over it at fixed positions. The constructor must
 * create the labels before it calls fillTexts(), which writes through their pointers. setVisible()
 * fills the texts again on each call, so they are translated with whatever translators are
 * installed at that moment. A mouse press closes the window.
 */
#include "app/splashscreen.h"

#include "app/version.h"

#include <QtGui/QIcon>

namespace {

QFont tenPointFont()
{
    QFont font;
    font.setPointSize(10);
    return font;
}

} // namespace

Splash::Splash(QWidget *parent)
    : QLabel(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{

    // The icon picks the double-resolution picture on a high-density display;
    // asked for the first size it holds, it keeps the picture's logical size.
    const QIcon icon(QStringLiteral(":splash.png"));
    const QList<QSize> sizes = icon.availableSizes();
    // If the picture yields no sizes, first() would have nothing to return; the window then simply
    // has no picture.
    if (!sizes.isEmpty())
        setPixmap(icon.pixmap(icon.actualSize(sizes.first())));
    setAttribute(Qt::WA_TranslucentBackground);

    m_credits = new QLabel(this);
    m_credits->setFont(tenPointFont());
    m_credits->move(37, 150);

    m_version = new QLabel(this);
    m_version->setFont(tenPointFont());
    m_version->setGeometry(37, 275, 300, 75);

    m_third = new QLabel(this);
    m_third->setGeometry(305, 65, 100, 18);

    fillTexts();
}

void Splash::setVisible(bool visible)
{
    fillTexts();
    QLabel::setVisible(visible);
}

void Splash::mousePressEvent(QMouseEvent *)
{
    close();
}

void Splash::fillTexts()
{
    m_credits->setText(tr("<font color=\"#0BD7F3\" face=\"helvetica\" size=\"3\">"
                          "<p style=\"margin-bottom:10px\"><b>Korvalite: projection mapping and LED pixel mapping</b></p>"
                          "Design and development: the Tessarwind team<br>"
                          "Built with Qt, FFmpeg, OpenCV, Eigen and boost"
                          "</font>"));
    // The credits label was only given a position, so it must be fitted to its text; the version
    // label has a fixed box of 300 x 75.
    m_credits->adjustSize();
    m_version->setText(tr("<font color=\"#c1c1c1\" face=\"helvetica\" size=\"3\">"
                          "<p style=\"margin-bottom:10px\"><b>Version %1 (%2)</b></p>"
                          "Copyright Tessarwind<br>"
                          "All rights reserved"
                          "</font>")
                           .arg(QLatin1String(Korvalite::Version), QLatin1String(Korvalite::Build)));
}
