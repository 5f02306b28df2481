#pragma once

#include <vector>

class QTableView;

// Shares a table's visible width among its columns by weight, no column
// narrower than its header text and its cells need: a column short of room
// takes it from the others as far as they have room to spare, and the table
// scrolls sideways when the whole does not fit.
void shareColumnWidths(QTableView *table, const std::vector<int> &weights);
