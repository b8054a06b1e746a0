// SMS business hall navigation: reading a message against the menu at the
// sender's position in a hall.
#ifndef SPMORV_RECEIVE_HALL_NAVIGATION_H_
#define SPMORV_RECEIVE_HALL_NAVIGATION_H_

#include <string>
#include <string_view>

#include "db/db_connection.h"

namespace spmorv {

// Answers whether `mobile` is inside a hall: its state in
// tsms_hall_actionstate is alive by the database's clock and not exited.
// When it is, the first word of `content` is read against the candidate
// codes of the sender's position (whole, or at the front of the word when
// the hall allows that) and `hall_type` becomes the chosen code's type,
// "2" for the free input of the current node (its code is then put in front
// of `content`), or "-2" when nothing matched.
//
// A number whose last 11 bytes are not ASCII is in no hall (it is never
// bound). A database error answers true and leaves `content` and
// `hall_type` as they came in. Three statements at most; nothing is logged.
bool GetHallTask(TDbConnection& platform, std::string_view mobile, std::string& content,
                 std::string& hall_type);

}  // namespace spmorv

#endif  // SPMORV_RECEIVE_HALL_NAVIGATION_H_
