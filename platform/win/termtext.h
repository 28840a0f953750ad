// Text from outside - a file's header, a file or layer name, a typed word -
// on its way to a terminal. Shown as it is, it could drive the terminal
// (colours, the title, cursor moves, a line that seems to be another one).
#pragma once

#include <string>
#include <string_view>

// The text with every control character escaped: C0 and DEL as \n, \r, \t
// or \xNN, a C1 control as the \xNN of each of its UTF-8 bytes (\xc2\x9b),
// and each byte that is not part of valid UTF-8 as its \xNN (\xe9). All else
// is left as it is. A backslash stays a backslash: names from Windows hold
// them, and they read better as given than doubled; so escaping twice
// changes nothing, and a line may be escaped whole or piece by piece.
std::string TerminalText(std::string_view text);
// The same for wide text; bytes carried in it (winstr.h) show as their \xNN.
std::u16string TerminalText(std::u16string_view text);

// Lines the system writes itself, which may quote outside text: the line
// ends stay line ends, everything else as TerminalText.
std::string TerminalLines(std::string_view text);
