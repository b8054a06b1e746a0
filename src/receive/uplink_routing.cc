#include "receive/uplink_routing.h"

#include <vector>

#include "common/row_values.h"
#include "common/split_string.h"
#include "receive/hall_navigation.h"
#include "receive/password_mode.h"
#include "receive/routing_words.h"
#include "receive/task_codes.h"

namespace spmorv {

namespace {

constexpr char kStockQueryTask[] = "SZSJ";

// An optional sign and decimal digits.
bool IsInteger(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A first word of 14 or 16 characters: six digits, four or six more, and
// four at the end, e.g. 600000 1234 5678.
bool IsStockQueryForm(std::string_view code) {
  if (code.size() != 14 && code.size() != 16) return false;
  return IsInteger(code.substr(0, 6)) && IsInteger(code.substr(6, code.size() - 10));
}

// The form an account word of this many characters stands for, if any.
int AccountForm(std::size_t length) {
  if (length == 10 || length == 12) return kAccountAndPassword;
  if (length == 15 || length == 18) return kIdNumberAndPassword;
  return kNoCredentials;
}

constexpr std::size_t kPasswordLength = 6;

// Credentials after the code, when they are wanted, and the parameter.
void ReadCredentials(const std::vector<std::string>& words, bool wanted, TUplinkRoute& route) {
  if (words.size() < 2) return;
  if (!wanted) {
    route.parameter = JoinWords(words, 1);
    return;
  }
  const std::string& second = words[1];
  const int form = AccountForm(second.size());
  if (second.size() == kPasswordLength) {
    route.credential_form = kPasswordOnly;
    route.password = second;
    route.parameter = JoinWords(words, 2);
  } else if (form != kNoCredentials) {
    // Without a password after it the account is dropped all the same.
    if (words.size() >= 3 && words[2].size() == kPasswordLength) {
      route.credential_form = form;
      route.account = second;
      route.password = words[2];
    }
    route.parameter = JoinWords(words, 3);
  } else {
    route.parameter = JoinWords(words, 1);
  }
}

// The content to record: the password never in the clear.
std::string RecordedContent(TDbConnection& platform, const TUplinkRoute& route,
                            const std::string& working_content) {
  if (route.credential_form == kNoCredentials) return working_content;
  std::string content = route.task_code;
  if (route.credential_form != kPasswordOnly) content += " " + route.account;
  content += " " + EncodeUpPassword(platform, route.password);
  content += " " + route.parameter;
  return content;
}

void ApplyDummy(const TUpTaskCheck& check, TUplinkRoute& route) {
  if (!check.dummy_match) return;
  route.task_code = check.dummy_task_code;
  route.dummy_code = check.dummy_code;
  if (TrimControl(check.dummy_param).empty()) return;
  route.parameter = TrimControl(route.parameter).empty()
                        ? check.dummy_param
                        : check.dummy_param + " " + route.parameter;
}

}  // namespace

TUplinkRoute RouteUplink(TDbConnection& platform, std::string_view mobile, std::string_view text) {
  TUplinkRoute route;
  std::string working(text);
  std::vector<std::string> words;
  bool wants_credentials = false;
  TUpTaskCheck check;

  if (GetHallTask(platform, mobile, working, route.hall_type)) {
    // Inside a hall no code is recognised: the hall type alone decides.
    wants_credentials = TrimControl(route.hall_type) == kHallFreeInput;
    words = SplitString(working, ' ');
    if (!words.empty()) route.task_code = words[0];
  } else {
    working = CutTaskCode(platform, text);
    words = SplitString(working, ' ');
    if (!words.empty()) route.task_code = words[0];
    if (IsStockQueryForm(route.task_code)) {
      const std::string& code = route.task_code;
      route.parameter = code.substr(0, code.size() - 4) + " " + code.substr(code.size() - 4);
      CheckUpTask(platform, mobile, kStockQueryTask, route.hall_type);  // for the hall type only
      route.task_code = kStockQueryTask;
      route.content = working;
      return route;
    }
    check = CheckUpTask(platform, mobile, route.task_code, route.hall_type);
    wants_credentials = check.wants_credentials;
  }

  ReadCredentials(words, wants_credentials, route);
  route.content = RecordedContent(platform, route, working);  // with the code as typed
  ApplyDummy(check, route);
  return route;
}

}  // namespace spmorv
