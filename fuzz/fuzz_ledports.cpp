// Arbitrary bytes as the machine's serial port list, scanned by the LED serial
// port service: hardware ids that are not USB ids, ids that are not
// hexadecimal, short and odd paths. Nothing may crash or let an exception out;
// every device the service made stays registered under "/led/" + its name.
//
// The first byte: bit 0 asks for a scan that forgets failed devices. The rest
// is lines, taken in pairs: a port path, then its hardware id. A path "@" is a
// pseudo-terminal made at start-up (the one port that opens); any other path
// of five characters or more is moved under a folder that does not exist, so
// the scan never opens a real device of this machine.
#include "control/devices/controldevicekind.h"
#include "control/devices/controldeviceregistry.h"
#include "led/ledserialportcontroldevice.h"
#include "led/ledserialportcontrolservice.h"
#include "platform/serial/serial.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <pty.h>
#include <unistd.h>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

std::string g_ptyPath;
std::vector<serial::PortInfo> g_ports;

void writeSeed(const QString &folder, const char *name, const QByteArray &bytes)
{
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A literal with its embedded zero bytes.
template <std::size_t N>
QByteArray literal(const char (&text)[N])
{
    return QByteArray(text, int(N - 1));
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    writeSeed(folder, "blinkytile-on-the-pty", literal("\x01@\nUSB VID:PID=1d50:60aa SNR=123\n"));
    writeSeed(folder, "teensy-missing", literal("\x00/dev/ttyACM3\nUSB VID:PID=16c0:0483 SNR=1\n"));
    writeSeed(folder, "not-hexadecimal", literal("\x00/dev/ttyACM3\nUSB VID:PID=zz12:0483 SNR=\n"));
    writeSeed(folder, "short-path", literal("\x00/dev\nUSB VID:PID=2341:0043 SNR=\n@\nUSB VID:PID=16c0:0483 SNR=\n"));
    writeSeed(folder, "mixed",
        literal("\x01/dev/ttyS0\nn/a\n@\nUSB VID:PID=1d50:605e SNR=\n/dev/ttyUSB0\nUSB VID:PID=0403:6001 SNR=A\n"));
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    qInstallMessageHandler(&quiet);

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }

    // The pseudo-terminal lives as long as the process; both sides stay open.
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        std::abort();
    g_ptyPath = "/tmp/kvledfuzz" + std::to_string(::getpid());
    ::unlink(g_ptyPath.c_str());
    if (::symlink(name, g_ptyPath.c_str()) != 0)
        std::abort();
    std::atexit([] { ::unlink(g_ptyPath.c_str()); });

    serial::setPortLister([](std::vector<serial::PortInfo> &ports) {
        ports = g_ports;
        return true;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool clear = data[0] & 1;
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(char(data[i]));
        }
    }
    lines.push_back(line);

    g_ports.clear();
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        std::string path = lines[i];
        if (path == "@")
            path = g_ptyPath;
        else if (path.size() >= 5)
            path = "/nonexistent-korvalite-fuzz/" + path;
        g_ports.push_back({path, "fuzz", lines[i + 1]});
    }

    LEDSerialPortControlService *service = LEDSerialPortControlService::instance();
    // The failed list grows with every new missing path until a clearing scan.
    service->update(clear || service->failedUrls().size() > 256);

    for (LEDSerialPortControlDevice *device : service->devices()) {
        check(device->url() == "/led/" + device->deviceName());
        check(ControlDeviceRegistry::instance()->findDeviceByUrl(device->url()) == device);
        check(device->onlineStatus() == 0 || device->onlineStatus() == 1);
        check(device->portPath() == g_ptyPath);
        check(!device->hasThread());
    }
    return 0;
}
