// Task codes and dummy codes in the first word of an uplink text, for a
// sender who is not inside an SMS business hall.
//
// Every lookup makes its own query on the connection handed in. Codes are
// compared here in GbkUpper, never by the engine, and the words of the
// text are never bound, so every engine answers alike. Database errors are absorbed (the
// answer is then the one documented below) and nothing is logged; no table
// is cached, so a change applies to the next message.
#ifndef SPMORV_RECEIVE_TASK_CODES_H_
#define SPMORV_RECEIVE_TASK_CODES_H_

#include <string>
#include <string_view>

#include "db/db_connection.h"

namespace spmorv {

// The working content of `text`: `text` itself when its first word is a
// code as a whole (an uplink task, a literal dummy code of one, or a hall's
// entry code) or begins with no code; otherwise the text with the code
// found at the front of the first word set off as a word of its own, in
// upper case. A code that would end inside a double-byte character of the
// first word is not found there. On a database error: `text`.
std::string CutTaskCode(TDbConnection& platform, std::string_view text);

// What the code that starts a message means.
struct TUpTaskCheck {
  bool wants_credentials = false;  // the task asks for an account and password
  bool dummy_match = false;        // a dummy code stood for a task
  std::string dummy_task_code;     // these three only when dummy_match
  std::string dummy_code;          // in upper case
  std::string dummy_param;         // c_param as stored
};

// Looks up `code` (compared in upper case) as an uplink task, a hall's
// entry code (then `hall_type` becomes "-3"; otherwise it is left alone), a
// literal dummy code or a pattern dummy code, and reads the validation mode
// of the task found; a sender's number that is not ASCII has no registered
// account. A database error in the code lookups answers nothing
// found; one in the dummy's task lookup or the registered-number count
// answers no credentials wanted and keeps a dummy match.
TUpTaskCheck CheckUpTask(TDbConnection& platform, std::string_view mobile, std::string_view code,
                         std::string& hall_type);

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_TASK_CODES_H_
