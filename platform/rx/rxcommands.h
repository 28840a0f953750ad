// The command stack: commands registered by group, global name and local
// name, with their flags and handlers. Groups are a stack: the group added
// last is searched first, so a module can stand in for a command of the
// host or of a module loaded before it.
#pragma once

#include "platform/base/adesk.h"
#include "platform/win/library.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using AcRxFunctionPtr = void (*)();

// Command flags.
inline constexpr std::int32_t ACRX_CMD_MODAL = 0x00000000;
inline constexpr std::int32_t ACRX_CMD_TRANSPARENT = 0x00000001;

class AcEdUIContext;

class AcEdCommand {
public:
    const std::u16string& groupName() const { return group_; }
    const std::u16string& globalName() const { return global_; }
    const std::u16string& localName() const { return local_; }
    std::int32_t commandFlags() const { return flags_; }
    bool isTransparent() const { return (flags_ & ACRX_CMD_TRANSPARENT) != 0; }
    AcRxFunctionPtr functionAddr() const { return func_; }
    AcEdUIContext* UIContext() const { return uiContext_; }
    int functionCode() const { return fcode_; }
    HINSTANCE resourceHandle() const { return resource_; }

private:
    friend class AcEdCommandStack;
    std::u16string group_, global_, local_;
    std::int32_t flags_ = ACRX_CMD_MODAL;
    AcRxFunctionPtr func_ = nullptr;
    AcEdUIContext* uiContext_ = nullptr;
    int fcode_ = -1;
    HINSTANCE resource_ = nullptr;
};

class AcEdCommandStack {
public:
    // Names compare without regard to case. A name already used as a global
    // or local name in the group gives eDuplicateRecordName; an empty group
    // or global name, or no handler, eInvalidInput. An empty local name
    // means the global one.
    Acad::ErrorStatus addCommand(const ACHAR* group, const ACHAR* globalName,
                                 const ACHAR* localName, std::int32_t flags,
                                 AcRxFunctionPtr handler, AcEdUIContext* uiContext = nullptr,
                                 int fcode = -1, HINSTANCE resourceHandle = nullptr,
                                 AcEdCommand** commandOut = nullptr);
    // eKeyNotFound when there is no such command; a group left empty goes.
    Acad::ErrorStatus removeCmd(const ACHAR* group, const ACHAR* globalName);
    Acad::ErrorStatus removeGroup(const ACHAR* group);

    // The command a typed name runs: a name with a leading underscore is
    // looked for among the global names (as typed, then without the
    // underscore); any other name among the local names, then the global
    // ones. Null when no group has it.
    const AcEdCommand* lookupCmd(const std::u16string& typed) const;
    const AcEdCommand* lookupGlobalCmd(const std::u16string& name) const;
    const AcEdCommand* lookupLocalCmd(const std::u16string& name) const;

    // Every command, the group searched first first.
    std::vector<const AcEdCommand*> commands() const;

    // The application whose messages run now (null: the host). A group
    // belongs to the application that added it first (a group the host or a
    // command added is the host's); another application
    // may neither add to it (eDuplicateRecordName, and the group is noted
    // as refused) nor take from it (eKeyNotFound). The host may do both.
    // Returns the one before.
    const void* setRegistrant(const void* app);
    // The owner of a group: its application, or null for the host's groups
    // and for groups that do not exist.
    const void* groupOwner(const std::u16string& group) const;
    // The groups refused to an application so far, and forgets them.
    std::vector<std::u16string> takeRefusedGroups(const void* app);
    // Takes away every group an application owns, as it goes: a group it
    // left behind would run handlers in a library no longer mapped.
    void removeGroupsOf(const void* app);

private:
    struct Group {
        std::u16string name;
        std::vector<std::unique_ptr<AcEdCommand>> commands;
        const void* owner = nullptr;
    };
    Group* findGroup(const std::u16string& name);
    const Group* findGroup(const std::u16string& name) const;
    // An application's hands on a group of another one.
    bool foreign(const Group& g) const {
        return registrant_ != nullptr && g.owner != nullptr && g.owner != registrant_;
    }
    std::vector<Group> groups_; // the last is the top of the stack
    const void* registrant_ = nullptr;
    std::vector<std::pair<const void*, std::u16string>> refused_;
};

// The host's one command stack.
AcEdCommandStack* acedRegCmdsPtr();
#define acedRegCmds (acedRegCmdsPtr())
