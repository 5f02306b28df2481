#include "ui/control/learnnotice.h"

#include "control/devices/controldevice.h"
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "control/mapping/mappingeditionmode.h"
#include "control/mapping/mappingmanager.h"
#include "core/log.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>

#include <exception>
#include <vector>

QString learnInputProblem(int kind)
{
    const QString family = QString::fromStdString(controlDeviceKindDisplayName(kind));
    if (family.isEmpty())
        return QString();
    const std::vector<ControlDevice *> devices = ControlDeviceRegistry::instance()->availableDevicesOfKind(kind);
    if (devices.empty())
        return QObject::tr("No %1 device: nothing can be learned").arg(family);
    QStringList reasons;
    for (const ControlDevice *device : devices) {
        if (device->receivesInput())
            return QString();
        reasons << QStringLiteral("%1: %2").arg(QString::fromStdString(device->displayName()),
                       QString::fromStdString(device->statusText()));
    }
    return QObject::tr("No %1 message can arrive. %2").arg(family, reasons.join(QStringLiteral("; ")));
}

LearnModeNotice::LearnModeNotice(QStatusBar *bar, QObject *parent) : QObject(parent), m_label(new QLabel(bar))
{
    m_label->setObjectName(QStringLiteral("learnModeNotice"));
    // Dark on amber: a warning that reads on the grey bar.
    m_label->setStyleSheet(
        QStringLiteral("QLabel { color: #1a1a1a; background-color: #ffc23a; font-weight: bold; padding: 1px 6px; }"));
    m_label->setTextFormat(Qt::PlainText);
    // The text may be longer than the bar: it takes the room there is and
    // never widens the window (the tool tip holds it whole).
    // Its room in the bar is kept while it is hidden: the bar never grows
    // when a warning comes, which would move the panels above it under the
    // pointer.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setRetainSizeWhenHidden(true);
    m_label->setSizePolicy(policy);
    // As tall empty as with a warning in it.
    m_label->setText(tr("Learning: %1").arg(QStringLiteral("X")));
    m_label->setMinimumHeight(m_label->sizeHint().height());
    m_label->clear();
    m_label->hide();
    bar->addPermanentWidget(m_label, 1);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &LearnModeNotice::refresh);
    MappingEditionModeVariable::instance()->addObserver(this, [this](MappingEditionModeVariable &) { refresh(); });
    refresh();
}

LearnModeNotice::~LearnModeNotice()
{
    MappingEditionModeVariable::instance()->removeObserver(this);
}

QLabel *LearnModeNotice::label() const
{
    return m_label.data();
}

void LearnModeNotice::refresh()
{
    if (!m_label)
        return;
    const int mode = MappingEditionModeVariable::instance()->mode;
    if (mode != 0 && !m_timer.isActive())
        m_timer.start();
    else if (mode == 0)
        m_timer.stop();
    // A timer slot: a device's failure must not leave it.
    QString problem;
    try {
        if (mode != 0)
            problem = learnInputProblem(MappingManager::deviceKindOfMode(mode));
    } catch (const std::exception &e) {
        qLogMsg() << "Exception checking the devices of learn mode:" << e.what();
    } catch (...) {
        qLogMsg() << "Exception checking the devices of learn mode";
    }
    if (problem.isEmpty()) {
        m_label->hide();
        m_label->clear();
        return;
    }
    m_label->setText(tr("Learning: %1").arg(problem));
    m_label->setToolTip(m_label->text());
    m_label->show();
}
