#include "platform/ed/edrecord.h"

namespace {
AcEdCommandRecord* g_record = nullptr;
} // namespace

AcEdCommandRecord::AcEdCommandRecord() : previous_(g_record) {
    g_record = this;
}

AcEdCommandRecord::~AcEdCommandRecord() {
    g_record = previous_;
}

std::optional<std::int64_t> AcEdCommandRecord::value(const std::u16string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void acedRecordValue(const char16_t* name, std::int64_t value) noexcept {
    if (g_record == nullptr || name == nullptr)
        return;
    try {
        g_record->values_[name] = value;
    } catch (...) {
        // Out of memory: the record is only a report, the command goes on.
    }
}

std::optional<std::u16string> AcEdCommandRecord::text(const std::u16string& name) const {
    const auto it = texts_.find(name);
    if (it == texts_.end())
        return std::nullopt;
    return it->second;
}

void acedRecordText(const char16_t* name, std::u16string_view text) noexcept {
    if (g_record == nullptr || name == nullptr)
        return;
    try {
        g_record->texts_[name] = std::u16string(text);
    } catch (...) {
        // As for a value: the record is only a report.
    }
}

bool acedRecordKept() noexcept {
    return g_record != nullptr;
}

void acedRecordFailure(const std::u16string& why) noexcept {
    if (g_record == nullptr || g_record->failure_.has_value())
        return;
    try {
        g_record->failure_ = why.empty() ? u"The command failed." : why;
    } catch (...) {
        // Out of memory: still a failure, without its reason.
        g_record->failure_.emplace();
    }
}
