// A named list of radios that share one selection: the group retains its members through its
// array, each radio points back to the group without retaining it.
//
// Whenever a radio stops being listed (removeChild, release, a second init, the group's end),
// the group clears the radio's pointer back to it before it lets the radio go, so that no radio
// ever points to a group that no longer lists it and may die first. The member list is taken
// out before it is released for the same reason (a radio's destructor removes it from its
// group). Main thread only.
#pragma once

#include "guiEX/ExtensionNamespace.h"

#include <string>
#include <vector>

#include "base/LyArray.h"
#include "base/Ref.h"

namespace lyra {
class Node;

namespace extension {

class CRadioGrounp : public lyra::Ref
{
public:
    // Owned by the caller: reference count 1, not autoreleased.
    static CRadioGrounp* create(const char* groupId);

    CRadioGrounp();
    ~CRadioGrounp() override;

    // Drops a previous member list, stores the id and starts an empty list.
    bool init(const char* groupId);

    void setGroupId(const char* groupId);
    const char* getGroupId() const { return _groupId.c_str(); }

    // Null nodes and a group without a list are ignored; a member is held once.
    void addChild(lyra::Node* node);
    void removeChild(lyra::Node* node);
    lyra::__Array* getChildren() const { return _children; }
    // 0 for a group that was never initialised.
    int getChildrenCount() const;

    // Empties the member list; the group itself stays (it hides the reference release for
    // holders of a group).
    void release();

    // Sets every member radio without single selection to the flag, once per change of flag.
    void selectAll(bool selected);
    bool isSelectedAll() const { return _selectedAll; }

private:
    // The member list a group keeps, for the check that no object comes to hold itself (a
    // radio whose user object is a group listing it).
    static void appendHeldObjects(const lyra::Ref* holder, std::vector<const lyra::Ref*>& held);
    // Clears the back pointers of the members to this group.
    void forgetMembers(lyra::__Array* members);

    std::string _groupId;
    bool _selectedAll = false;
    lyra::__Array* _children = nullptr;
};

} // namespace extension
} // namespace lyra

