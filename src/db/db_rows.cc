/*
 * Stores a result set as one flat array of text cells with a parallel array of null flags, and
 * reads it back through a cursor. A result is loaded by ResetTo and then one AppendRow for each
 * row. Readers that take a name turn it into an index first, and value reads pass through
 * CurrentSlot, which checks the cursor and the index. Integers are parsed from the text at each
 * read.
 */
#include "db/db_rows.h"

#include <charconv>
#include <limits>

#include "db/ascii.h"
#include "db/db_error.h"

namespace spmorv {

void TDbRows::ResetTo(const std::vector<std::string>& columns) {
  if (columns_ != columns) columns_ = columns;
  row_count_ = 0;
  current_ = 0;
}

std::string* TDbRows::AppendRow() {
  // With 3 columns and 2 rows held, the new row takes cells 6 to 8.
  const size_t first = row_count_ * columns_.size();
  const size_t end = first + columns_.size();
  // Growing may move the strings, so a pointer returned for an earlier row must not be used after
  // this call.
  if (cells_.size() < end) cells_.resize(end);
  if (nulls_.size() < end) nulls_.resize(end);
  for (size_t i = first; i < end; ++i) {
    // A reused cell may still hold text or a null flag from the previous result.
    cells_[i].clear();
    nulls_[i] = 0;
  }
  ++row_count_;
  return cells_.data() + first;
}

int TDbRows::FindField(std::string_view name) const {
  // When two columns have the same name, the first one wins.
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (EqualsIgnoringCase(columns_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

int TDbRows::IndexOf(std::string_view name) const {
  int index = FindField(name);
  if (index < 0) throw DbError("field '" + std::string(name) + "' not found", kSqlStateNoField);
  return index;
}

size_t TDbRows::CurrentSlot(int index) const {
  if (Eof()) throw DbError("no current row: the result is at its end");
  if (index < 0 || index >= FieldCount()) {
    throw DbError("field index " + std::to_string(index) + " out of range", kSqlStateNoField);
  }
  return Slot(static_cast<int>(current_), index);
}

std::string TDbRows::AsString(std::string_view name) const { return AsString(IndexOf(name)); }
std::string TDbRows::AsString(int index) const { return std::string(View(index)); }

std::string_view TDbRows::View(int index) const {
  const size_t slot = CurrentSlot(index);
  return nulls_[slot] ? std::string_view() : std::string_view(cells_[slot]);
}

bool TDbRows::IsNull(std::string_view name) const { return nulls_[CurrentSlot(IndexOf(name))] != 0; }

int64_t TDbRows::ParseInt(int index, int64_t min, int64_t max) const {
  const size_t slot = CurrentSlot(index);
  const bool is_null = nulls_[slot] != 0;
  std::string_view text = is_null ? std::string_view() : std::string_view(cells_[slot]);
  // Integers may come back as "12" or, from NUMBER columns, "12.0".
  size_t end = text.find('.');
  // "12.0" splits into "12" and "0" and is accepted, as is "12."; "12.5" fails on its fraction and
  // ".0" on its empty whole part.
  std::string_view whole = text.substr(0, end);
  bool fraction_zero = end == std::string_view::npos ||
                       text.substr(end + 1).find_first_not_of('0') == std::string_view::npos;
  // from_chars takes a leading minus but not a plus.
  if (!whole.empty() && whole.front() == '+') whole.remove_prefix(1);
  int64_t value = 0;
  auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), value);
  // A ptr short of the end means trailing characters, as in "12a". A null comes here as empty text
  // and raises the same error.
  if (is_null || whole.empty() || ec != std::errc() || ptr != whole.data() + whole.size() ||
      !fraction_zero || value < min || value > max) {
    throw DbError("field '" + columns_[static_cast<size_t>(index)] + "': '" + std::string(text) +
                      "' is not a valid integer",
                  kSqlStateConversion);
  }
  return value;
}

int64_t TDbRows::AsInt64(std::string_view name) const { return AsInt64(IndexOf(name)); }
int64_t TDbRows::AsInt64(int index) const {
  return ParseInt(index, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}
int32_t TDbRows::AsInt32(std::string_view name) const { return AsInt32(IndexOf(name)); }
int32_t TDbRows::AsInt32(int index) const {
  // The range is checked before the cast, so 2147483648 raises an error instead of wrapping to a
  // negative number.
  return static_cast<int32_t>(ParseInt(index, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

}  // namespace spmorv
