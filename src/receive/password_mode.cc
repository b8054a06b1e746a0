/*
 * Picks the recorded form of a password from a platform parameter read on each call: stars when it
 * is "1", the table encoding for any other value or a DbError.
 */
#include "receive/password_mode.h"

#include "common/db_mgr.h"
#include "common/row_values.h"
#include "db/db_error.h"

namespace spmorv {

namespace {

constexpr char kModeItem[] = "UpEncodePwdMode";
constexpr char kMaskMode[] = "1";

std::string ReadMode(TDbConnection& platform) {
  std::string mode;
  try {
    TDBMgr::GetParamValue(platform, kModeItem, "0", mode);
  } catch (const DbError&) {
    return "0";  // not reported: the password is encoded
  }
  return TrimControl(mode);
}

}  // namespace

std::string EncodeUpPassword(TDbConnection& platform, std::string_view password,
                             const PasswordTables& tables) {
  // Just the length survives here: 6 bytes become six stars, and the tables go unused.
  if (ReadMode(platform) == kMaskMode) return std::string(password.size(), '*');
  return TEncrypt::EncryptPassword(password, tables);
}

std::string EncodeUpPassword(TDbConnection& platform, std::string_view password) {
  return EncodeUpPassword(platform, password, PasswordTables::Configured());
}

}  // namespace spmorv
