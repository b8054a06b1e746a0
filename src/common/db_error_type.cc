#include "common/db_error_type.h"

#include <string>

namespace spmorv {

const std::vector<std::string_view>& TDBErrorType::Markers() {
  // Every ASCII letter is a capital; the Chinese texts are GBK.
  static const std::vector<std::string_view> markers = {
      "ORA-03114",
      "ORA-12571",
      "ORA-01098",
      "ORA-01089",
      "ORA-03113",
      "ORA-12535",
      "ORA-03135",
      "ORA-25408",
      "\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC",                  // 连接失败
      "\xD2\xBB\xB0\xE3\xD0\xD4\xCD\xF8\xC2\xE7\xB4\xED\xCE\xF3",  // 一般性网络错误
      "\xB2\xBB\xB4\xE6\xD4\xDA\xBB\xF2\xBE\xDC\xBE\xF8\xB7\xC3\xCE\xCA",  // 不存在或拒绝访问
      "\xBB\xE1\xBB\xB0\xD2\xD1\xB3\xAC\xCA\xB1",          // 会话已超时
      "\xB3\xAC\xCA\xB1\xD2\xD1\xB9\xFD\xC6\xDA",          // 超时已过期
      "LOST CONNECTION TO MYSQL SERVER DURING QUERY",
      "MYSQL SERVER HAS GONE AWAY",
      "ERRNO: 13",
      "CAN'T CONNECT TO MYSQL SERVER",
      "ORA-12710",
      // PostgreSQL and its ODBC driver.
      "SERVER CLOSED THE CONNECTION UNEXPECTEDLY",
      "TERMINATING CONNECTION DUE TO ADMINISTRATOR COMMAND",
      "NO CONNECTION TO THE SERVER",
      "COULD NOT CONNECT TO SERVER",
      "THE CONNECTION HAS BEEN LOST",
      // SQLSTATEs: connection exceptions (class 08) and the server's
      // shutdowns (57P01 admin shutdown, 57P02 crash, 57P03 cannot connect
      // now), as "(SQLSTATE xxxxx, native n)" in every layer message.
      "SQLSTATE 08000",
      "SQLSTATE 08001",
      "SQLSTATE 08003",
      "SQLSTATE 08004",
      "SQLSTATE 08006",
      "SQLSTATE 08007",
      "SQLSTATE 08S01",
      "SQLSTATE 57P01",
      "SQLSTATE 57P02",
      "SQLSTATE 57P03",
      // Timeouts: a statement that ran past its limit (57014 as the server
      // cancels it, HYT00 and HYT01 as drivers and driver managers report
      // their own), handled as a lost session the way the original's
      // timeout texts above are.
      "SQLSTATE HYT00",
      "SQLSTATE HYT01",
      "SQLSTATE 57014",
      "ORA-12609",  // Oracle Net's receive timeout (SQLNET.RECV_TIMEOUT)
  };
  return markers;
}

bool TDBErrorType::IsConnectionLost(std::string_view message) {
  std::string upper(message);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view marker : Markers()) {
    if (upper.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace spmorv
