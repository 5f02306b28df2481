#pragma once

#include "document/document.h"
#include "document/surfacefield.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <type_traits>

// Records the document's change notices (Document::surfaceChanged) of one
// field, read as a QSignalSpy is: one entry per notice, holding the row and,
// for a field with members (a fixture slider, a light), the member. The
// writer each notice named is kept beside, in the same order.
class SurfaceChangeSpy : public QObject, public QList<QList<QVariant>>
{
public:
    SurfaceChangeSpy(Document *document, SurfaceField field)
    {
        connect(document, &Document::surfaceChanged, this,
            [this, field](int row, SurfaceField changed, int member, const void *sender) {
                if (changed != field)
                    return;
                QList<QVariant> arguments{row};
                if (member >= 0)
                    arguments << member;
                append(arguments);
                m_senders.append(sender);
            });
    }

    const QVector<const void *> &senders() const { return m_senders; }
    void clear()
    {
        QList<QList<QVariant>>::clear();
        m_senders.clear();
    }

private:
    QVector<const void *> m_senders;
};

// Calls f with the row (and the member, when f takes it) for each change
// notice of the field, as a connection to a signal of that one property
// would; the connection dies with the context.
template <typename F>
QMetaObject::Connection onSurfaceChange(Document *document, SurfaceField field, const QObject *context, F f)
{
    return QObject::connect(document, &Document::surfaceChanged, context,
        [field, f](int row, SurfaceField changed, int member, const void *) mutable {
            if (changed != field)
                return;
            if constexpr (std::is_invocable_v<F &, int, int>)
                f(row, member);
            else
                f(row);
        });
}
