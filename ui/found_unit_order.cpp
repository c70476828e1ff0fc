#include "found_unit_order.h"

#include <algorithm>
#include <numeric>

#include "unit_registry.h"

namespace {

// A row with its key and the place it came in, which orders rows of equal keys.
struct KeyedRow {
  std::uint64_t key;
  std::uint32_t place;
  std::uint32_t row;
  bool operator<(const KeyedRow& other) const {
    return key != other.key ? key < other.key : place < other.place;
  }
};

// Each distinct text of `textIds` (sorted, without repeats) gets its rank in collation order; texts
// that collate alike share one.
std::vector<std::uint32_t> TextRanks(const std::vector<std::uint32_t>& textIds, const UnitRegistry& units,
                                     TextSortKeys& textKeys) {
  // Every key is made before any is pointed at: making one may move the others.
  for (const std::uint32_t id : textIds) textKeys.Of(id, units);
  std::vector<const QCollatorSortKey*> keys;
  keys.reserve(textIds.size());
  for (const std::uint32_t id : textIds) keys.push_back(&textKeys.Of(id, units));
  std::vector<std::uint32_t> byText(textIds.size());
  std::iota(byText.begin(), byText.end(), 0u);
  std::sort(byText.begin(), byText.end(),
            [&](std::uint32_t a, std::uint32_t b) { return keys[a]->compare(*keys[b]) < 0; });
  std::vector<std::uint32_t> ranks(textIds.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < byText.size(); ++i) {
    if (i > 0 && keys[byText[i - 1]]->compare(*keys[byText[i]]) != 0) ++rank;
    ranks[byText[i]] = rank;
  }
  return ranks;
}

std::uint32_t TextIdOf(const UnitLogRow& row, const UnitRegistry& units) {
  return row.id < static_cast<std::uint32_t>(units.Count())
             ? units.Unit(static_cast<int>(row.id)).first.textId
             : 0;
}

}  // namespace

void SortFoundRows(std::vector<std::uint32_t>& rows, FoundSort sort, const std::deque<UnitLogRow>& stored,
                   const UnitRegistry& units, TextSortKeys& textKeys) {
  if (!sort.IsSorted()) return;

  std::vector<std::uint32_t> textIds;
  std::vector<std::uint32_t> textRanks;
  if (sort.key == FoundSortKey::Text) {
    textIds.reserve(rows.size());
    for (const std::uint32_t row : rows) textIds.push_back(TextIdOf(stored[row], units));
    std::sort(textIds.begin(), textIds.end());
    textIds.erase(std::unique(textIds.begin(), textIds.end()), textIds.end());
    textRanks = TextRanks(textIds, units, textKeys);
  }
  const auto keyOf = [&](const UnitLogRow& row) -> std::uint64_t {
    switch (sort.key) {
      case FoundSortKey::Address:
        return row.unitAddress;
      case FoundSortKey::Serial:
        return row.serialNumber;
      case FoundSortKey::UnitId:
        return row.unitId;
      case FoundSortKey::Text: {
        const auto at = std::lower_bound(textIds.begin(), textIds.end(), TextIdOf(row, units));
        return textRanks[static_cast<std::size_t>(at - textIds.begin())];
      }
      case FoundSortKey::LastHeard:
        if (row.id >= static_cast<std::uint32_t>(units.Count())) return 0;
        // The monotonic clock, which no setting of the wall clock moves; its sign bit flipped, so
        // that the numbers order as unsigned ones.
        return static_cast<std::uint64_t>(units.Unit(static_cast<int>(row.id)).lastHeardMonotonicMs) ^
               (std::uint64_t{1} << 63);
      case FoundSortKey::Original:
        break;
    }
    return 0;
  };

  std::vector<KeyedRow> keyed;
  keyed.reserve(rows.size());
  for (std::uint32_t place = 0; place < rows.size(); ++place) {
    const std::uint64_t key = keyOf(stored[rows[place]]);
    keyed.push_back({sort.descending ? ~key : key, place, rows[place]});
  }
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) rows[i] = keyed[i].row;
}
