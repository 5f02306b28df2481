/*
 * Finds the proxy models that separate two item models and carries selections across them in
 * either direction. The constructor walks both models' sources to where they meet and keeps only
 * the proxies on the way, in two chains. Mapping to the linked model goes down the view chain with
 * mapSelectionToSource and up the linked chain with mapSelectionFromSource; mapping back runs both
 * chains in reverse with the calls swapped. Single indexes travel as selections of one cell.
 */
#include "document/qproxyindexmapper.h"

namespace {

// Null once the source is no proxy, which ends the constructor's walks.
QAbstractProxyModel *sourceProxy(QAbstractProxyModel *proxy)
{
    return qobject_cast<QAbstractProxyModel *>(proxy->sourceModel());
}

bool isValidRange(const QItemSelectionRange &range)
{
    const QModelIndex topLeft = range.topLeft();
    const QModelIndex bottomRight = range.bottomRight();
    return topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == bottomRight.parent()
        && bottomRight.row() >= topLeft.row() && bottomRight.column() >= topLeft.column();
}

} // namespace

QProxyIndexMapper::QProxyIndexMapper(QAbstractItemModel *viewModel, QAbstractItemModel *linkedModel, QObject *parent)
    : QObject(parent)
    , m_viewModel(viewModel)
    , m_linkedModel(linkedModel)
{
    // Both chains stay empty here, so the mappings hand a selection back unchanged.
    if (!linkedModel || linkedModel == viewModel)
        return;

    // The linked model's proxies, the one nearest the common source first.
    QList<QAbstractProxyModel *> linkedSide;
    for (QAbstractProxyModel *proxy = qobject_cast<QAbstractProxyModel *>(linkedModel); proxy;
         proxy = sourceProxy(proxy)) {
        linkedSide.prepend(proxy);
        if (proxy->sourceModel() == viewModel) {
            // The view model lies under the linked model: climb only.
            for (QAbstractProxyModel *p : qAsConst(linkedSide))
                m_linkedChain.append(p);
            return;
        }
    }

    for (QAbstractProxyModel *proxy = qobject_cast<QAbstractProxyModel *>(viewModel); proxy;
         proxy = sourceProxy(proxy)) {
        m_viewChain.append(proxy);
        // With view V over A and linked L over B over A, linkedSide is A, B, L and the meeting is
        // at 0. V goes into the view chain, B and L into the linked one; the shared A is left out,
        // as mapping through it would go down and straight up again.
        const int meeting = linkedSide.indexOf(sourceProxy(proxy));
        if (sourceProxy(proxy) && meeting >= 0) {
            for (int i = meeting + 1; i < linkedSide.size(); ++i)
                m_linkedChain.append(linkedSide.at(i));
            return;
        }
    }

    // No proxy in common: both chains end on the same plain source model.
    for (QAbstractProxyModel *p : qAsConst(linkedSide))
        m_linkedChain.append(p);
}

QProxyIndexMapper::~QProxyIndexMapper() = default;

QItemSelection QProxyIndexMapper::validRanges(const QItemSelection &selection)
{
    QItemSelection result;
    for (const QItemSelectionRange &range : selection) {
        if (isValidRange(range))
            result.append(range);
    }
    return result;
}

QItemSelection QProxyIndexMapper::mapSelectionToLinked(const QItemSelection &selection) const
{
    if (selection.isEmpty())
        return QItemSelection();
    QItemSelection result = selection;
    for (const QPointer<QAbstractProxyModel> &proxy : m_viewChain) {
        if (!proxy)
            return QItemSelection();
        // Ranges a proxy could not map are dropped before the next proxy sees them.
        result = validRanges(proxy->mapSelectionToSource(result));
    }
    for (const QPointer<QAbstractProxyModel> &proxy : m_linkedChain) {
        if (!proxy)
            return QItemSelection();
        result = validRanges(proxy->mapSelectionFromSource(result));
    }
    return result;
}

QItemSelection QProxyIndexMapper::mapSelectionFromLinked(const QItemSelection &selection) const
{
    if (selection.isEmpty())
        return QItemSelection();
    QItemSelection result = selection;
    // Backwards, because the linked model is the last entry and its selection must leave through
    // that proxy first.
    for (int i = m_linkedChain.size() - 1; i >= 0; --i) {
        const QPointer<QAbstractProxyModel> &proxy = m_linkedChain.at(i);
        if (!proxy)
            return QItemSelection();
        result = validRanges(proxy->mapSelectionToSource(result));
    }
    for (int i = m_viewChain.size() - 1; i >= 0; --i) {
        const QPointer<QAbstractProxyModel> &proxy = m_viewChain.at(i);
        if (!proxy)
            return QItemSelection();
        result = validRanges(proxy->mapSelectionFromSource(result));
    }
    return result;
}

QModelIndex QProxyIndexMapper::mapToLinked(const QModelIndex &index) const
{
    // An invalid index makes an empty selection, and an index filtered out on the way leaves none,
    // so both come back as an invalid index.
    const QItemSelection mapped = mapSelectionToLinked(QItemSelection(index, index));
    return mapped.isEmpty() ? QModelIndex() : mapped.indexes().value(0);
}

QModelIndex QProxyIndexMapper::mapFromLinked(const QModelIndex &index) const
{
    const QItemSelection mapped = mapSelectionFromLinked(QItemSelection(index, index));
    return mapped.isEmpty() ? QModelIndex() : mapped.indexes().value(0);
}
