// The rows of a result set, read in full when a statement runs.
//
// Every column arrives as text (GBK bytes, unchanged) or as null. Field
// names are matched ignoring ASCII case, so code written for one engine's
// spelling (Oracle reports names in capitals) works on every engine.
//
// The fields of all rows lie in one array that is kept from one result to
// the next: a statement run again and again fills the same strings.
#ifndef SPMORV_DB_DB_ROWS_H_
#define SPMORV_DB_DB_ROWS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spmorv {

class TDbRows {
 public:
  // Empties the rows; copies `columns` only when they differ from the
  // columns held.
  void ResetTo(const std::vector<std::string>& columns);
  // No columns and no rows; the storage stays for the next result.
  void Clear() {
    columns_.clear();
    row_count_ = 0;
    current_ = 0;
  }
  // Adds a row of FieldCount() empty, non-null fields and returns its
  // first; the caller fills them (and marks nulls) before the next row.
  std::string* AppendRow();
  void SetNull(int column) { nulls_[Slot(RecordCount() - 1, column)] = 1; }

  // Cursor over the rows, starting at the first.
  bool Eof() const { return current_ >= row_count_; }
  void Next() {
    if (!Eof()) ++current_;
  }
  void First() { current_ = 0; }
  int RecordCount() const { return static_cast<int>(row_count_); }

  int FieldCount() const { return static_cast<int>(columns_.size()); }
  const std::vector<std::string>& FieldNames() const { return columns_; }
  // Index of the field, or -1.
  int FindField(std::string_view name) const;

  // Values of the current row. Unknown fields and reading at Eof raise
  // DbError; null reads as "" (and as an error for the integer forms).
  std::string AsString(std::string_view name) const;
  std::string AsString(int index) const;
  // The field's bytes, valid until the rows change; null reads as "".
  std::string_view View(int index) const;
  int64_t AsInt64(std::string_view name) const;
  int64_t AsInt64(int index) const;
  int32_t AsInt32(std::string_view name) const;
  int32_t AsInt32(int index) const;
  bool IsNull(std::string_view name) const;

 private:
  size_t Slot(int row, int column) const {
    return static_cast<size_t>(row) * columns_.size() + static_cast<size_t>(column);
  }
  size_t CurrentSlot(int index) const;  // raises at Eof and for bad indexes
  int IndexOf(std::string_view name) const;  // raises for unknown names
  int64_t ParseInt(int index, int64_t min, int64_t max) const;

  std::vector<std::string> columns_;
  // Row r, column c at r * FieldCount() + c; beyond row_count_ rows the
  // strings are spare capacity for the next result.
  std::vector<std::string> cells_;
  std::vector<char> nulls_;
  size_t row_count_ = 0;
  size_t current_ = 0;
};

}  // namespace spmorv

#endif  // SPMORV_DB_DB_ROWS_H_
