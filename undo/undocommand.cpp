#include "undo/undocommand.h"

#include "core/clock.h"
#include "core/log.h"
#include "document/document.h"

#include <cstdlib>

Surface *surfaceAtRow(Document *document, int row)
{
    return document ? document->surfaceAt(row) : nullptr;
}

void reportRowWithout(const char *function, int row, const char *kind)
{
    qLogMsg().noquote() << function << "row" << row << QStringLiteral("holds no %1; left out").arg(QLatin1String(kind));
}

UndoCommand::UndoCommand(Document *document, QUndoCommand *parent)
    : QUndoCommand(parent)
    , m_document(document)
{
}

UndoCommand::~UndoCommand() = default;

bool UndoCommand::withinMergeWindow(qint64 first, qint64 second)
{
    if (first < 0 || second < 0)
        return false;
    // The program clock is monotonic, so unlike a wall-clock time of day the
    // difference does not jump by a day at midnight.
    return std::llabs(second - first) <= MergeWindowMs;
}

void UndoCommand::stampTime()
{
    m_time = Clock::current().milliseconds();
}
