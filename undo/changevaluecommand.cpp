/*
 * Serves the ChangeValueCommand template: the element overloads let its targetOf find a row in
 * either model, and typeFromSignature yields the type names that signature puts into the log line
 * of undo and redo.
 */
#include "undo/changevaluecommand.h"

#include "document/document.h"
#include "document/outputmodel.h"
#include "surfaces/surface.h"

#include <QtCore/QObject>

// --- Support ---------------------------------------------------------------------------

namespace ValueCommandSupport {

Surface *element(Document *document, int row)
{
    return document->surfaceAt(row);
}

Output *element(OutputModel *model, int row)
{
    return model->output(row);
}

void announce(Document &document, int row, SurfaceField field)
{
    Q_EMIT document.surfaceChanged(row, field, -1, nullptr);
}

QString typeFromSignature(const char *signature)
{
    // GCC writes "... [with T = double]", clang "... [T = double]"; the type
    // runs from there to the closing bracket or, with more parameters, the
    // next separator.
    const QString text = QString::fromLatin1(signature);
    const QString marker = QStringLiteral("T = ");
    const int start = text.lastIndexOf(marker);
    if (start < 0)
        return text;
    int end = text.lastIndexOf(QLatin1Char(']'));
    const int separator = text.indexOf(QLatin1Char(';'), start);
    // The nearer end wins: in "[with T = double; U = int]" the semicolon comes before the bracket,
    // so "double" is left.
    if (separator >= 0 && (end < 0 || separator < end))
        end = separator;
    if (end < 0)
        end = text.size();
    return text.mid(start + marker.size(), end - start - marker.size()).trimmed();
}

QString signature(const QString &model, const QString &value, const QString &target, const char *function)
{
    // One arg call fills every place in a single pass, so a percent sign inside a type name is
    // never taken for a place.
    return QStringLiteral("virtual void ChangeValueCommand<%1, %2, %3>::%4() [DM = %1, T = %2, C = %3]")
        .arg(model, value, target, QString::fromLatin1(function));
}

} // namespace ValueCommandSupport
