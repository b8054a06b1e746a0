// The rows of a result set, read in full when a statement runs.
//
// Every column arrives as text (GBK bytes, unchanged) or as null. Field
// names are matched ignoring ASCII case, so code written for one engine's
// spelling (Oracle reports names in capitals) works on every engine.
#ifndef SPMORV_DB_DB_ROWS_H_
#define SPMORV_DB_DB_ROWS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spmorv {

class TDbRows {
 public:
  using Value = std::optional<std::string>;

  void Reset(std::vector<std::string> columns);
  void Clear() { Reset({}); }
  void AddRow(std::vector<Value> row) { rows_.push_back(std::move(row)); }

  // Cursor over the rows, starting at the first.
  bool Eof() const { return current_ >= rows_.size(); }
  void Next() {
    if (!Eof()) ++current_;
  }
  void First() { current_ = 0; }
  int RecordCount() const { return static_cast<int>(rows_.size()); }

  int FieldCount() const { return static_cast<int>(columns_.size()); }
  const std::vector<std::string>& FieldNames() const { return columns_; }
  // Index of the field, or -1.
  int FindField(std::string_view name) const;

  // Values of the current row. Unknown fields and reading at Eof raise
  // DbError; null reads as "" (and as an error for the integer forms).
  std::string AsString(std::string_view name) const;
  std::string AsString(int index) const;
  int64_t AsInt64(std::string_view name) const;
  int64_t AsInt64(int index) const;
  int32_t AsInt32(std::string_view name) const;
  int32_t AsInt32(int index) const;
  bool IsNull(std::string_view name) const;

 private:
  const Value& Cell(int index) const;
  int IndexOf(std::string_view name) const;  // raises for unknown names
  int64_t ParseInt(int index, int64_t min, int64_t max) const;

  std::vector<std::string> columns_;
  std::vector<std::vector<Value>> rows_;
  size_t current_ = 0;
};

}  // namespace spmorv

#endif  // SPMORV_DB_DB_ROWS_H_
