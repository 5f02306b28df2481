/*
 * Puts hidapi behind the HidBackend interface and decides which backend is in use: the installed
 * one if there is one, else a shared hidapi object. Handles travel as untyped pointers and are
 * cast back to hid_device here, so a handle must go back to the backend that opened it. Switch
 * backends only while no device is open.
 */
#include "control/devices/hidbackend.h"

#include <hidapi/hidapi.h>

namespace {

class HidApiBackend : public HidBackend
{
public:
    int init() override { return hid_init(); }

    std::vector<HidDeviceInfo> enumerate() override
    {
        std::vector<HidDeviceInfo> result;
        hid_device_info *list = hid_enumerate(0, 0);
        for (hid_device_info *entry = list; entry; entry = entry->next) {
            HidDeviceInfo info;
            // hidapi may leave a string null, and its strings die with the list, so they are
            // copied, null as empty.
            info.path = entry->path ? entry->path : "";
            info.vendorId = entry->vendor_id;
            info.productId = entry->product_id;
            info.productString = entry->product_string ? entry->product_string : L"";
            result.push_back(std::move(info));
        }
        hid_free_enumeration(list);
        return result;
    }

    void *open(const std::string &path) override { return hid_open_path(path.c_str()); }
    void setNonBlocking(void *handle) override { hid_set_nonblocking(static_cast<hid_device *>(handle), 1); }
    int read(void *handle, unsigned char *buffer, std::size_t length) override
    {
        return hid_read(static_cast<hid_device *>(handle), buffer, length);
    }
    void close(void *handle) override { hid_close(static_cast<hid_device *>(handle)); }
};

HidBackend *g_installed = nullptr;

} // namespace

HidBackend::~HidBackend() = default;

HidBackend *HidBackend::current()
{
    if (g_installed)
        return g_installed;
    // Built on the first call that finds nothing installed.
    static HidApiBackend hidapi;
    return &hidapi;
}

void HidBackend::install(HidBackend *backend)
{
    g_installed = backend;
}
