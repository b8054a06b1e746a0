// The check that the platform's stored-procedure packages are new enough
// for this plug-in: pkg_sms_send, then the receiving package (pkg_sms_up,
// or pkg_sms_up_base when BasePackageFlag is exactly "1"), each against
// kOldestPackageDate.
#ifndef SPMORV_CONFIG_VERSION_CHECK_H_
#define SPMORV_CONFIG_VERSION_CHECK_H_

#include <string>
#include <string_view>

#include "db/db_connection.h"
#include "spmorv/host_abi.h"

namespace spmorv {

inline constexpr char kSendPackage[] = "pkg_sms_send";
inline constexpr char kUpPackage[] = "pkg_sms_up";
inline constexpr char kUpBasePackage[] = "pkg_sms_up_base";

// A modal box with only an OK button, shown to the operator; returns when
// it is closed. Texts are GBK. Never throws: where no box can be shown it
// shows none.
class OkMessageBox {
 public:
  virtual ~OkMessageBox() = default;
  virtual void Show(const std::string& caption, const std::string& text) = 0;
};

// The receiving package that a BasePackageFlag selects (null is "").
const char* ReceivingPackage(const char* base_package_flag);

// True only when both packages report a date that is not older than
// kOldestPackageDate, compared byte by byte as text (so an empty date is
// too old). A failed check is reported once to the context's log: a date
// too old as a line only, a date that cannot be read in `boxes` and as a
// line. A failing pkg_sms_send skips the receiving package. Never throws.
bool CheckPackageVersions(const THostContext& context, TDbConnection& platform,
                          OkMessageBox& boxes);

// Reports that the date of `package` cannot be read because of `error`,
// as CheckPackageVersions does: in `boxes`, then to the log.
void ReportUnreadablePackage(const THostContext& context, std::string_view package,
                             std::string_view error, OkMessageBox& boxes);

}  // namespace spmorv

#endif  // SPMORV_CONFIG_VERSION_CHECK_H_
