// What a command did beyond what it prints: named numbers that its code
// path leaves as it runs, for the program that ran it to read afterwards.
// The command shows nothing more for it, and where no program keeps a
// record the numbers go nowhere.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class AcEdCommandRecord {
public:
    // Commands write to this record from now on, until it goes and the one
    // before it (if any) comes back: records nest, the last one started
    // ends first.
    AcEdCommandRecord();
    ~AcEdCommandRecord();
    AcEdCommandRecord(const AcEdCommandRecord&) = delete;
    AcEdCommandRecord& operator=(const AcEdCommandRecord&) = delete;

    // The value last left under the name since the record was cleared.
    std::optional<std::int64_t> value(const std::u16string& name) const;
    // The text last left under the name since the record was cleared.
    std::optional<std::u16string> text(const std::u16string& name) const;
    // Forgets every value: the host does so as each command starts, so the
    // values are those of the command run last.
    void clear() {
        values_.clear();
        texts_.clear();
    }

private:
    friend void acedRecordValue(const char16_t* name, std::int64_t value) noexcept;
    // The same for a line of text.
    void acedRecordText(const char16_t* name, std::u16string_view text) noexcept;
    // True while some program keeps a record: a command need not work out what
    // nobody will read.
    bool acedRecordKept() noexcept;
    friend void acedRecordText(const char16_t* name, std::u16string_view text) noexcept;
    std::map<std::u16string, std::int64_t> values_;
    std::map<std::u16string, std::u16string> texts_;
    AcEdCommandRecord* previous_;
};

// Leaves a value in the current record. Never fails the command: a value
// that cannot be kept is dropped.
void acedRecordValue(const char16_t* name, std::int64_t value) noexcept;
// The same for a line of text.
void acedRecordText(const char16_t* name, std::u16string_view text) noexcept;
// True while some program keeps a record: a command need not work out what
// nobody will read.
bool acedRecordKept() noexcept;
