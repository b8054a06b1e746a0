/*
 * Builds the error's text: one constructor keeps it as given, the other has Compose append the
 * SQLSTATE and a native code of 0.
 */
#include "db/db_error.h"

#include <utility>

namespace spmorv {

DbError::DbError(const std::string& text, std::string sqlstate, int32_t native_code)
    : std::runtime_error(text), sqlstate_(std::move(sqlstate)), native_code_(native_code) {}

// `sqlstate` must not be null: strings are made from it.
DbError::DbError(const std::string& message, const char* sqlstate)
    : std::runtime_error(Compose(message, sqlstate, 0)), sqlstate_(sqlstate), native_code_(0) {}

std::string DbError::Compose(const std::string& message, const std::string& sqlstate,
                             int32_t native_code) {
  return message + " (SQLSTATE " + sqlstate + ", native " + std::to_string(native_code) + ")";
}

}  // namespace spmorv
