// Arbitrary bytes as the settings file, taken as the program takes it at
// start: the repair first (which leaves out the lines the store's reader cannot
// take), then every key the store finds read through the settings reader as
// each kind of key, with a range and without. The store reads whole after the
// repair, a number read is never outside its key's range and never NaN, a
// size never has a side outside its range, and nothing done with the text is
// undefined (a cast of a number beyond its type included).
#include "core/settingskeys.h"
#include "core/settingsrepair.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QColor>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <unistd.h>

namespace {

void writeFile(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void writeSeeds(const std::string &folder)
{
    const std::string seeds[] = {
        "[General]\nquartzParameterNodeCount=2147483647\noscAutoChannelLimit=-1\ncollapse_width=1e300\n",
        "[General]\nlineWidth=nan\nlineBlur=inf\naudioInputLevel=-inf\nKorvaliteBuild=99999999999\n",
        "[handle3d]\nradius=0.5\nsubdivisions=12.5\nthickness=@Variant(\\0\\0\\0\\x87\\x7f\\xc0\\0\\0)\n",
        "[General]\nstageRect=@Size(100000 10)\nmaxLineCount=@Variant(\\0\\0\\0\\x6\\x7f\\xf0\\0\\0\\0\\0\\0\\0)\n",
        "[General]\nrecentFiles=a.kor, b.kor\nenableProfiling=@Variant(\\0\\0\\0\\x7f\\0)\n"
        "lastExecutionTime=@DateTime(\\0\\0\\0\\x10\\0\\x25\\x8a\\x3b\\x2\\xb1\\x6a\\x80\\x1)\n",
    };
    int i = 0;
    for (const std::string &s : seeds)
        writeFile(folder + "/seed" + std::to_string(i++), s);
    // A damaged line repeated thousands of times, for the large pass.
    std::string repeated = "[General]\n";
    for (int k = 0; k < 20000; ++k)
        repeated += "count" + std::to_string(k) + "=@Variant(\\0\\0\\0\\x6\\xff\\xf0\\0\\0\\0\\0\\0\\0)\n";
    writeFile(folder + "/seed-repeated", repeated);
    // Lists no reader can allocate: each line left out, then too many to look
    // at one by one.
    for (int lines : {3000, 5000}) {
        std::string lists = "[General]\n";
        for (int k = 0; k < lines; ++k)
            lists += "list" + std::to_string(k) + "=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n";
        writeFile(folder + "/seed-lists" + std::to_string(lines), lists);
    }
}

std::string g_folder;
unsigned long g_input = 0;

template <typename T>
void readNumber(const QSettings &settings, const QByteArray &name, T low, T high)
{
    const SettingsKeys::Key<T> ranged{name.constData(), low, low, high};
    const T value = readSetting(settings, ranged);
    if (!(value >= low && value <= high))
        std::abort();
    const SettingsKeys::Key<T> any{name.constData(), T(0)};
    const T number = readSetting(settings, any);
    if (std::isnan(double(number)) || std::isinf(double(number)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *seeds = std::getenv("KORVALITE_FUZZ_WRITE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    char folder[] = "/tmp/fuzz_settings-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    g_folder = folder;
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    ::setenv("XDG_STATE_HOME", folder, 1);
    QCoreApplication::setApplicationName(QStringLiteral("Korvalite"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A store of its own for each input, under an organisation of its own:
    // the store keeps what it read of a file by its name.
    const QString organisation = QStringLiteral("input%1").arg(g_input++);
    QCoreApplication::setOrganizationName(organisation);
    const QString folder = QString::fromStdString(g_folder) + QLatin1Char('/') + organisation;
    QDir().mkpath(folder);
    writeFile((folder + QStringLiteral("/Korvalite.conf")).toStdString(),
        std::string(reinterpret_cast<const char *>(data), size));

    SettingsRepair::repairStore();
    {
        const QSettings settings;
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys) {
            const QByteArray name = key.toUtf8();
            readNumber<int>(settings, name, 1, 1000);
            readNumber<int>(settings, name, std::numeric_limits<int>::lowest(), 0);
            readNumber<double>(settings, name, 0.0, 1.0);
            readNumber<float>(settings, name, 0.1f, 1e30f);
            const SettingsKeys::EmptyKey<QSize> sized{name.constData(), {1, 1}, {99999, 99999}};
            const QSize size = readSetting(settings, sized);
            if (size.isValid() && (size.width() < 1 || size.height() < 1 || size.width() > 99999 || size.height() > 99999))
                std::abort();
            readSetting(settings, SettingsKeys::Key<bool>{name.constData(), false});
            readSetting(settings, SettingsKeys::Key<const char *>{name.constData(), ""});
            readSetting(settings, SettingsKeys::Key<Qt::GlobalColor>{name.constData(), Qt::gray});
            readSetting(settings, SettingsKeys::EmptyKey<QDateTime>{name.constData()});
            readSetting(settings, SettingsKeys::EmptyKey<QStringList>{name.constData()});
            readSetting(settings, SettingsKeys::EmptyKey<QVariantMap>{name.constData()});
        }
    }
    QDir(folder).removeRecursively();
    return 0;
}
