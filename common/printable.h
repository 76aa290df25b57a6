// Text from outside the program (paths, option values, host names) as it may be printed:
// nothing in it can break a line or reach the terminal as a control sequence.
#pragma once

#include <string>

// `text` as it may be printed: control characters (line ends, escape sequences), a
// backslash, and bytes that are not UTF-8 are written as C escapes (\n, \t, \e, \\, \xHH);
// everything else stays as it is.
std::string printable(const std::string& text);
