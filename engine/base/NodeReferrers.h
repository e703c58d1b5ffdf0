// Which objects of one kind name each node without holding it (an action its targets, a
// component its owner). A node that dies tells the record, and every object naming it forgets
// it, so that none answers the node's freed address afterwards.
#pragma once

#include <mutex>
#include <type_traits>
#include <unordered_map>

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
            _referrers.emplace(node, referrer);
        }
    }

    // Once: an object naming a node twice (an action whose two targets are one) is recorded once.
    void remove(const Node* node, const T* referrer)
    {
        if (node == nullptr) {
            return;
        }
        auto range = _referrers.equal_range(node);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == referrer) {
                _referrers.erase(it);
                return;
            }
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
        auto range = _referrers.equal_range(node);
        for (auto it = range.first; it != range.second; ++it) {
            forget(it->second);
        }
        _referrers.erase(range.first, range.second);
    }

private:
    std::mutex _mutex;
    std::unordered_multimap<const Node*, T*> _referrers;
};

} // namespace lyra
