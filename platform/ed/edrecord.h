// What a command did beyond what it prints: named numbers that its code
// path leaves as it runs, and whether it did what it was asked, for the
// program that ran it to read afterwards. The command shows nothing more for
// it, and where no program keeps a record all of it goes nowhere.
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
    // Why the command did not do what it was asked (the first reason it
    // gave), or nothing when it never said so.
    const std::optional<std::u16string>& failure() const { return failure_; }
    // Forgets every value, text and the failure: the host does so as each
    // command starts, so they are those of the command run last.
    void clear() {
        values_.clear();
        texts_.clear();
        failure_.reset();
    }

private:
    friend void acedRecordValue(const char16_t* name, std::int64_t value) noexcept;
    friend void acedRecordText(const char16_t* name, std::u16string_view text) noexcept;
    friend void acedRecordFailure(const std::u16string& why) noexcept;
    std::map<std::u16string, std::int64_t> values_;
    std::map<std::u16string, std::u16string> texts_;
    std::optional<std::u16string> failure_;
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

// The command did not do what it was asked, for the reason given (one short
// sentence). The command shows nothing for it: the program that ran it
// decides what a failure means and how it is told. The first reason given
// stays; later ones add nothing.
void acedRecordFailure(const std::u16string& why) noexcept;
