// The hive files of HKEY_CURRENT_USER and HKEY_CLASSES_ROOT: where they
// live, how they are read, and how a change replaces them. Both are text files
// in the same folder, each with a lock of its own.
#pragma once

#include "platform/win/reghive.h"

#include <functional>

namespace cadreg {

enum class Hive {
    CurrentUser, // registry.reg
    ClassesRoot, // classes.reg: the class registrations
};

// Reads the hive into root (empty when there is no hive file yet). A damaged
// file is set aside under another name with one warning on stderr, and the
// hive starts empty. lastWrite receives the file's modification time in
// 100-nanosecond units since 1601 (0 without a file).
LONG loadHive(Hive hive, RegKeyNode& root, unsigned long long* lastWrite = nullptr);
inline LONG loadHive(RegKeyNode& root, unsigned long long* lastWrite = nullptr) {
    return loadHive(Hive::CurrentUser, root, lastWrite);
}

// Read-modify-write under the hive's lock: reads the hive, runs edit on it,
// and when edit answers ERROR_SUCCESS with changed set, replaces the file
// atomically. The result is edit's status or the error of saving.
LONG updateHive(Hive hive, const std::function<LONG(RegKeyNode& root, bool& changed)>& edit);
inline LONG updateHive(const std::function<LONG(RegKeyNode& root, bool& changed)>& edit) {
    return updateHive(Hive::CurrentUser, edit);
}

} // namespace cadreg
