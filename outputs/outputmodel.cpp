/*
 * Keeps a document's outputs as the rows of a list model and turns them into a variant map and
 * back. Every change of the list runs between the model's begin and end calls, so views and the
 * selection model follow it. Outputs made by newOutput() enter the list only through
 * insertOutput(), while loading empties the model, fills it again and works out the projector
 * counter from the names it finds.
 */
#include "outputs/outputmodel.h"

#include "outputs/output.h"

#include <QtCore/QRegularExpression>

OutputModel::OutputModel(Document *document, QObject *parent)
    : QAbstractListModel(parent), m_document(document), m_selectionModel(new QItemSelectionModel(this, this))
{
    m_backgroundFiles.addBuiltInEntry(BackgroundFilePath(tr("None"), true));
    m_maskFiles.addBuiltInEntry(BackgroundFilePath(tr("None"), true));
}

OutputModel::~OutputModel()
{
    // The list holds plain pointers, so the outputs must be deleted here. The selection model, a
    // child object, is still alive at this point and hears of the removal.
    clear();
}

int OutputModel::rowCount(const QModelIndex &) const
{
    return m_outputs.size();
}

QVariant OutputModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_outputs.size())
        return QVariant();
    const Output *output = m_outputs.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return output->name();
    case ActiveRole:
        return output->isActive();
    case OutputRole:
        return QVariant::fromValue(output);
    case InactiveRole:
        return !output->isActive();
    default:
        return QVariant();
    }
}

Output *OutputModel::output(int row) const
{
    return row >= 0 && row < m_outputs.size() ? m_outputs.at(row) : nullptr;
}

int OutputModel::rowOf(const Output *output) const
{
    for (int row = 0; row < m_outputs.size(); ++row) {
        if (m_outputs.at(row) == output)
            return row;
    }
    // output() answers null for -1, so the result can be passed on unchecked.
    return -1;
}

Output *OutputModel::newOutput()
{
    Output *output = nullptr;
    if (m_outputs.isEmpty()) {
        // Matching the first output to a display belongs to the display
        // enumeration; until an entry is assigned it keeps its defaults.
        output = new Output(tr("Main Projector"));
    } else {
        // Taking an output out does not lower the counter, so its number is not given out again
        // before the next clear() or load.
        ++m_projectorCounter;
        output = new Output(tr("Projector %1").arg(m_projectorCounter));
        output->setManuallySetup(true);
    }
    return output;
}

void OutputModel::insertOutput(int row, Output *output)
{
    // The row is clamped before the views are told of it: with three outputs, 9 becomes 3 (append)
    // and -1 becomes 0.
    row = qBound(0, row, m_outputs.size());
    beginInsertRows(QModelIndex(), row, row);
    m_outputs.insert(row, output);
    endInsertRows();
}

Output *OutputModel::takeOutput(int row)
{
    if (row < 0 || row >= m_outputs.size())
        return nullptr;
    beginRemoveRows(QModelIndex(), row, row);
    Output *output = m_outputs.takeAt(row);
    endRemoveRows();
    return output;
}

void OutputModel::clear()
{
    // An empty list would announce the rows 0 to -1, which is no valid range.
    if (!m_outputs.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_outputs.size() - 1);
        qDeleteAll(m_outputs);
        m_outputs.clear();
        endRemoveRows();
    }
    m_backgroundFiles.clearUserEntries();
    m_maskFiles.clearUserEntries();
    m_projectorCounter = 0;
}

void OutputModel::setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags flags)
{
    m_selectionModel->setCurrentIndex(index, flags);
}

bool OutputModel::hasSelection() const
{
    // Only selected rows count: an index made current with NoUpdate leaves this false.
    return !m_selectionModel->selectedRows(0).isEmpty();
}

QVariantMap OutputModel::toVariantMap() const
{
    QVariantList outputs;
    // Saved in row order; loading appends in the same order, so each output gets its row back.
    for (const Output *output : m_outputs)
        outputs.append(output->toVariantMap());
    QVariantMap map;
    map.insert(QStringLiteral("outputs"), outputs);
    map.insert(QStringLiteral("backgrounds"), m_backgroundFiles.toVariantList());
    map.insert(QStringLiteral("masks"), m_maskFiles.toVariantList());
    return map;
}

void OutputModel::fromVariantMap(const QVariantMap &map, int projectFileVersion)
{
    clear();
    const QVariantList outputs = map.value(QStringLiteral("outputs")).toList();
    if (!outputs.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, outputs.size() - 1);
        for (const QVariant &element : outputs) {
            Output *output = new Output(QString());
            output->fromVariantMap(element.toMap(), projectFileVersion);
            m_outputs.append(output);
        }
        endInsertRows();
    }

    // The highest number in use wins: after loading "Projector 3" and "Projector 7" the next new
    // output is "Projector 8". Names with anything before or after the pattern do not count.
    m_projectorCounter = 0;
    static const QRegularExpression projector(QStringLiteral("^Projector (\\d+)$"));
    for (const Output *output : qAsConst(m_outputs)) {
        const QRegularExpressionMatch match = projector.match(output->name());
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const int number = match.captured(1).toInt(&ok);
        // A number too large for an int fails to convert and is passed over.
        if (ok && number > m_projectorCounter)
            m_projectorCounter = number;
    }

    updateOutputs();

    if (map.contains(QStringLiteral("backgrounds")))
        m_backgroundFiles.fromVariantList(map.value(QStringLiteral("backgrounds")).toList());
    if (map.contains(QStringLiteral("masks")))
        m_maskFiles.fromVariantList(map.value(QStringLiteral("masks")).toList());
}

void OutputModel::updateOutputs()
{
    // Windows and display assignment come with the output views; the
    // pictures are all an output shows without them.
    for (Output *output : qAsConst(m_outputs))
        output->updatePixmaps();
}
