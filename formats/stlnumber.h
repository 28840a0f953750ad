// Number scanning for the text mesh formats (ASCII STL, OBJ).
//
// The readers take millions of numbers out of text lines, so scanf and strtof are too slow,
// and both depend on the C locale. This scanner accepts exactly the numbers the readers
// understand and rounds them exactly as the C library's strtof does:
//
//   [+|-] digits [. [digits]] | [+|-] . digits,   then optionally   (e|E) [+|-] digits
//
// At least one mantissa digit is needed. An exponent without a digit is not part of the
// number ("1e+" is the number 1 followed by the text "e+"). There are no infinities, NaNs or
// hexadecimal forms ("0x1p3" is the number 0 followed by "x1p3"). The value is the float
// nearest to the decimal value (ties to even), +-0 on underflow and +-infinity on overflow.
#pragma once

// Scans one number starting exactly at p (no white space is skipped); end is one past the
// last readable character (the buffer need not be zero-terminated). On success stores the
// value and returns the pointer just past the number; returns nullptr, leaving out as it was,
// when no number starts at p.
const char* ScanStlFloat(const char* p, const char* end, float& out);

// The same for wide text; a code unit outside ASCII is never part of a number.
const char16_t* ScanStlFloat(const char16_t* p, const char16_t* end, float& out);
