// Arbitrary bytes, read twice: as a stored definition map (stream version 12,
// through the guarded variant reader) into FixtureDefinition::fromVariantMap,
// and as an XML document into readXml. Nothing may crash, leak or overflow;
// an accepted map is written and read back to the same map, and what the XML
// reader took is written and read back to the same grid.
#include "core/variantstream.h"
#include "fixtures/fixturedefinition.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

QByteArray streamed(const QVariantMap &map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out.setByteOrder(QDataStream::BigEndian);
    out << map;
    return bytes;
}

// Written as XML and read into a fresh definition, a definition keeps its
// size, and with the same components its mapping and mode.
void checkXmlRoundTrip(const FixtureDefinition &definition)
{
    QDomDocument document;
    const QDomElement element = definition.writeXml(document);
    FixtureDefinition read;
    read.readXml(element);
    if (read.width() != definition.width() || read.height() != definition.height())
        std::abort();
    // Names holding "$$", a high byte without its low byte: the components
    // text cannot carry every list. A grid without cells has no mapping text,
    // which reads back as an absent mapping, in mode 1.
    if (read.componentsString() != definition.componentsString()
        || read.componentCount() != definition.componentCount())
        return;
    if (read.pixelMappingString() != definition.pixelMappingString())
        std::abort();
    if (read.width() > 0 && read.height() > 0 && read.mappingMode() != definition.mappingMode())
        std::abort();
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    auto write = [&folder](const QString &name, const QByteArray &bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    };

    FixtureDefinition plain;
    plain.setWidth(4);
    plain.setHeight(2);
    plain.setAutoMapping(11);
    write(QStringLiteral("seed-rgb"), streamed(plain.toVariantMap()));

    FixtureDefinition custom;
    custom.setComponentSize(0, FixtureDefinition::Size16BitsHigh);
    custom.setComponentType(2, FixtureDefinition::Slider);
    custom.setPixelSize(4);
    custom.setComponentType(3, FixtureDefinition::Expresion);
    custom.setComponentExpression(3, QStringLiteral("noise(time)*2"));
    custom.setWidth(3);
    custom.setChannel(1, 0, -1);
    write(QStringLiteral("seed-custom"), streamed(custom.toVariantMap()));

    QVariantMap legacy = plain.toVariantMap();
    legacy.insert(QStringLiteral("manufacturer"), legacy.take(QStringLiteral("group")));
    legacy.insert(QStringLiteral("pixelSize"), 5);
    write(QStringLiteral("seed-legacy-size"), streamed(legacy));
    legacy.remove(QStringLiteral("pixelSize"));
    legacy.insert(QStringLiteral("components"), custom.componentsString());
    write(QStringLiteral("seed-legacy-text"), streamed(legacy));

    QDomDocument document;
    QDomElement library = document.createElement(QStringLiteral("LEDFixtureLibrary"));
    document.appendChild(library);
    library.appendChild(custom.writeXml(document));
    write(QStringLiteral("seed-xml-custom"), document.toByteArray());
    QDomDocument single;
    single.appendChild(plain.writeXml(single));
    QDomElement mapping = single.documentElement().firstChildElement();
    mapping.setAttribute(QStringLiteral("pixelSize"), QStringLiteral("6"));
    write(QStringLiteral("seed-xml-size"), single.toByteArray());

    // Large seeds of one damaged record repeated (a few MB each): component
    // lists far past the bound, in every form a definition is read from.
    QVariantMap longText = plain.toVariantMap();
    longText.insert(QStringLiteral("type"), QStringLiteral("Custom"));
    longText.insert(QStringLiteral("components"),
        QString(QStringLiteral("Expresion$$e$$16 Bits$$x*$$R$$")).repeated(60000) + QStringLiteral("R$$r"));
    write(QStringLiteral("seed-large-components-text"), streamed(longText));
    QVariantMap longList = custom.toVariantMap();
    QVariantList components;
    QVariantMap damaged = custom.components().first().toVariantMap();
    damaged.insert(QStringLiteral("size"), 7);
    for (int i = 0; i < 10000; ++i)
        components.append(i % 1000 == 999 ? damaged : custom.components().first().toVariantMap());
    longList.insert(QStringLiteral("componentsMap"), components);
    write(QStringLiteral("seed-large-components-map"), streamed(longList));
    QByteArray longXml = "<LEDFixture group=\"Bars\" product=\"Long\"><PixelMapping width=\"600\" height=\"1\" "
                         "type=\"Custom\" components=\"";
    for (int i = 0; i < 100000; ++i)
        longXml += "Slider$$s$$8 Bits$$";
    longXml += "\">" + QByteArray("1 ").repeated(20000) + "</PixelMapping></LEDFixture>";
    write(QStringLiteral("seed-large-xml-components"), longXml);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    static QCoreApplication application(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz"));
    qInstallMessageHandler(&quiet);

    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        in.setVersion(QDataStream::Qt_4_6);
        in.setByteOrder(QDataStream::BigEndian);
        QVariantMap map;
        FixtureDefinition definition;
        if (VariantStream::readMap(in, &map) && definition.fromVariantMap(map)) {
            const QVariantMap written = definition.toVariantMap();
            FixtureDefinition read;
            if (!read.fromVariantMap(written))
                std::abort();
            if (streamed(read.toVariantMap()) != streamed(written))
                std::abort();
            checkXmlRoundTrip(definition);
            (void)definition.channelCount();
            (void)definition.freeChannels();
            (void)definition.description();
        }
    }

    QDomDocument document;
    if (document.setContent(bytes)) {
        FixtureDefinition definition;
        definition.readXml(document.documentElement());
        const QDomElement first = document.documentElement().firstChildElement(QStringLiteral("LEDFixture"));
        if (!first.isNull())
            definition.readXml(first);
        checkXmlRoundTrip(definition);
        (void)definition.channelCount();
        (void)definition.freeChannels();
    }
    return 0;
}
