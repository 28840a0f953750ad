// UTF-16 is the string of the system; Linux wants UTF-8. These conversions
// are the only place where the two meet.
#pragma once

#include <string>
#include <string_view>

// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view s);
// Invalid UTF-8 sequences become U+FFFD, one per bad byte.
std::u16string Utf8ToWide(std::string_view s);

// The same conversions for text that must come through unchanged: out gets
// the converted text (with replacements), and the result is false when
// something had to be replaced.
bool TryWideToUtf8(std::u16string_view s, std::string& out);
bool TryUtf8ToWide(std::string_view s, std::u16string& out);
