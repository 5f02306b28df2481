#include "ui/control/columnshares.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

#include <algorithm>
#include <numeric>

void shareColumnWidths(QTableView *table, const std::vector<int> &weights)
{
    const int count = int(weights.size());
    const int total = std::accumulate(weights.begin(), weights.end(), 0);
    if (count == 0 || total <= 0)
        return;
    const int width = table->viewport()->width();
    QHeaderView *header = table->horizontalHeader();

    std::vector<int> widths(std::size_t(count), 0);
    std::vector<int> needs(std::size_t(count), 0);
    int shortfall = 0;
    int spare = 0;
    for (int column = 0; column < count; ++column) {
        const std::size_t i = std::size_t(column);
        widths[i] = weights[i] * width / total;
        // The view's own hint is public in the base class only.
        const QAbstractItemView *view = table;
        needs[i] = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
        if (widths[i] < needs[i])
            shortfall += needs[i] - widths[i];
        else
            spare += widths[i] - needs[i];
    }
    for (int column = 0; column < count; ++column) {
        const std::size_t i = std::size_t(column);
        if (widths[i] < needs[i]) {
            widths[i] = needs[i];
        } else if (shortfall > 0 && spare > 0) {
            // Each column with room gives in proportion to the room it has.
            const int room = widths[i] - needs[i];
            widths[i] -= int(qint64(std::min(shortfall, spare)) * room / spare);
        }
        table->setColumnWidth(column, widths[i]);
    }
}
