// A hash map from string or integer keys to reference-counted objects.
//
// Each entry owns one reference on its value: storing retains, dropping releases, so an
// object whose last holder is the map dies when its entry goes. Keys are unique; null values
// are never stored. The map itself is a plain value, not reference counted. Misuse is
// reported through the engine assertion and then refused.
#pragma once

#include <sys/types.h>

#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Macros.h"
#include "base/Ref.h"

namespace lyra {

template <class K, class V> class Map
{
public:
    using RefMap = std::unordered_map<K, V>;
    using iterator = typename RefMap::iterator;
    using const_iterator = typename RefMap::const_iterator;

    Map() { checkType(); }

    explicit Map(ssize_t capacity)
    {
        checkType();
        if (capacity > 0) {
            _data.reserve(static_cast<std::size_t>(capacity));
        }
    }

    Map(const Map& other)
    {
        checkType();
        _data = other._data;
        addRefForAllObjects();
    }

    Map(Map&& other) noexcept
    {
        checkType();
        _data = std::move(other._data);
        other._data.clear();
    }

    ~Map() { clear(); }

    Map& operator=(const Map& other)
    {
        if (this != &other) {
            clear();
            _data = other._data;
            addRefForAllObjects();
        }
        return *this;
    }

    // The other map is left empty; the values keep their counts.
    Map& operator=(Map&& other) noexcept
    {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }

    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    void reserve(ssize_t capacity)
    {
        if (capacity > 0) {
            _data.reserve(static_cast<std::size_t>(capacity));
        }
    }

    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(_data.size());
        for (const auto& entry : _data) {
            result.push_back(entry.first);
        }
        return result;
    }

    // The value under the key, not retained; null when absent.
    V at(const K& key) const
    {
        auto it = _data.find(key);
        return it == _data.end() ? nullptr : it->second;
    }
    iterator find(const K& key) { return _data.find(key); }
    const_iterator find(const K& key) const { return _data.find(key); }

    // Stores the value under the key, releasing the value it replaces. Storing the value that
    // is already there changes nothing, so a value held only by this map survives. A new
    // value is retained before the old one goes, because the old value's death may drop the
    // last other reference to it.
    void insert(const K& key, V object)
    {
        if (object == nullptr) {
            LYASSERT(false, "Object is nullptr!");
            return;
        }
        auto it = _data.find(key);
        if (it == _data.end()) {
            _data.emplace(key, object);
            object->retain();
            return;
        }
        if (it->second == object) {
            return;
        }
        object->retain();
        erase(it);
        auto placed = _data.emplace(key, object);
        if (!placed.second) {
            // A destructor run by the erase stored something under the key again.
            placed.first->second->release();
            placed.first->second = object;
        }
    }

    // Returns the position of the following entry; end() for the end position.
    iterator erase(const_iterator position)
    {
        if (position == _data.cend()) {
            LYASSERT(false, "Invalid iterator!");
            return _data.end();
        }
        // Out of the map before the release: a destructor run by it may look the key up or
        // store under it again, and must not meet the dying value.
        V removed = position->second;
        auto next = _data.erase(position);
        if (next == _data.end()) {
            removed->release();
            return _data.end();
        }
        // The release may change the map and move its entries: the following entry is found
        // again by its key afterwards.
        const K nextKey = next->first;
        removed->release();
        return _data.find(nextKey);
    }

    // 1 when an entry was removed (its value released), 0 when the key was absent.
    size_t erase(const K& key)
    {
        auto it = _data.find(key);
        if (it == _data.end()) {
            return 0;
        }
        erase(const_iterator(it));
        return 1;
    }

    // Releases every value in iteration order, then empties the map.
    void clear()
    {
        // The table is taken out first: a destructor run by a release may insert into or
        // erase from this map, which would invalidate a walk over the live table. During the
        // clear the map reads as empty; what such a destructor inserts stays held.
        std::unordered_map<K, V> old;
        old.swap(_data);
        for (auto& entry : old) {
            entry.second->release();
        }
    }

private:
    static void checkType()
    {
        // Checked where the map is used, not where it is declared, so member maps of
        // forward-declared value types still compile.
        static_assert(std::is_convertible<V, Ref*>::value,
                      "lyra::Map holds pointers to Ref-derived objects only");
    }

    void addRefForAllObjects()
    {
        for (auto& entry : _data) {
            entry.second->retain();
        }
    }

    RefMap _data;
};

} // namespace lyra
