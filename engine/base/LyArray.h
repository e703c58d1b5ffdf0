// The legacy reference-counted object array, a wrapper of _lyArray.
//
// Kept for the deprecated script API, the builder-file reader, the table-view layers and
// game code. The array owns its _lyArray (null until one of the init functions runs) and,
// through it, one reference on every element; create… returns an autoreleased array.
// Misuse (an uninitialised array, an index out of range, a null object) is reported through
// the engine assertion and then refused, leaving the elements as they were.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/Ref.h"
#include "base/lyCArray.h"

namespace lyra {

class DataVisitor;

class __Array : public Ref, public Clonable
{
public:
    static constexpr ssize_t kDefaultCapacity = 7;

    // Empty, capacity 7, autoreleased.
    static __Array* create();
    // Capacity 7 holding object, autoreleased.
    static __Array* createWithObject(Ref* object);
    // Capacity n (7 for 0, 65536 for more), autoreleased; a negative n is reported and treated
    // as 0.
    static __Array* createWithCapacity(ssize_t capacity);
    // otherArray->clone(); null for a null array.
    static __Array* createWithArray(__Array* otherArray);
    // The thread-safe variant, autoreleased once.
    static __Array* createWithContentsOfFile(const std::string& fileName);
    // One __String per value of the property-list array file (none when unreadable), with
    // room for their number. Owned by the caller: not autoreleased. These two are
    // implemented by the platform module, which owns file access.
    static __Array* createWithContentsOfFileThreadSafe(const std::string& fileName);

    __Array();
    ~__Array() override;

    // Each allocates the _lyArray and returns true. A second initialisation or a negative
    // capacity is reported; the array then keeps its elements (or starts with 7 slots).
    bool init();
    bool initWithObject(Ref* object);
    bool initWithCapacity(ssize_t capacity);

    // The element count and the allocated slots; 0 for an uninitialised array.
    ssize_t count() const;
    ssize_t capacity() const;
    // LY_INVALID_INDEX when absent.
    ssize_t getIndexOfObject(Ref* object) const;
    bool containsObject(Ref* object) const;
    // Null (after the report) outside 0 … count−1.
    Ref* getObjectAtIndex(ssize_t index) const;
    // Null when empty.
    Ref* getLastObject() const;
    // Null when empty.
    Ref* getRandomObject() const;
    // True when every element of this array is the very object at the same index of the
    // other; the other's extra elements are not looked at. False for a null array.
    bool isEqualToArray(__Array* otherArray) const;

    void addObject(Ref* object);
    void addObjectsFromArray(__Array* otherArray);
    // index may equal the count.
    void insertObject(Ref* object, ssize_t index);

    void removeLastObject(bool releaseObj = true);
    void removeObject(Ref* object, bool releaseObj = true);
    void removeObjectAtIndex(ssize_t index, bool releaseObj = true);
    void removeObjectsInArray(__Array* otherArray);
    void removeAllObjects();
    // Unordered removals: the last element fills the hole.
    void fastRemoveObject(Ref* object);
    void fastRemoveObjectAtIndex(ssize_t index);

    // Swaps the first occurrences of both; nothing when either is absent.
    void exchangeObject(Ref* object1, Ref* object2);
    void exchangeObjectAtIndex(ssize_t index1, ssize_t index2);
    // The replaced element is always released; releaseObject is kept for callers' sake.
    void replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObject = true);
    void reverseObjects();
    void reduceMemoryFootprint();

    // Hands the array to the visitor's overload for __Array.
    virtual void acceptVisitor(DataVisitor& visitor) const;
    // A new autoreleased array of clones of the elements that are Clonable, in order; the
    // others are left out.
    __Array* clone() const override;

    // The element slots, for range-for; empty for an uninitialised array. Do not add or
    // remove elements while iterating.
    Ref** begin() const { return data ? data->arr : nullptr; }
    Ref** end() const { return data ? data->arr + data->num : nullptr; }

    // The storage; null until initialised.
    _lyArray* data;

private:
    // Reports and answers false for an uninitialised array.
    bool checkInitialized() const;
    // Reports a second initialisation; answers whether a new _lyArray may be made.
    bool checkReinit() const;
};

} // namespace lyra
