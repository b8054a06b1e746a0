/*
 * Overwrites the value of one input parameter in place. Both replace functions go through InputAt,
 * which throws before anything is changed, so a rejected index leaves the list as it was.
 */
#include "db/db_param.h"

#include "db/db_error.h"
#include "platform/copy_into.h"

namespace spmorv {

namespace {

TDbParam& InputAt(std::vector<TDbParam>& params, size_t index, TDbType type,
                  std::string_view owner) {
  if (index >= params.size() || params[index].type != type || !params[index].IsInput()) {
    // The message counts from 1: a bad index 0 is reported as parameter 1.
    throw DbError("parameter " + std::to_string(index + 1) + " of " + std::string(owner) +
                      " is no input of that type",
                  kSqlStateBadParameter);
  }
  return params[index];
}

}  // namespace

void ReplaceInputString(std::vector<TDbParam>& params, size_t index, std::string_view value,
                        std::string_view owner) {
  TDbParam& p = InputAt(params, index, TDbType::kString, owner);
  CopyInto(p.text, value);
  // Lifts a null set earlier; without this the new value would still read as null.
  p.is_null = false;
}

void ReplaceInputInt32(std::vector<TDbParam>& params, size_t index, int32_t value,
                       std::string_view owner) {
  TDbParam& p = InputAt(params, index, TDbType::kInt32, owner);
  p.number = value;
  p.is_null = false;
}

}  // namespace spmorv
