// The hive file of HKEY_CURRENT_USER: where it lives, how it is read, and
// how a change replaces it.
#pragma once

#include "platform/win/reghive.h"

#include <functional>

namespace cadreg {

// Reads the hive into root (empty when there is no hive file yet). A damaged
// file is set aside under another name with one warning on stderr, and the
// hive starts empty. lastWrite receives the file's modification time in
// 100-nanosecond units since 1601 (0 without a file).
LONG loadHive(RegKeyNode& root, unsigned long long* lastWrite = nullptr);

// Read-modify-write under the hive's lock: reads the hive, runs edit on it,
// and when edit answers ERROR_SUCCESS with changed set, replaces the file
// atomically. The result is edit's status or the error of saving.
LONG updateHive(const std::function<LONG(RegKeyNode& root, bool& changed)>& edit);

} // namespace cadreg
