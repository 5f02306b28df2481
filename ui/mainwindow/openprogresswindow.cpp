#include "ui/mainwindow/openprogresswindow.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

OpenProgressWindow::OpenProgressWindow(QWidget *parent, const QString &fileName, int views)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint), m_views(std::max(1, views))
{
    setObjectName(QStringLiteral("openProgress"));
    setWindowTitle(tr("Opening"));
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("Opening \"%1\"...").arg(fileName), this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, kSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(m_label->sizeHint().width());
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
}

int OpenProgressWindow::value() const
{
    return m_bar->value();
}

void OpenProgressWindow::openStarted(int surfaces)
{
    if (surfaces < kShownFrom)
        return;
    adjustSize();
    if (QWidget *over = parentWidget())
        move(over->geometry().center() - rect().center());
    QWidget::show();
    // Shown windows are painted once the window system tells that they are
    // mapped, an event that is read only after the open: the window is
    // taken as mapped now, so that a repaint reaches the screen at once.
    setAttribute(Qt::WA_Mapped);
    paintStep(0);
}

void OpenProgressWindow::openAdvanced(Stage stage, int done, int total)
{
    if (!isVisible() || total <= 0)
        return;
    const double part = std::clamp(double(done) / total, 0.0, 1.0);
    if (stage == Stage::Surfaces) {
        paintStep(int(kSurfacesShare * part));
        return;
    }
    // Each view reports its items from the first: a count that starts again
    // is the next view's.
    if (done < m_lastViewDone)
        m_view = std::min(m_view + 1, m_views - 1);
    m_lastViewDone = done;
    const double views = (m_view + part) / m_views;
    paintStep(kSurfacesShare + int((kSteps - kSurfacesShare) * views));
}

void OpenProgressWindow::paintStep(int step)
{
    // The bar never goes back, whatever reports more than was counted on.
    step = std::clamp(std::max(step, m_bar->value()), 0, kSteps);
    m_bar->setValue(step);
    if (step == m_shownStep || (m_shownStep >= 0 && step < m_shownStep + kRepaintStep && step != kSteps))
        return;
    m_shownStep = step;
    repaint();
}
