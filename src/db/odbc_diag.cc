/*
 * Turns ODBC return codes and diagnostic records into DbError. Check lets success pass and
 * otherwise throws what ErrorFrom builds by joining the handle's records into one text. ODBC
 * discards a handle's records when the next call is made on it, so a result has to be checked
 * before the handle is used again.
 */
#include "db/odbc_diag.h"

#include "db/odbc_api.h"

#include <algorithm>
#include <vector>

namespace spmorv::odbc {

namespace {

// SQLSTATE class 01 holds the warnings; searching from position 0 tests only the start.
bool IsWarning(const std::string& state) { return state.rfind("01", 0) == 0; }

std::string OneLine(const char* text, size_t length) {
  std::string out(text, length);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

DbError ErrorFrom(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view what_failed,
                  std::string_view secret) {
  std::string text;
  std::string first_state;
  SQLINTEGER first_native = 0;
  // Records are numbered from 1. A null handle skips the loop and gets the general "failed" text
  // below.
  for (SQLSMALLINT i = 1; handle != nullptr; ++i) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> message(2048);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handle_type, handle, i, state, &native, message.data(),
                                 static_cast<SQLSMALLINT>(message.size()), &length);
    if (!Succeeded(rc)) break;
    // The driver reports the full message length even when it had to cut the text, so the length
    // is capped at 2047, the room beside the terminator.
    size_t used = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)),
                                   message.size() - 1);
    std::string state_text(reinterpret_cast<const char*>(state));
    // The first record supplies the state, but an error displaces a warning: 01000 followed by
    // 42S02 gives 42S02, and later errors do not replace that.
    if (first_state.empty() || (IsWarning(first_state) && !IsWarning(state_text))) {
      first_state = state_text;
      first_native = native;
    }
    if (!text.empty()) text += "; ";
    text += DbError::Compose(OneLine(reinterpret_cast<const char*>(message.data()), used),
                             state_text, native);
  }
  if (text.empty()) {
    first_state = kSqlStateGeneral;
    text = DbError::Compose(std::string(what_failed) + " failed", first_state, 0);
  }
  return DbError(MaskSecret(std::move(text), secret), first_state, first_native);
}

bool HasDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  if (handle == nullptr) return false;
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLCHAR message[8];
  SQLSMALLINT length = 0;
  return Succeeded(SQLGetDiagRec(handle_type, handle, 1, state, &native, message,
                                 sizeof(message), &length));
}

void Check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view what_failed,
           bool no_data_ok) {
  if (Succeeded(rc)) return;
  // ODBC reports, for example, an update that touched no rows this way, so the caller decides
  // whether it counts as a failure.
  if (no_data_ok && rc == SQL_NO_DATA) return;
  throw ErrorFrom(handle_type, handle, what_failed);
}

std::string MaskSecret(std::string text, std::string_view secret) {
  // This also keeps out an empty secret, which would match at every position and keep the loop
  // below from ending.
  if (secret.size() < 4) return text;
  size_t pos = 0;
  while ((pos = text.find(secret, pos)) != std::string::npos) {
    text.replace(pos, secret.size(), "******");
    // Stepping over the six asterisks keeps the search from matching inside its own mask.
    pos += 6;
  }
  return text;
}

}  // namespace spmorv::odbc
