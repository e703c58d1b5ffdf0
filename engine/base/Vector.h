// An array of reference-counted objects that owns one reference per slot.
//
// Every operation that stores an element retains it and every operation that drops one
// releases it, so an autoreleased object placed here survives the end of the frame, and an
// object whose last holder is the vector dies when it is removed. An object stored twice is
// retained twice. Null elements are never stored. The vector itself is a plain value, not
// reference counted. Misuse is reported through the engine assertion and then refused.
// Every removal takes the element out of its slot before releasing it: the release may run
// destructors that come back to this vector, and they never find a dying element here.
// Removal by index moves whichever side of the slot is shorter, so that emptying a long
// vector from the front (a node's thousands of children taken out in the order they came)
// costs the same per element as from the back; the vacated front slots are reused by a
// compaction once they outnumber the elements.
// A removal by slot (eraseLater) leaves a hole instead of moving anything, for owners that
// take elements out in any order (a node losing thousands of children one by one); the holes
// are closed in one pass by the first operation that shows elements or positions, so callers
// never see one, and size() and empty() answer without closing them.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/Macros.h"
#include "base/Ref.h"

namespace lyra {

template <class T> class Vector
{
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    Vector() { checkType(); }

    explicit Vector(ssize_t capacity)
    {
        checkType();
        reserve(capacity);
    }

    Vector(const Vector& other)
    {
        checkType();
        _data.assign(other.begin(), other.end());
        addRefForAllObjects();
    }

    Vector(Vector&& other) noexcept
    {
        checkType();
        _data = std::move(other._data);
        _head = other._head;
        _holes = other._holes;
        other._data.clear();
        other._head = 0;
        other._holes = 0;
    }

    ~Vector() { clear(); }

    // The new elements are in place (and retained) before the old ones are released, whose
    // destructors may look at either vector.
    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            std::vector<T> old = takeAll();
            _data.assign(other.begin(), other.end());
            addRefForAllObjects();
            for (T object : old) {
                object->release();
            }
        }
        return *this;
    }

    // The other vector is left empty; the elements keep their counts.
    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other) {
            std::vector<T> old = takeAll();
            _data = std::move(other._data);
            _head = other._head;
            _holes = other._holes;
            other._data.clear();
            other._head = 0;
            other._holes = 0;
            for (T object : old) {
                object->release();
            }
        }
        return *this;
    }

    iterator begin()
    {
        closeHoles();
        return _data.begin() + static_cast<std::ptrdiff_t>(_head);
    }
    const_iterator begin() const
    {
        closeHoles();
        return _data.begin() + static_cast<std::ptrdiff_t>(_head);
    }
    iterator end()
    {
        closeHoles();
        return _data.end();
    }
    const_iterator end() const
    {
        closeHoles();
        return _data.end();
    }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    void reserve(ssize_t n)
    {
        if (n > 0) {
            _data.reserve(_head + static_cast<std::size_t>(n));
        }
    }
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity() - _head); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size() - _head - _holes); }
    bool empty() const { return _data.size() == _head + _holes; }

    // The index of the first slot holding the object, or -1.
    ssize_t getIndex(T object) const
    {
        auto it = std::find(begin(), end(), object);
        return it == end() ? -1 : static_cast<ssize_t>(it - begin());
    }
    const_iterator find(T object) const { return std::find(begin(), end(), object); }
    iterator find(T object) { return std::find(begin(), end(), object); }
    bool contains(T object) const { return getIndex(object) != -1; }

    // The element, not retained; null when the index is out of range.
    T at(ssize_t index) const
    {
        if (index < 0 || index >= size()) {
            LYASSERT(false, "index out of range in getObjectAtIndex()");
            return nullptr;
        }
        closeHoles();
        return _data[_head + static_cast<std::size_t>(index)];
    }
    // The first and last elements; null when empty.
    T front() const { return empty() ? nullptr : *begin(); }
    T back() const { return empty() ? nullptr : *rbegin(); }

    // Holes stay where they are: appending moves no element, and a owner that adds and takes
    // out in turn would otherwise close every hole on each addition.
    void pushBack(T object)
    {
        if (object == nullptr) {
            LYASSERT(false, "The object should not be nullptr");
            return;
        }
        _data.push_back(object);
        object->retain();
    }

    // Appending the vector to itself doubles it: every element present before the call is
    // appended once.
    void pushBack(const Vector<T>& other)
    {
        other.closeHoles();
        const std::size_t count = static_cast<std::size_t>(other.size());
        // Growing first means the reads below never touch storage that growth moved, even
        // when other is this vector.
        _data.reserve(_data.size() + count);
        for (std::size_t i = 0; i < count; ++i) {
            T object = other._data[other._head + i];
            _data.push_back(object);
            object->retain();
        }
    }

    // Inserts before position index; index == size() appends.
    void insert(ssize_t index, T object)
    {
        if (index < 0 || index > size()) {
            LYASSERT(false, "Invalid index!");
            return;
        }
        if (object == nullptr) {
            LYASSERT(false, "The object should not be nullptr");
            return;
        }
        _data.insert(begin() + index, object);
        object->retain();
    }

    void popBack()
    {
        if (empty()) {
            LYASSERT(false, "no objects added");
            return;
        }
        closeHoles();
        T last = _data.back();
        _data.pop_back();
        last->release();
    }

    // Removes the first slot holding the object, or every such slot. Each slot is removed
    // before its release, so a release that destroys the object leaves no pointer to it here.
    void eraseObject(T object, bool removeAll = false)
    {
        if (object == nullptr) {
            LYASSERT(false, "The object should not be nullptr");
            return;
        }
        if (!removeAll) {
            auto it = std::find(begin(), end(), object);
            if (it != end()) {
                _data.erase(it);
                object->release();
            }
            return;
        }
        // Only pointers are compared, so a destroyed object is never read; walking by index
        // stays valid even if a destructor changes the vector.
        ssize_t i = 0;
        while (i < size()) {
            if (at(i) == object) {
                _data.erase(begin() + i);
                object->release();
            } else {
                ++i;
            }
        }
    }

    // Returns the position of the following element; end() when the position is invalid.
    iterator erase(iterator position)
    {
        if (position < begin() || position >= end()) {
            LYASSERT(false, "Invalid position!");
            return end();
        }
        // Out of its slot before the release: a destructor run by the release may change
        // this vector, and must neither find the dying element nor make us remove another.
        const std::ptrdiff_t index = position - begin();
        T removed = *position;
        _data.erase(position);
        removed->release();
        if (index >= static_cast<std::ptrdiff_t>(size())) {
            return end();
        }
        return begin() + index;
    }

    // Returns the position of the following element; end() when the index is invalid.
    // Iterators to the elements before the index may move with them (the slot is closed from
    // whichever side is shorter); indexes keep their meaning.
    iterator erase(ssize_t index)
    {
        if (index < 0 || index >= size()) {
            LYASSERT(false, "Invalid index!");
            return end();
        }
        closeHoles();
        if (index >= size() / 2) {
            return erase(begin() + index);
        }
        // The elements before the slot move up one, and the front slot is given up.
        const iterator position = begin() + index;
        T removed = *position;
        std::move_backward(begin(), position, position + 1);
        _data[_head] = nullptr;
        ++_head;
        if (_head > _data.size() - _head) {
            _data.erase(_data.begin(), _data.begin() + static_cast<std::ptrdiff_t>(_head));
            _head = 0;
        }
        removed->release();
        if (index >= size()) {
            return end();
        }
        return begin() + index;
    }

    // The new element is retained before the old one is released (still in its slot): the
    // old element's death may drop the last other reference to the new one, and replacing an
    // element with itself must not destroy an element held only by this vector.
    void replace(ssize_t index, T object)
    {
        if (index < 0 || index >= size()) {
            LYASSERT(false, "Invalid index!");
            return;
        }
        if (object == nullptr) {
            LYASSERT(false, "The object should not be nullptr");
            return;
        }
        closeHoles();
        const auto slot = _head + static_cast<std::size_t>(index);
        if (_data[slot] == object) {
            return;
        }
        object->retain();
        // The new element takes the slot before the old one's release, whose destructor may
        // change this vector.
        T old = _data[slot];
        _data[slot] = object;
        old->release();
    }

    // Releases every element, first to last, then empties the array; capacity stays.
    void clear()
    {
        // The elements are taken out before any release: a destructor run by one may remove
        // others or append to this vector, and what it appends is released the same way.
        const std::size_t capacity = _data.capacity();
        while (!empty()) {
            for (T object : takeAll()) {
                object->release();
            }
        }
        _data.clear();
        _head = 0;
        _holes = 0;
        _data.reserve(capacity);
    }

    // Slots are positions that holes do not close: an element's slot stays the same while
    // others are taken out with eraseLater or appended, and equals its index once the holes
    // are closed (which any read of positions or elements does). slotCount() counts the holes.
    ssize_t slotCount() const { return static_cast<ssize_t>(_data.size() - _head); }
    // The element in the slot without closing any hole; null for a hole or an invalid slot.
    T atSlot(ssize_t slot) const
    {
        if (slot < 0 || slot >= slotCount()) {
            return nullptr;
        }
        return _data[_head + static_cast<std::size_t>(slot)];
    }
    // Takes the element out of its slot, leaving a hole and moving nothing, then releases
    // it. The holes close together at the next read, or here once they outnumber the elements.
    void eraseLater(ssize_t slot)
    {
        T removed = atSlot(slot);
        if (removed == nullptr) {
            LYASSERT(false, "Invalid slot!");
            return;
        }
        _data[_head + static_cast<std::size_t>(slot)] = nullptr;
        ++_holes;
        if (_holes > static_cast<std::size_t>(size())) {
            compact();
        }
        // Out of its slot first: the release may run a destructor that comes back here.
        removed->release();
    }

private:
    static void checkType()
    {
        // Checked where the vector is used, not where it is declared, so member vectors of
        // forward-declared element types still compile.
        static_assert(std::is_convertible<T, Ref*>::value,
                      "lyra::Vector holds pointers to Ref-derived objects only");
    }

    void addRefForAllObjects()
    {
        for (T object : *this) {
            object->retain();
        }
    }

    // A single test when there are none: vectors that never leave holes pay only that.
    void closeHoles() const
    {
        if (_holes != 0) {
            compact();
        }
    }

    // One pass: the elements keep their order and the front slots are given back too.
    void compact() const
    {
        std::size_t kept = 0;
        for (std::size_t i = _head; i < _data.size(); ++i) {
            if (_data[i] != nullptr) {
                _data[kept++] = _data[i];
            }
        }
        _data.resize(kept);
        _head = 0;
        _holes = 0;
    }

    // Leaves the vector empty and returns its elements, without the given-up front slots.
    std::vector<T> takeAll()
    {
        closeHoles();
        std::vector<T> taken;
        taken.swap(_data);
        taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(_head));
        _head = 0;
        return taken;
    }

    // Mutable so that reads can close the holes first.
    mutable std::vector<T> _data;
    // The front slots given up by removals, before the first element.
    mutable std::size_t _head = 0;
    // The null slots left by eraseLater among the elements.
    mutable std::size_t _holes = 0;
};

} // namespace lyra
