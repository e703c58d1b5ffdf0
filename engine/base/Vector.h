// An array of reference-counted objects that owns one reference per slot.
//
// Every operation that stores an element retains it and every operation that drops one
// releases it, so an autoreleased object placed here survives the end of the frame, and an
// object whose last holder is the vector dies when it is removed. An object stored twice is
// retained twice. Null elements are never stored. The vector itself is a plain value, not
// reference counted. Misuse is reported through the engine assertion and then refused.
// Every removal takes the element out of its slot before releasing it: the release may run
// destructors that come back to this vector, and they never find a dying element here.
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
        _data = other._data;
        addRefForAllObjects();
    }

    Vector(Vector&& other) noexcept
    {
        checkType();
        _data = std::move(other._data);
        other._data.clear();
    }

    ~Vector() { clear(); }

    // The new elements are in place (and retained) before the old ones are released, whose
    // destructors may look at either vector.
    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            std::vector<T> old;
            old.swap(_data);
            _data = other._data;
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
            std::vector<T> old;
            old.swap(_data);
            _data = std::move(other._data);
            other._data.clear();
            for (T object : old) {
                object->release();
            }
        }
        return *this;
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    void reserve(ssize_t n)
    {
        if (n > 0) {
            _data.reserve(static_cast<std::size_t>(n));
        }
    }
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }

    // The index of the first slot holding the object, or -1.
    ssize_t getIndex(T object) const
    {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
    }
    const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
    iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }
    bool contains(T object) const { return getIndex(object) != -1; }

    // The element, not retained; null when the index is out of range.
    T at(ssize_t index) const
    {
        if (index < 0 || index >= size()) {
            LYASSERT(false, "index out of range in getObjectAtIndex()");
            return nullptr;
        }
        return _data[static_cast<std::size_t>(index)];
    }
    // The first and last elements; null when empty.
    T front() const { return _data.empty() ? nullptr : _data.front(); }
    T back() const { return _data.empty() ? nullptr : _data.back(); }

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
        const std::size_t count = other._data.size();
        // Growing first means the reads below never touch storage that growth moved, even
        // when other is this vector.
        _data.reserve(_data.size() + count);
        for (std::size_t i = 0; i < count; ++i) {
            T object = other._data[i];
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
        _data.insert(_data.begin() + index, object);
        object->retain();
    }

    void popBack()
    {
        if (_data.empty()) {
            LYASSERT(false, "no objects added");
            return;
        }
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
            auto it = std::find(_data.begin(), _data.end(), object);
            if (it != _data.end()) {
                _data.erase(it);
                object->release();
            }
            return;
        }
        // Only pointers are compared, so a destroyed object is never read; walking by index
        // stays valid even if a destructor changes the vector.
        std::size_t i = 0;
        while (i < _data.size()) {
            if (_data[i] == object) {
                _data.erase(_data.begin() + static_cast<std::ptrdiff_t>(i));
                object->release();
            } else {
                ++i;
            }
        }
    }

    // Returns the position of the following element; end() when the position is invalid.
    iterator erase(iterator position)
    {
        if (position < _data.begin() || position >= _data.end()) {
            LYASSERT(false, "Invalid position!");
            return _data.end();
        }
        // Out of its slot before the release: a destructor run by the release may change
        // this vector, and must neither find the dying element nor make us remove another.
        const std::ptrdiff_t index = position - _data.begin();
        T removed = *position;
        _data.erase(position);
        removed->release();
        if (index >= static_cast<std::ptrdiff_t>(_data.size())) {
            return _data.end();
        }
        return _data.begin() + index;
    }

    // Returns the position of the following element; end() when the index is invalid.
    iterator erase(ssize_t index)
    {
        if (index < 0 || index >= size()) {
            LYASSERT(false, "Invalid index!");
            return _data.end();
        }
        return erase(_data.begin() + index);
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
        const auto slot = static_cast<std::size_t>(index);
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
        while (!_data.empty()) {
            std::vector<T> taken;
            taken.swap(_data);
            for (T object : taken) {
                object->release();
            }
        }
        _data.reserve(capacity);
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
        for (T object : _data) {
            object->retain();
        }
    }

    std::vector<T> _data;
};

} // namespace lyra
