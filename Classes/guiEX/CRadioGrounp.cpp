#include "guiEX/CRadioGrounp.h"

#include <vector>

#include "2d/Node.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"
#include "base/Vector.h"
#include "guiEX/LYControlRadio.h"

namespace lyra::extension {

CRadioGrounp* CRadioGrounp::create(const char* groupId)
{
    auto* group = new CRadioGrounp();
    group->init(groupId);
    return group;
}

CRadioGrounp::CRadioGrounp()
{
    // Once, with the first group: before it nothing can hold one.
    static const bool heldObjectsKnown = (lyra::addHeldObjectsReader(appendHeldObjects), true);
    (void)heldObjectsKnown;
}

void CRadioGrounp::appendHeldObjects(const lyra::Ref* holder, std::vector<const lyra::Ref*>& held)
{
    const auto* group = dynamic_cast<const CRadioGrounp*>(holder);
    if (group != nullptr && group->_children != nullptr) {
        held.push_back(group->_children);
    }
}

CRadioGrounp::~CRadioGrounp()
{
    lyra::__Array* members = _children;
    _children = nullptr;
    if (members) {
        // Back pointers first: a radio held only by this list dies in the release below and
        // must not reach this group from its destructor.
        forgetMembers(members);
        members->removeAllObjects();
        members->release();
    }
}

void CRadioGrounp::forgetMembers(lyra::__Array* members)
{
    for (ssize_t i = 0; i < members->count(); ++i) {
        if (auto* radio = dynamic_cast<LYControlRadio*>(members->getObjectAtIndex(i))) {
            radio->forgetGroup(this);
        }
    }
}

bool CRadioGrounp::init(const char* groupId)
{
    lyra::__Array* previous = _children;
    _groupId = groupId ? groupId : "";
    _children = lyra::__Array::create();
    _children->retain();
    if (previous) {
        // The members of the dropped list are no longer in this group.
        forgetMembers(previous);
        previous->removeAllObjects();
        previous->release();
    }
    return true;
}

void CRadioGrounp::setGroupId(const char* groupId)
{
    _groupId = groupId ? groupId : "";
}

void CRadioGrounp::addChild(lyra::Node* node)
{
    if (!node || !_children || _children->containsObject(node) ||
        lyra::refusesRing(this, node, "A radio group cannot hold an object that holds it")) {
        return;
    }
    _children->addObject(node);
}

void CRadioGrounp::removeChild(lyra::Node* node)
{
    if (!node || !_children || !_children->containsObject(node)) {
        return;
    }
    // Held across the removal: a radio released here removes itself from this group in its
    // destructor, which must find the list settled.
    lyra::RefGuard keep(node);
    if (auto* radio = dynamic_cast<LYControlRadio*>(node)) {
        radio->forgetGroup(this);
    }
    _children->removeObject(node);
}

int CRadioGrounp::getChildrenCount() const
{
    return _children ? static_cast<int>(_children->count()) : 0;
}

void CRadioGrounp::release()
{
    if (!_children) {
        return;
    }
    // The old list is taken out and an empty one put in before the members are let go, since
    // a member that dies here removes itself from this group.
    lyra::__Array* old = _children;
    _children = lyra::__Array::create();
    _children->retain();
    // They stop pointing here first: this group may go long before they do.
    forgetMembers(old);
    // The members go now, not when the autorelease pool lets the old list go.
    old->removeAllObjects();
    old->release();
}

void CRadioGrounp::selectAll(bool selected)
{
    if (selected == _selectedAll) {
        return;
    }
    _selectedAll = selected;
    if (!_children) {
        return;
    }
    // A copy that holds the members: a value-changed handler may empty the group or drop a radio.
    lyra::Vector<lyra::Ref*> members;
    for (ssize_t i = 0; i < _children->count(); ++i) {
        members.pushBack(_children->getObjectAtIndex(i));
    }
    for (lyra::Ref* member : members) {
        auto* radio = dynamic_cast<LYControlRadio*>(member);
        if (radio && radio->getTag() == LYControlRadio::kRadioTag && !radio->getSingleSelect()) {
            radio->setSelected(selected);
        }
    }
}

} // namespace lyra::extension
