#include "base/RefHolding.h"

#include <unordered_set>

#include "base/LyArray.h"
#include "base/LyDictionary.h"
#include "base/Macros.h"

namespace lyra {

namespace {

void appendContainerElements(const Ref* holder, std::vector<const Ref*>& held)
{
    if (const auto* array = dynamic_cast<const __Array*>(holder)) {
        held.insert(held.end(), array->begin(), array->end());
    } else if (const auto* dictionary = dynamic_cast<const __Dictionary*>(holder)) {
        LYDICT_FOREACH(dictionary, element)
        {
            held.push_back(element->getObject());
        }
    }
}

std::vector<HeldObjectsReader>& heldObjectsReaders()
{
    static std::vector<HeldObjectsReader> readers{appendContainerElements};
    return readers;
}

// Whether any of pending is sought or holds one that is, directly or through what it holds.
template <class Sought> bool holdsSought(std::vector<const Ref*> pending, Sought sought)
{
    // Walked with a list of its own, each object once: what is held may be deeper than the
    // stack allows, and one object may be held in many places.
    std::unordered_set<const Ref*> seen;
    while (!pending.empty()) {
        const Ref* object = pending.back();
        pending.pop_back();
        if (object == nullptr) {
            continue;
        }
        if (sought(object)) {
            return true;
        }
        if (!seen.insert(object).second) {
            continue;
        }
        for (HeldObjectsReader reader : heldObjectsReaders()) {
            reader(object, pending);
        }
    }
    return false;
}

} // namespace

void addHeldObjectsReader(HeldObjectsReader reader)
{
    heldObjectsReaders().push_back(reader);
}

bool refHoldsOrIs(const Ref* from, const Ref* target)
{
    if (from == nullptr || target == nullptr) {
        return false;
    }
    return holdsSought({from}, [target](const Ref* object) { return object == target; });
}

bool refsHoldAnyOf(std::vector<const Ref*> from, const std::unordered_set<const Ref*>& targets)
{
    return !targets.empty() &&
           holdsSought(std::move(from), [&targets](const Ref* object) { return targets.count(object) != 0; });
}

bool refusesRing(const Ref* holder, const Ref* object, const char* message)
{
    if (!refHoldsOrIs(object, holder)) {
        return false;
    }
    LYASSERT(false, message);
    return true;
}

} // namespace lyra
