/*
 * Decides whether the database packages are recent enough for the plug-in to run.
 * CheckPackageVersions asks the sending package for its published date, then the receiving package
 * chosen by the host's flag, and stops at the first that cannot be read or is too old. A failed
 * read is both shown and logged, while an old date is only logged. Exceptions end as a false
 * result and do not reach the caller.
 */
#include "config/version_check.h"

#include <exception>
#include <optional>

#include "common/gbk_format.h"
#include "common/service_log.h"
#include "config/version.h"
#include "db/db_stored_proc.h"
#include "platform/text_encoding.h"

namespace spmorv {
namespace {

// Plain byte order, as the packages' dates are compared everywhere: a
// longer text that starts with the shorter one is the greater.
bool OlderThanAccepted(const std::string& date) {
  // "20110928" is older and "20110929" is accepted, as is "20110929" with more text after it. An
  // empty date compares as older.
  return std::string_view(date) < std::string_view(kOldestPackageDate);
}

// The date that `package` reports, or nothing once the failure is reported.
std::optional<std::string> ReadPublishedDate(TDbStoredProc& proc, const std::string& package,
                                             const THostContext& context, OkMessageBox& boxes) {
  try {
    // The same proc object serves both packages, so the previous call is closed and its parameters
    // are dropped before the new ones are set.
    proc.Close();
    proc.SetProcedureName(package + ".GetPublishedDate");
    proc.ClearParameters();
    proc.AddParameter("p_publishedDate", TDbType::kString, 50, TDbDirection::kOutput);
    proc.Execute();
    return proc.ParamAsString("p_publishedDate");
  } catch (const std::exception& e) {
    ReportUnreadablePackage(context, package, e.what(), boxes);
  } catch (...) {
    ReportUnreadablePackage(context, package, Gbk(u8"未知错误"), boxes);
  }
  return std::nullopt;
}

}  // namespace

const char* ReceivingPackage(const char* base_package_flag) {
  // The null test must come first, because a string_view cannot be built from a null pointer. Any
  // flag other than exactly "1" selects kUpPackage.
  return base_package_flag != nullptr && std::string_view(base_package_flag) == "1" ? kUpBasePackage
                                                                                   : kUpPackage;
}

void ReportUnreadablePackage(const THostContext& context, std::string_view package,
                             std::string_view error, OkMessageBox& boxes) {
  // Called from within catch handlers, so an exception while building or showing the text must not
  // escape.
  try {
    const std::string text = GbkFormat(u8"获取%s包的版本信息出错：%s", std::string(package).c_str(),
                                       std::string(error).c_str());
    boxes.Show(Gbk(u8"提示"), text);
    LogError(context.Log, text);
  } catch (...) {
    // Only memory can run short here; the check fails all the same.
  }
}

bool CheckPackageVersions(const THostContext& context, TDbConnection& platform,
                          OkMessageBox& boxes) {
  try {
    TDbStoredProc proc(platform);
    std::optional<std::string> date = ReadPublishedDate(proc, kSendPackage, context, boxes);
    // An empty result has already been reported by ReadPublishedDate, so nothing more is logged
    // here.
    if (!date) return false;
    if (OlderThanAccepted(*date)) {
      LogError(context.Log,
               GbkFormat(u8"SPMORV.dll(%s)要求pkg_sms_send的版本为%s当前pkg_sms_send的版本为%s,不能运行!",
                         kPluginVersion, kOldestPackageDate, date->c_str()));
      return false;
    }

    // Held as a string because the name is used for the call and twice in the message below.
    const std::string package = ReceivingPackage(context.BasePackageFlag);
    date = ReadPublishedDate(proc, package, context, boxes);
    if (!date) return false;
    if (OlderThanAccepted(*date)) {
      LogError(context.Log, GbkFormat(u8"SPMORV.dll(%s)要求%s的版本为%s，当前%s的版本为%s，不能运行！",
                                      kPluginVersion, package.c_str(), kOldestPackageDate,
                                      package.c_str(), date->c_str()));
      return false;
    }
    return true;
  } catch (...) {
    // Also covers failures outside ReadPublishedDate, such as constructing proc or formatting a
    // message: the check fails closed.
    return false;
  }
}

}  // namespace spmorv
