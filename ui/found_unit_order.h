#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "found_sort.h"
#include "text_sort_keys.h"
#include "unit_log_model.h"

class UnitRegistry;

// Puts `rows`, stored indexes of found-unit rows in the order the list shows them unsorted, in `sort`'s
// order: by unit address (as numbers), serial number, unit id, text (by `textKeys`) or the time the
// unit was last heard. Rows with equal fields keep the order they came in, whichever the direction.
// Only the indexes move; the rows are read where they are.
void SortFoundRows(std::vector<std::uint32_t>& rows, FoundSort sort, const std::deque<UnitLogRow>& stored,
                   const UnitRegistry& units, TextSortKeys& textKeys);
