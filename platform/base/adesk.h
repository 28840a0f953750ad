// The host SDK's base types: fixed-width integers, its character type and
// the status codes every facility answers with. Below every facility, so the
// command stack and the database report failures in the same words without
// either knowing the other.
#pragma once

#include <cstdint>

using ACHAR = char16_t;

namespace Adesk {
using Int8 = std::int8_t;
using Int16 = std::int16_t;
using Int32 = std::int32_t;
using Int64 = std::int64_t;
using UInt8 = std::uint8_t;
using UInt16 = std::uint16_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using Boolean = bool;
constexpr Boolean kFalse = false;
constexpr Boolean kTrue = true;
} // namespace Adesk

namespace Acad {
// 0 is success. The file-layer numbers (27 to 320) are shared with the
// filers, which report the same conditions with the same values.
enum ErrorStatus : int {
    eOk = 0,
    eNotImplementedYet = 1,
    eNotApplicable = 2,
    eInvalidInput = 3,
    eOutOfMemory = 6,
    eKeyNotFound = 11,
    eDuplicateRecordName = 12,
    eNullObjectId = 14,
    eNullEntityPointer = 15,
    eNoDatabase = 16,
    eAlreadyInDb = 17,
    eWrongDatabase = 18,
    eWasErased = 19,
    eWasNotErased = 20,
    eNotThatKindOfClass = 21,
    eInvalidSymbolTableName = 22,
    eNotInDatabase = 23,
    eOutOfDisk = 27,
    eEndOfFile = 41,
    eFileAccessErr = 72,
    eFileSystemErr = 73,
    eTooManyOpenFiles = 75,
    eFileNotFound = 76,
    eWasOpenedForRead = 80,
    eWasOpenedForWrite = 81,
    eWasOpenedForNotify = 82,
    eNotOpenForRead = 83,
    eNotOpenForWrite = 84,
    eAtMaxReaders = 85,
    eCannotBeErasedByCaller = 86,
    eLockViolation = 320,
};
} // namespace Acad
