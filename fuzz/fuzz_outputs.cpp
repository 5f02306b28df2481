// Arbitrary bytes, read as an output set-up file (".koros") into an output
// model and as the map of one output into an output; whatever loads is saved
// and read again. Nothing may crash, hang or leak.
#include "core/relinking.h"
#include "core/variantstream.h"
#include "document/outputmodel.h"
#include "document/streamtypes.h"
#include "outputs/output.h"
#include "outputs/setupfile.h"
#include "platform/displays/displays.h"

#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// One display, the same on every run, in place of the machine's.
class FixedDisplays : public DisplayProvider
{
public:
    // Writes through ok unconditionally, so callers must pass a valid pointer.
    QVector<DisplayInfo> activeDisplays(bool *ok) const override
    {
        DisplayInfo info;
        info.name = QStringLiteral("DP-1");
        info.productName = QStringLiteral("Fuzz");
        info.geometry = QRect(0, 0, 1920, 1080);
        info.availableGeometry = info.geometry;
        info.primary = true;
        info.currentMode.width = 1920;
        info.currentMode.height = 1080;
        info.currentMode.refreshRate = 60.0;
        *ok = true;
        return {info};
    }
};

// Serves both the seeds and the round trip below, so both go through the same writer. The returned
// QByteArray shares the buffer's data by reference count and stays valid after the buffer is gone.
QByteArray setupBytes(const QVariantMap &setup)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    OutputSetupFile::write(&buffer, setup);
    return buffer.data();
}

QVariantMap seedSetup()
{
    OutputModel model(nullptr, nullptr);
    // Inserting at rowCount() appends, so the indices used below follow this list: output(1) is
    // "Projector 2" and output(2) is "Projector 7".
    for (const char *name : {"Main Projector", "Projector 2", "Projector 7"})
        model.insertOutput(model.rowCount(), new Output(QString::fromLatin1(name)));
    Output *second = model.output(1);
    second->setPosition(QPointF(0.5, -0.25));
    second->setRotation(30.0);
    second->setScale(1.5);
    second->setFlip(true, false);
    second->setManuallySetup(true);
    second->setBackgroundOpacity(0.5);
    model.output(2)->setScaledSize(QSizeF(1.6, 0.9));
    model.backgroundFiles().appendEntry(BackgroundFilePath(QStringLiteral("back.png"), true));
    return model.toVariantMap();
}

void writeSeeds(const QString &folder)
{
    QDir().mkpath(folder);
    const QVariantMap setup = seedSetup();
    // The third seed is the map of one output alone, entry 1, the one given a position, rotation
    // and flip above. QList::value() yields an invalid variant past the end, and so an empty map,
    // where operator[] would be out of bounds.
    const QList<QPair<QString, QByteArray>> seeds{
        {QStringLiteral("seed-setup"), setupBytes(setup)},
        {QStringLiteral("seed-empty"), setupBytes(QVariantMap{{QStringLiteral("outputs"), QVariantList()}})},
        {QStringLiteral("seed-output"), setupBytes(setup.value(QStringLiteral("outputs")).toList().value(1).toMap())},
    };
    for (const auto &seed : seeds) {
        QFile file(folder + QLatin1Char('/') + seed.first);
        if (file.open(QIODevice::WriteOnly))
            file.write(seed.second);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir home;
    // The environment has to be set before the application is constructed, because Qt picks its
    // platform plugin there.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("QT_QPA_PLATFORM", "minimal");
    static QApplication application(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalite"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz"));
    registerStreamTypes();
    qInstallMessageHandler(&quiet);
    // Static because only its address is handed over: the provider must outlive every later query.
    static FixedDisplays displays;
    setDisplayProvider(&displays);
    // Picture names resolve against an empty folder.
    static QTemporaryDir project;
    DocumentResourcesRelinkingHandler::instance()->setProjectFolders(QDir(project.path()), QDir(project.path()));

    // The variable's value is the folder to fill. This comes after the set-up above because the
    // seeds are built from a real model and written as variants, which need the application and
    // the stream types.
    const QByteArray seeds = qgetenv("KORVALITE_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Kept for the whole run and reached through a static pointer, so a leak checker does not
    // count it.
    static OutputModel *model = new OutputModel(nullptr, nullptr);
    // No copy is made: the array points into the fuzzer's memory, which is valid only during this
    // call, so nothing that outlives the call may keep it.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));

    // As a set-up file: what reads is saved and must read again.
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QVariantMap setup;
        if (OutputSetupFile::read(&buffer, &setup)) {
            model->fromVariantMap(setup);
            QBuffer saved;
            // Saved from the model's state, not from the map just read, so the check covers what
            // the model made of the input. Only readability is tested; the two maps are not
            // compared.
            saved.setData(setupBytes(model->toVariantMap()));
            saved.open(QIODevice::ReadOnly);
            QVariantMap again;
            if (!OutputSetupFile::read(&saved, &again))
                std::abort();
            // The model is shared between inputs, so it is emptied before the next one.
            model->clear();
        }
    }

    // As the map of one output, of a current and of an old project.
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        // Must precede the read, since QDataStream's encoding of many types depends on the
        // version.
        in.setVersion(OutputSetupFile::StreamVersion);
        QVariantMap map;
        if (VariantStream::readMap(in, &map)) {
            // The same map is loaded under both version numbers, each time into a fresh output, so
            // nothing carries over from one to the other.
            for (int version : {Output::kCurrentFileVersion, 4}) {
                Output output{QString()};
                output.fromVariantMap(map, version);
                const QVariantMap saved = output.toVariantMap();
                Output again{QString()};
                again.fromVariantMap(saved);
                // The answer is dropped; the call runs the hit test on whatever geometry survived
                // the load, save and reload.
                again.containsStagePoint(QPointF(0.1, 0.2));
            }
        }
    }
    return 0;
}
