#include "platform/serial/serial.h"

#include <libserialport.h>

#include <cstdio>

namespace serial {

namespace {

PortLister &installedLister()
{
    static PortLister lister;
    return lister;
}

bool listSystemPorts(std::vector<PortInfo> &ports)
{
    sp_port **list = nullptr;
    if (sp_list_ports(&list) != SP_OK)
        return false;
    for (sp_port **it = list; *it; ++it) {
        sp_port *port = *it;
        PortInfo info;
        info.port = sp_get_port_name(port) ? sp_get_port_name(port) : "";
        const char *description = sp_get_port_description(port);
        info.description = description ? description : info.port;
        int vendor = 0;
        int product = 0;
        if (sp_get_port_transport(port) == SP_TRANSPORT_USB && sp_get_port_usb_vid_pid(port, &vendor, &product) == SP_OK) {
            const char *serialNumber = sp_get_port_usb_serial(port);
            info.hardware_id = usbHardwareId(vendor, product, serialNumber ? serialNumber : "");
        } else {
            info.hardware_id = "n/a";
        }
        ports.push_back(std::move(info));
    }
    sp_free_port_list(list);
    return true;
}

} // namespace

bool listSerialPorts(std::vector<PortInfo> &ports)
{
    ports.clear();
    const PortLister &lister = installedLister();
    const bool listed = lister ? lister(ports) : listSystemPorts(ports);
    if (!listed)
        ports.clear();
    return listed;
}

void setPortLister(PortLister lister)
{
    installedLister() = std::move(lister);
}

std::string usbHardwareId(int vendorId, int productId, const std::string &serialNumber)
{
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB VID:PID=%04x:%04x", vendorId & 0xFFFF, productId & 0xFFFF);
    return std::string(ids) + " SNR=" + serialNumber;
}

// ---- Serial

Serial::~Serial()
{
    close();
}

bool Serial::open(const std::string &path, int baudRate)
{
    close();
    sp_port *port = nullptr;
    if (sp_get_port_by_name(path.c_str(), &port) != SP_OK) {
        m_errorText = "serial port " + path + " not found";
        return false;
    }
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
        m_errorText = "serial port " + path + " cannot be opened";
        sp_free_port(port);
        return false;
    }
    const bool configured = sp_set_baudrate(port, baudRate) == SP_OK && sp_set_bits(port, 8) == SP_OK
        && sp_set_parity(port, SP_PARITY_NONE) == SP_OK && sp_set_stopbits(port, 1) == SP_OK
        && sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE) == SP_OK;
    if (!configured) {
        m_errorText = "serial port " + path + " cannot be configured";
        sp_close(port);
        sp_free_port(port);
        return false;
    }
    m_port = port;
    m_path = path;
    m_errorText.clear();
    return true;
}

void Serial::close()
{
    if (!m_port)
        return;
    sp_close(m_port);
    sp_free_port(m_port);
    m_port = nullptr;
    m_path.clear();
}

bool Serial::waitReadable(unsigned timeoutMs)
{
    if (!m_port)
        return false;
    sp_event_set *events = nullptr;
    if (sp_new_event_set(&events) != SP_OK)
        return false;
    bool readable = false;
    if (sp_add_port_events(events, m_port, SP_EVENT_RX_READY) == SP_OK && sp_wait(events, timeoutMs) == SP_OK)
        readable = sp_input_waiting(m_port) > 0;
    sp_free_event_set(events);
    return readable;
}

long Serial::read(unsigned char *buffer, std::size_t size)
{
    if (!m_port)
        return -1;
    const sp_return got = sp_nonblocking_read(m_port, buffer, size);
    return got < 0 ? -1 : long(got);
}

long Serial::write(const unsigned char *data, std::size_t size, unsigned timeoutMs)
{
    if (!m_port)
        return -1;
    const sp_return written = sp_blocking_write(m_port, data, size, timeoutMs);
    return written < 0 ? -1 : long(written);
}

bool Serial::flushInput()
{
    return m_port && sp_flush(m_port, SP_BUF_INPUT) == SP_OK;
}

bool Serial::drain()
{
    return m_port && sp_drain(m_port) == SP_OK;
}

} // namespace serial
