#include "dmx/showjockeyusbio.h"

#include "platform/usb/usbbus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QThread>

namespace {

OSXShowJockeyUsbIo::BusFactory &busFactory()
{
    static OSXShowJockeyUsbIo::BusFactory factory;
    return factory;
}

} // namespace

// ---- Delegate

OSXShowJockeyUsbIoDelegate::OSXShowJockeyUsbIoDelegate(OSXShowJockeyUsbIo *registry)
    : m_ptr(registry)
    , m_context(std::make_unique<QObject>())
{
    // The queued steps run where the main thread's events are handled.
    if (QCoreApplication *application = QCoreApplication::instance())
        m_context->moveToThread(application->thread());
}

// Deleting the context drops the steps still queued to it.
OSXShowJockeyUsbIoDelegate::~OSXShowJockeyUsbIoDelegate() = default;

void OSXShowJockeyUsbIoDelegate::addDeviceNotify(const std::shared_ptr<showJockeyDevice> &device)
{
    OSXShowJockeyUsbIo *registry = m_ptr;
    QMetaObject::invokeMethod(
        m_context.get(), [registry, device] { registry->addDevice(device); }, Qt::QueuedConnection);
}

void OSXShowJockeyUsbIoDelegate::removeDeviceNotify(const std::shared_ptr<showJockeyDevice> &device)
{
    OSXShowJockeyUsbIo *registry = m_ptr;
    QMetaObject::invokeMethod(
        m_context.get(), [registry, device] { registry->removeDevice(device); }, Qt::QueuedConnection);
}

// ---- Registry

OSXShowJockeyUsbIo::OSXShowJockeyUsbIo()
{
    // The delegate is in place before the hot-plug thread reports the units
    // already attached.
    m_delegate = std::make_unique<OSXShowJockeyUsbIoDelegate>(this);
    const BusFactory &factory = busFactory();
    m_usbIo = std::make_unique<UsbIO>(m_delegate.get(), factory ? factory() : nullptr);
}

OSXShowJockeyUsbIo::~OSXShowJockeyUsbIo()
{
    // No delegate call after this; then the queued ones go with the delegate.
    m_usbIo.reset();
    m_delegate.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_units.clear();
}

void OSXShowJockeyUsbIo::setBusFactory(BusFactory factory)
{
    busFactory() = std::move(factory);
}

void OSXShowJockeyUsbIo::addDevice(const std::shared_ptr<showJockeyDevice> &device)
{
    if (!device)
        return;
    unsigned int id = device->deviceID;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_units[id] = device;
    }
    notifyItemAdded(id);
}

void OSXShowJockeyUsbIo::removeDevice(const std::shared_ptr<showJockeyDevice> &device)
{
    if (!device)
        return;
    unsigned int id = device->deviceID;
    std::shared_ptr<showJockeyDevice> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_units.find(id);
        if (found != m_units.end()) {
            removed = std::move(found->second);
            m_units.erase(found);
        }
    }
    // The unit's record closes it here when nothing else holds it.
    removed.reset();
    notifyItemRemoved(id);
}

std::shared_ptr<showJockeyDevice> OSXShowJockeyUsbIo::unit(std::uint32_t unitId) const
{
    auto found = m_units.find(unitId);
    return found == m_units.end() ? nullptr : found->second;
}

std::vector<std::uint32_t> OSXShowJockeyUsbIo::unitIds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint32_t> ids;
    ids.reserve(m_units.size());
    for (const auto &entry : m_units)
        ids.push_back(entry.first);
    return ids;
}
