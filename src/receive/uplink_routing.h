// Routing of one uplink message: which platform task it is for, and the
// values that the platform's doUp takes.
//
// Precedence: the sender's hall state, a task or literal dummy code as the
// first word or at its front, the 14- or 16-character numeric form (task
// "SZSJ"), dummy codes and hall entry codes, then credentials after the
// code. Lookups run on the connection handed in; their database errors are
// absorbed by each lookup, so routing never raises one and logs nothing.
// No state is kept between calls.
#ifndef SPMORV_RECEIVE_UPLINK_ROUTING_H_
#define SPMORV_RECEIVE_UPLINK_ROUTING_H_

#include <string>
#include <string_view>

#include "db/db_connection.h"

namespace spmorv {

// Credential forms (p_type).
constexpr int kPasswordOnly = 0;         // the account is the sender's number
constexpr int kAccountAndPassword = 1;   // account of 10 or 12 characters
constexpr int kIdNumberAndPassword = 2;  // account of 15 or 18 characters
constexpr int kNoCredentials = 3;

// Hall types (p_halltype) set by routing itself.
inline constexpr char kNoHall[] = "-1";
inline constexpr char kHallNoMatch[] = "-2";
inline constexpr char kHallEntry[] = "-3";
inline constexpr char kHallFreeInput[] = "2";

struct TUplinkRoute {
  int credential_form = kNoCredentials;  // p_type
  std::string task_code;                 // p_taskcode
  std::string account;                   // p_acco: forms 1 and 2 only
  std::string password;                  // p_pass: as typed
  std::string parameter;                 // p_param
  std::string dummy_code;                // p_dummycode, upper case
  std::string hall_type = kNoHall;       // p_halltype
  std::string content;                   // p_content: the password encoded or masked
};

// `mobile` and `text` come with surrounding blanks removed.
TUplinkRoute RouteUplink(TDbConnection& platform, std::string_view mobile, std::string_view text);

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_UPLINK_ROUTING_H_
