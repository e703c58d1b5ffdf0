// Which objects of one kind name each node without holding it (an action its targets, a
// component its owner). A node that dies tells the record, and every object naming it forgets
// it, so that none answers the node's freed address afterwards.
//
// Each node owns its own set of referrers, so that adding or removing one costs the same however
// many others name the node (a batch's thousands of sprites, a node's thousands of actions).
#pragma once

#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace lyra {

class Node;

template <class T> class NodeReferrers
{
public:
    // Never destroyed: nodes die during the program's exit too.
    static NodeReferrers& shared()
    {
        static auto* record = new NodeReferrers();
        return *record;
    }

    // Held around every change below: nodes may die on other threads' watch (a loader's).
    std::mutex& mutex() { return _mutex; }

    void add(const Node* node, T* referrer)
    {
        if (node != nullptr) {
            _referrers[node].insert(referrer);
        }
    }

    // Once: an object naming a node twice (an action whose two targets are one) is recorded once.
    void remove(const Node* node, const T* referrer)
    {
        if (node == nullptr) {
            return;
        }
        const auto named = _referrers.find(node);
        if (named == _referrers.end()) {
            return;
        }
        Referrers& referrers = named->second;
        const auto it = referrers.find(const_cast<T*>(referrer));
        if (it != referrers.end()) {
            referrers.erase(it);
        }
        // An emptied set goes with its key: the record keeps nothing for every node ever named.
        if (referrers.empty()) {
            _referrers.erase(named);
        }
    }

    // Takes the lock: the referrer's pointer named, recorded here, is set to node.
    template <class N> void rename(T* referrer, N*& named, typename std::remove_reference<N>::type* node)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        remove(named, referrer);
        named = node;
        add(node, referrer);
    }

    // Calls forget(referrer) for every object naming the node, then drops them all.
    template <class Forget> void forgetNode(const Node* node, Forget&& forget)
    {
        if (node == nullptr) {
            return;
        }
        const auto named = _referrers.find(node);
        if (named == _referrers.end()) {
            return;
        }
        // Taken out first: the record no longer answers the node while the callbacks run.
        const Referrers referrers = std::move(named->second);
        _referrers.erase(named);
        for (T* referrer : referrers) {
            forget(referrer);
        }
    }

private:
    // A multiset: an object recorded twice under one node (its two names changed apart) is
    // removed once per remove.
    using Referrers = std::unordered_multiset<T*>;

    std::mutex _mutex;
    std::unordered_map<const Node*, Referrers> _referrers;
};

} // namespace lyra
