#include "document/qproxyitemselectionmodel.h"

#include "document/qproxyindexmapper.h"

#include <QtCore/QPointer>

struct QProxyItemSelectionModel::Private {
    QPointer<QItemSelectionModel> linked;
    // A child of the selection model.
    QProxyIndexMapper *mapper = nullptr;
};

QProxyItemSelectionModel::QProxyItemSelectionModel(QAbstractItemModel *viewModel,
    QItemSelectionModel *linkedSelectionModel, QObject *parent)
    : QItemSelectionModel(viewModel, parent)
    , d(std::make_unique<Private>())
{
    d->linked = linkedSelectionModel;
    d->mapper = new QProxyIndexMapper(viewModel, linkedSelectionModel ? linkedSelectionModel->model() : nullptr, this);
    if (linkedSelectionModel) {
        connect(linkedSelectionModel, &QItemSelectionModel::selectionChanged, this,
            &QProxyItemSelectionModel::sourceSelectionChanged, Qt::DirectConnection);
    }
}

QProxyItemSelectionModel::~QProxyItemSelectionModel() = default;

void QProxyItemSelectionModel::select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    // The base builds the one-cell selection and calls the overload below.
    QItemSelectionModel::select(index, command);
}

void QProxyItemSelectionModel::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    // A sorting or filtering proxy builds its top-level mapping when asked for
    // its row count; the mappings below rely on it.
    if (model())
        model()->rowCount();
    const QItemSelection valid = QProxyIndexMapper::validRanges(selection);
    if (d->linked)
        d->linked->select(d->mapper->mapSelectionToLinked(valid), command);
    followLinked();
}

void QProxyItemSelectionModel::sourceSelectionChanged(const QItemSelection &, const QItemSelection &)
{
    followLinked();
}

void QProxyItemSelectionModel::followLinked()
{
    if (model())
        model()->rowCount();
    const QItemSelection mapped =
        d->linked ? d->mapper->mapSelectionFromLinked(d->linked->selection()) : QItemSelection();
    // selection() leaves out ranges whose rows went away with a proxy, while
    // hasSelection() still counts them: an empty result must clear those too.
    if (mapped != selection() || (mapped.isEmpty() && hasSelection()))
        QItemSelectionModel::select(mapped, QItemSelectionModel::ClearAndSelect);
    if (model())
        model()->rowCount();
}
