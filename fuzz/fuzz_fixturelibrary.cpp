// Arbitrary bytes into the definitions library, twice: as a library file
// through readBinaryFile, and as XML through the schema check and
// readXmlText, into a library that starts without definitions. Conflicts are
// answered Ignore. Nothing may crash, leak or overflow; a refused file adds
// nothing, and whatever the library then holds is written to a library file
// that reads back.
#include "core/dialogs.h"
#include "core/probes.h"
#include "fixtures/fixturedefinition.h"
#include "fixtures/fixturedefinitionslibrary.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// Keeps the library's definition of every conflict.
class IgnoreEverything : public Dialogs::Responder
{
public:
    QMessageBox::StandardButton answer(const Dialogs::MessageRequest &) override { return QMessageBox::Ignore; }
    QStringList answer(const Dialogs::FileRequest &) override { return {}; }
    int answerChoice(const Dialogs::MessageRequest &, const QStringList &, QMessageBox::StandardButton *button) override
    {
        *button = QMessageBox::Ignore;
        return -1;
    }
};

QString g_folder;

QString pathOf(const char *name) { return g_folder + QLatin1Char('/') + QLatin1String(name); }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray libraryOf(const QVariantList &definitions, qint32 version = 3)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    QVariantMap map;
    map.insert(QStringLiteral("definitions"), definitions);
    out << qint32(0x05C0FFEE) << version << map;
    return bytes;
}

QByteArray g_emptyLibrary;

// A library reading nothing but an empty library file.
std::unique_ptr<FixtureDefinitionsLibrary> emptyLibrary()
{
    writeFile(dataLocation() + QStringLiteral("/LEDFixtureLib.kflb"), g_emptyLibrary);
    return std::make_unique<FixtureDefinitionsLibrary>();
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    auto write = [&folder](const QString &name, const QByteArray &bytes) { writeFile(folder + QLatin1Char('/') + name, bytes); };

    FixtureDefinition plain;
    plain.setGroup(QStringLiteral("Strips"));
    plain.setProductName(QStringLiteral("Plain"));
    plain.setWidth(4);
    plain.setAutoMapping(11);
    FixtureDefinition same(plain);
    same.setWidth(2);
    FixtureDefinition custom;
    custom.setGroup(QStringLiteral("Bars"));
    custom.setComponentSize(0, FixtureDefinition::Size16BitsHigh);
    custom.setComponentType(2, FixtureDefinition::Slider);
    custom.setPixelSize(4);
    custom.setComponentType(3, FixtureDefinition::Expresion);
    custom.setComponentExpression(3, QStringLiteral("noise(time)*2"));
    write(QStringLiteral("seed-library"), libraryOf({plain.toVariantMap(), custom.toVariantMap()}));
    write(QStringLiteral("seed-conflict"), libraryOf({plain.toVariantMap(), same.toVariantMap(), plain.toVariantMap()}, 4));
    write(QStringLiteral("seed-empty"), libraryOf({}));

    QFile builtIn(FixtureDefinitionsLibrary::builtInLibraryResource());
    if (builtIn.open(QIODevice::ReadOnly))
        write(QStringLiteral("seed-xml-builtin"), builtIn.readAll());
    write(QStringLiteral("seed-xml-lone"),
        QByteArrayLiteral("<LEDFixture group=\"Bars\" product=\"Lone\" favorite=\"1\"><PixelMapping width=\"2\" "
                          "height=\"1\" type=\"Custom\" components=\"R$$a$$8 Bits$$Expresion$$e$$8 Bits$$x*2\">1 3 "
                          "</PixelMapping></LEDFixture>"));

    // Large seeds of one damaged record repeated (a few MB each): definitions
    // the readers refuse (a grid 600 wide, 100000 channels a pixel,
    // 600 components) among ones they take.
    QVariantMap wide = plain.toVariantMap();
    wide.insert(QStringLiteral("width"), 600);
    QVariantMap manyChannels = plain.toVariantMap();
    manyChannels.insert(QStringLiteral("pixelSize"), 100000);
    QVariantMap manyComponents = custom.toVariantMap();
    manyComponents.insert(QStringLiteral("components"), QString(QStringLiteral("R$$r$$8 Bits$$")).repeated(600));
    manyComponents.remove(QStringLiteral("componentsMap"));
    QVariantList damaged;
    for (int i = 0; i < 6000; ++i)
        damaged.append(i % 100 == 0 ? manyComponents : (i % 2 == 0 ? wide : manyChannels));
    damaged.append(plain.toVariantMap());
    write(QStringLiteral("seed-large-library-refused"), libraryOf(damaged));
    QByteArray xml = "<LEDFixtureLibrary>";
    for (int i = 0; i < 20000; ++i)
        xml += "<LEDFixture group=\"User Defined\" product=\"Unnamed\"><PixelMapping width=\"600\" height=\"1\" "
               "type=\"RGB\" pixelSize=\"100000\">1 2 3 </PixelMapping></LEDFixture>";
    xml += "</LEDFixtureLibrary>";
    write(QStringLiteral("seed-large-xml-refused"), xml);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Every insert stores a setting, and the settings file is synced to disk
    // each time: on a memory file system when there is one, so that the runs
    // measure the readers rather than the disk.
    static QTemporaryDir home(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/korvalite-fuzz-XXXXXX")
                                                                         : QDir::tempPath() + QStringLiteral("/korvalite-fuzz-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    static QCoreApplication application(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz"));
    qInstallMessageHandler(&quiet);
    static IgnoreEverything responder;
    Dialogs::setResponder(&responder);
    g_folder = home.path();
    QDir().mkpath(dataLocation());
    g_emptyLibrary = libraryOf({});

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString input = pathOf("input.kflb");
    writeFile(input, bytes);

    const std::unique_ptr<FixtureDefinitionsLibrary> library = emptyLibrary();
    if (!library->readBinaryFile(input) && library->definitionCount() != 0)
        std::abort();

    const QString text = QString::fromUtf8(bytes);
    {
        // The first call compiles the schema, of which Qt's schema engine
        // (QtXmlPatterns) loses a few kilobytes in reference cycles; not
        // ours to mend.
        __lsan::ScopedDisabler schemaEngine;
        (void)FixtureDefinitionsLibrary::validateLibraryText(text);
    }
    library->readXmlText(text);

    // What was merged is written, and what is written reads.
    const QString output = pathOf("output.kflb");
    if (!library->exportAll(output))
        std::abort();
    const std::unique_ptr<FixtureDefinitionsLibrary> reread = emptyLibrary();
    if (!reread->readBinaryFile(output))
        std::abort();
    if (library->definitionCount() == 0 && readFile(output) != g_emptyLibrary)
        std::abort();
    return 0;
}
