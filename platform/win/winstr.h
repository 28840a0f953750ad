// UTF-16 is the string of the system; Linux wants UTF-8. These conversions
// are the only place where the two meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Names on Linux are bytes, and not every name is UTF-8. A byte 0x80-0xFF
// that is not part of a valid UTF-8 sequence becomes the lone surrogate
// U+DC80-U+DCFF, and such a surrogate becomes its byte again, so a file name
// comes back from its wide form byte for byte. Other unpaired surrogates
// become U+FFFD.
std::string WideToUtf8(std::u16string_view s);
std::u16string Utf8ToWide(std::string_view s);

// The same conversions for text that must be real UTF-8 (the hive): out gets
// the converted text, and the result is false when the text held something
// that is not UTF-8 (a byte carried as a surrogate, or a replacement).
bool TryWideToUtf8(std::u16string_view s, std::string& out);
bool TryUtf8ToWide(std::string_view s, std::u16string& out);

// The length of the valid UTF-8 sequence at the start of s (not empty), with
// its code point in c; 0 when the first byte starts none (an overlong form, a
// surrogate or a value past U+10FFFF is none either).
std::size_t Utf8SequenceAt(std::string_view s, std::uint32_t& c);
