// The output model's set-up map: what a project and a set-up file hold of
// the outputs, their background and mask pictures.

#include "document/outputmodel.h"

#include "core/log.h"
#include "core/savefile.h"
#include "outputs/output.h"
#include "outputs/setupfile.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

namespace {

// These keys serve both directions. A map saved under other keys would load as one without
// outputs, because value() gives an empty list for a key it lacks.
const QString kOutputsKey = QLatin1String(OutputSetupFile::OutputsKey);
const QString kBackgroundsKey = QLatin1String(OutputSetupFile::BackgroundsKey);
const QString kMasksKey = QLatin1String(OutputSetupFile::MasksKey);

} // namespace

QVariantMap OutputModel::toVariantMap() const
{
    // The list follows row order, so an output's place in it is the row it gets when the map is
    // read back.
    QVariantList outputs;
    for (const Output *output : m_outputs)
        outputs.append(output->toVariantMap());
    QVariantMap map;
    map.insert(kOutputsKey, outputs);
    map.insert(kBackgroundsKey, m_backgroundFiles.toVariantList());
    map.insert(kMasksKey, m_maskFiles.toVariantList());
    return map;
}

void OutputModel::fromVariantMap(const QVariantMap &map, int projectFileVersion)
{
    clear();
    const QVariantList outputs = map.value(kOutputsKey).toList();
    // An empty list would announce rows 0 to -1, a range Qt doesn't allow; three outputs announce
    // 0 to 2.
    if (!outputs.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, outputs.size() - 1);
        for (const QVariant &element : outputs) {
            // Each element becomes a row, even one that is not a map (toMap() is then empty), so
            // the rows added match the number announced.
            Output *output = new Output(QString());
            output->fromVariantMap(element.toMap(), projectFileVersion);
            m_outputs.append(output);
        }
        endInsertRows();
    }

    // New outputs are numbered on from the highest "Projector %1" read.
    m_projectorCounter = 0;
    // Names "Main Projector", "Projector 2" and "Projector 7" leave the counter at 7. The anchors
    // keep a name such as "Projector 7 left" out.
    static const QRegularExpression projector(QStringLiteral("^Projector (\\d+)$"));
    for (const Output *output : qAsConst(m_outputs)) {
        const QRegularExpressionMatch match = projector.match(output->name());
        if (!match.hasMatch())
            continue;
        // Digits too large for an int leave ok false, and that name doesn't count.
        bool ok = false;
        const int number = match.captured(1).toInt(&ok);
        if (ok && number > m_projectorCounter)
            m_projectorCounter = number;
    }

    // Every output onto a screen, then the windows of the active ones.
    outputDevicesUpdated();
    updateOutputs();

    // Without its key a picture list stays as clear() left it.
    if (map.contains(kBackgroundsKey))
        m_backgroundFiles.fromVariantList(map.value(kBackgroundsKey).toList());
    if (map.contains(kMasksKey))
        m_maskFiles.fromVariantList(map.value(kMasksKey).toList());
}

bool OutputModel::writeSetupFile(const QString &fileName) const
{
    const QVariantMap setup = toVariantMap();
    QString error;
    if (!SaveFile::write(fileName, [&setup](QIODevice *device) { return OutputSetupFile::write(device, setup); }, &error)) {
        qLogMsg() << Q_FUNC_INFO << "cannot write" << fileName << ":" << error << "- the file stays as it was";
        return false;
    }
    return true;
}

bool OutputModel::readSetupFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qLogMsg() << Q_FUNC_INFO << "cannot open" << fileName << ":" << file.errorString();
        return false;
    }
    QVariantMap setup;
    // The file is read into a local map first, so a failure returns before fromVariantMap() clears
    // the model.
    if (!OutputSetupFile::read(&file, &setup)) {
        qLogMsg() << Q_FUNC_INFO << fileName << "is not an output set-up; the outputs stay as they are";
        return false;
    }
    fromVariantMap(setup);
    return true;
}
