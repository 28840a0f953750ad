/*
 * Keeps commands in a vector of groups, each owned by the registrant that was set when the group
 * was created. Adding and removing by name first check that owner, while lookups ignore it and
 * walk from the back of the vector, so later groups hide earlier ones. Group pointers last only
 * until the vector changes; the commands are allocated singly, so their addresses survive its
 * growth.
 */
#include "platform/rx/rxcommands.h"

#include "platform/base/casefold.h"

#include <algorithm>

namespace {

// A null name becomes an empty one, so the checks for empty names cover both.
std::u16string Text(const ACHAR* s) {
    return s != nullptr ? std::u16string(s) : std::u16string();
}

} // namespace

AcEdCommandStack::Group* AcEdCommandStack::findGroup(const std::u16string& name) {
    for (Group& g : groups_)
        if (SameNoCase(g.name, name))
            return &g;
    return nullptr;
}

const AcEdCommandStack::Group* AcEdCommandStack::findGroup(const std::u16string& name) const {
    for (const Group& g : groups_)
        if (SameNoCase(g.name, name))
            return &g;
    return nullptr;
}

// Messages can nest, as when one application loads another while initialising; the caller puts the
// returned value back afterwards.
const void* AcEdCommandStack::setRegistrant(const void* app) {
    const void* before = registrant_;
    registrant_ = app;
    return before;
}

const void* AcEdCommandStack::groupOwner(const std::u16string& group) const {
    const Group* g = findGroup(group);
    return g != nullptr ? g->owner : nullptr;
}

std::vector<std::u16string> AcEdCommandStack::takeRefusedGroups(const void* app) {
    std::vector<std::u16string> groups;
    // The predicate collects while it erases, so a second call for the same application returns
    // nothing new.
    std::erase_if(refused_, [&](const auto& r) {
        if (r.first != app)
            return false;
        groups.push_back(r.second);
        return true;
    });
    return groups;
}

Acad::ErrorStatus AcEdCommandStack::addCommand(const ACHAR* group, const ACHAR* globalName,
                                               const ACHAR* localName, std::int32_t flags,
                                               AcRxFunctionPtr handler, AcEdUIContext* uiContext,
                                               int fcode, HINSTANCE resourceHandle,
                                               AcEdCommand** commandOut) {
    const std::u16string groupName = Text(group), global = Text(globalName);
    std::u16string local = Text(localName);
    if (groupName.empty() || global.empty() || handler == nullptr)
        return Acad::eInvalidInput;
    if (local.empty())
        local = global;
    Group* g = findGroup(groupName);
    // Noted once per application and group, in the spelling of the existing group. A group of the
    // host is not foreign, so applications may add to it.
    if (g != nullptr && foreign(*g)) {
        if (std::none_of(refused_.begin(), refused_.end(), [&](const auto& r) {
                return r.first == registrant_ && SameNoCase(r.second, groupName);
            }))
            refused_.emplace_back(registrant_, g->name);
        return Acad::eDuplicateRecordName;
    }
    // Global names are compared with global names and local with local. With LINE/LINIE present,
    // LINIE/STRICH is accepted, but LINE/STRICH is a duplicate. The same name in another group is
    // no conflict.
    if (g != nullptr) {
        for (const auto& c : g->commands)
            if (SameNoCase(c->global_, global) || SameNoCase(c->local_, local))
                return Acad::eDuplicateRecordName;
    } else {
        // Created only once the input has passed, so no empty group is left behind. The push may
        // move the vector's storage, hence the pointer is taken after it.
        groups_.push_back(Group{groupName, {}, registrant_});
        g = &groups_.back();
    }
    auto cmd = std::make_unique<AcEdCommand>();
    cmd->group_ = groupName;
    cmd->global_ = global;
    cmd->local_ = local;
    cmd->flags_ = flags;
    cmd->func_ = handler;
    cmd->uiContext_ = uiContext;
    cmd->fcode_ = fcode;
    cmd->resource_ = resourceHandle;
    // The stack keeps ownership; the caller's pointer ends with the command's removal.
    if (commandOut != nullptr)
        *commandOut = cmd.get();
    g->commands.push_back(std::move(cmd));
    return Acad::eOk;
}

Acad::ErrorStatus AcEdCommandStack::removeCmd(const ACHAR* group, const ACHAR* globalName) {
    Group* g = findGroup(Text(group));
    if (g == nullptr || foreign(*g))
        return Acad::eKeyNotFound;
    const std::u16string global = Text(globalName);
    auto it = std::find_if(g->commands.begin(), g->commands.end(),
                           [&](const auto& c) { return SameNoCase(c->global_, global); });
    if (it == g->commands.end())
        return Acad::eKeyNotFound;
    g->commands.erase(it);
    // The pointer's distance from the start is the index: a group at data() + 2 is erased at
    // begin() + 2. Its name is then free, and whoever adds it next owns it, at the top of the
    // stack.
    if (g->commands.empty())
        groups_.erase(groups_.begin() + (g - groups_.data()));
    return Acad::eOk;
}

void AcEdCommandStack::removeGroupsOf(const void* app) {
    // Null marks the host's own groups, so without this check a null argument would erase all of
    // them.
    if (app == nullptr)
        return;
    std::erase_if(groups_, [&](const Group& g) { return g.owner == app; });
}

Acad::ErrorStatus AcEdCommandStack::removeGroup(const ACHAR* group) {
    Group* g = findGroup(Text(group));
    if (g == nullptr || foreign(*g))
        return Acad::eKeyNotFound;
    groups_.erase(groups_.begin() + (g - groups_.data()));
    return Acad::eOk;
}

const AcEdCommand* AcEdCommandStack::lookupGlobalCmd(const std::u16string& name) const {
    for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
        for (const auto& c : g->commands)
            if (SameNoCase(c->global_, name))
                return c.get();
    return nullptr;
}

const AcEdCommand* AcEdCommandStack::lookupLocalCmd(const std::u16string& name) const {
    for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
        for (const auto& c : g->commands)
            if (SameNoCase(c->local_, name))
                return c.get();
    return nullptr;
}

const AcEdCommand* AcEdCommandStack::lookupCmd(const std::u16string& typed) const {
    if (typed.empty())
        return nullptr;
    // The full spelling goes first, so a global name that really begins with an underscore wins.
    // "_LINE" is tried as "_LINE", then as "LINE"; "_" alone has no second try. Local names are
    // not consulted on this path.
    if (typed[0] == u'_') {
        if (const AcEdCommand* c = lookupGlobalCmd(typed))
            return c;
        return typed.size() > 1 ? lookupGlobalCmd(typed.substr(1)) : nullptr;
    }
    if (const AcEdCommand* c = lookupLocalCmd(typed))
        return c;
    return lookupGlobalCmd(typed);
}

// Hidden commands are listed too, so a name can appear more than once. The pointers are borrowed
// and end with their commands.
std::vector<const AcEdCommand*> AcEdCommandStack::commands() const {
    std::vector<const AcEdCommand*> all;
    for (auto g = groups_.rbegin(); g != groups_.rend(); ++g)
        for (const auto& c : g->commands)
            all.push_back(c.get());
    return all;
}

AcEdCommandStack* acedRegCmdsPtr() {
    // Built on the first call, so static objects elsewhere can register commands whatever their
    // initialisation order.
    static AcEdCommandStack stack;
    return &stack;
}
