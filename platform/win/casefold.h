// Names that differ only in the case of their letters are one name, as on
// the original system: registry keys and values, resource and window class
// names, module files, commands and their keywords, menu labels, table
// names. One mapping serves them all: a letter goes to its capital, for the
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters that pair
// one to one; every other character stays as it is.
#pragma once

#include <string>
#include <string_view>

char16_t FoldCase(char16_t c);
// The form under which names are compared and kept as keys.
std::u16string FoldCase(std::u16string_view s);
bool SameNoCase(std::u16string_view a, std::u16string_view b);

// The small letters of the same pairs, for keys spelt in lower case: a name
// and its lower case are always the same name.
char16_t LowerCase(char16_t c);
std::u16string LowerCase(std::u16string_view s);
