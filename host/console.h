// morvhost's own output: the screen (standard output) and the error
// stream, one whole line at a time from any thread. Under the journal
// (JOURNAL_STREAM names the stream) each line starts with its priority,
// "<3>" for an error, "<4>" for a warning, "<6>" for the rest; elsewhere
// the lines are unchanged. A screen that went away (a closed pipe) stops
// the screen output, never the process.
#ifndef SPMORV_HOST_CONSOLE_H_
#define SPMORV_HOST_CONSOLE_H_

#include <string>

namespace spmorv::host {

enum class Priority { kError = 3, kWarning = 4, kInfo = 6 };

// Ignores SIGPIPE and looks at JOURNAL_STREAM once; call before any line.
void InitConsole();

// One line (without its line end) on standard output.
void ScreenLine(Priority priority, const std::string& line);
// One line on standard error, after "morvhost: ".
void ErrorLine(Priority priority, const std::string& line);

// True once standard output was found closed.
bool ScreenClosed();

// The line as the stream's reader should get it: the priority prefix when
// `journal` is set. Exposed for the tests.
std::string JournalLine(bool journal, Priority priority, const std::string& line);
// Whether JOURNAL_STREAM ("device:inode") names the file open on `fd`.
bool StreamIsJournal(const char* journal_stream, int fd);

}  // namespace spmorv::host

#endif  // SPMORV_HOST_CONSOLE_H_
