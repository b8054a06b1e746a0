// The connection button of the channel dialog on Windows: the ODBC driver
// manager's own dialogs (data source or driver, then the driver's login
// and settings), owned by the channel dialog.
#ifndef SPMORV_UI_WIN_ODBC_PROMPT_WIN_H_
#define SPMORV_UI_WIN_ODBC_PROMPT_WIN_H_

#include <windows.h>

#include <optional>
#include <string>

namespace spmorv {

// Starts from `connection` (GBK; empty: the data source choice). The
// completed connection string, password included, when the operator
// confirms; nothing when they cancel. Throws DbError when the driver
// manager or the driver refuses (the password masked in its text).
std::optional<std::string> PromptOdbcConnection(HWND owner, const std::string& connection);

}  // namespace spmorv

#endif  // SPMORV_UI_WIN_ODBC_PROMPT_WIN_H_
