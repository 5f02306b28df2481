/*
 * Lists the serial ports of the machine, either through a replaceable callback or through
 * libserialport. Listing and replacing share one lister object that lives for the whole process,
 * so a replacement affects every later listing. An empty lister selects the system's list.
 */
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
    // The names, descriptions and serial numbers belong to this list, so it is freed after they
    // have been copied into ports.
    sp_free_port_list(list);
    return true;
}

} // namespace

bool listSerialPorts(std::vector<PortInfo> &ports)
{
    ports.clear();
    const PortLister &lister = installedLister();
    const bool listed = lister ? lister(ports) : listSystemPorts(ports);
    // A lister may have added entries before it failed.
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
    // Masked to 16 bits, each id prints as exactly four digits, so the text is 21 characters long
    // and fits the buffer; an id of -1 prints as ffff.
    std::snprintf(ids, sizeof ids, "USB VID:PID=%04x:%04x", vendorId & 0xFFFF, productId & 0xFFFF);
    return std::string(ids) + " SNR=" + serialNumber;
}

} // namespace serial
