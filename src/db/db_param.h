// A parameter of a statement or a stored-procedure call.
#ifndef SPMORV_DB_DB_PARAM_H_
#define SPMORV_DB_DB_PARAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spmorv {

enum class TDbType { kString, kInt32, kInt64 };
enum class TDbDirection { kInput, kOutput, kInputOutput };

struct TDbParam {
  std::string name;  // procedure parameters; empty for positional markers
  TDbType type = TDbType::kString;
  int32_t size = 0;  // declared size of a string (bytes)
  TDbDirection direction = TDbDirection::kInput;
  bool is_null = false;
  std::string text;    // value of a string
  int64_t number = 0;  // value of an integer

  static TDbParam String(std::string value, int32_t size = 0, std::string name = {}) {
    TDbParam p;
    p.name = std::move(name);
    p.size = size;
    p.text = std::move(value);
    return p;
  }
  static TDbParam Int32(int32_t value, std::string name = {}) {
    TDbParam p;
    p.name = std::move(name);
    p.type = TDbType::kInt32;
    p.size = 10;
    p.number = value;
    return p;
  }
  static TDbParam Int64(int64_t value, std::string name = {}) {
    TDbParam p;
    p.name = std::move(name);
    p.type = TDbType::kInt64;
    p.size = 20;
    p.number = value;
    return p;
  }
  static TDbParam Null(TDbType type = TDbType::kString, std::string name = {}) {
    TDbParam p;
    p.name = std::move(name);
    p.type = type;
    p.is_null = true;
    return p;
  }

  bool IsInput() const { return direction != TDbDirection::kOutput; }
  bool IsOutput() const { return direction != TDbDirection::kInput; }
  // The value as text: a string as it is, an integer in decimal, null as "".
  std::string AsString() const {
    if (is_null) return "";
    return type == TDbType::kString ? text : std::to_string(number);
  }
};

// Replace the value of input parameter `index` of `params`, keeping its
// name, type and size (so a kept binding stays valid). An index that is no
// input of that type raises DbError naming `owner` ("the query", a
// procedure's name).
void ReplaceInputString(std::vector<TDbParam>& params, size_t index, std::string_view value,
                        std::string_view owner);
void ReplaceInputInt32(std::vector<TDbParam>& params, size_t index, int32_t value,
                       std::string_view owner);

}  // namespace spmorv

#endif  // SPMORV_DB_DB_PARAM_H_
