// Plain growable arrays driven by free functions.
//
// _lyArray holds Ref pointers and owns one reference per occupied slot: appending and
// inserting retain, removing releases (unless the caller asks otherwise for the ordered
// removals). It is the storage under the scheduler's timer lists and the legacy __Array.
// _lyCArray holds untyped pointer-sized values that it neither retains nor releases.
//
// Capacity starts at the requested size (7 when 0 is asked) and only ever doubles; only
// lyArrayShrink makes it smaller. Functions that take an index or an object report misuse
// through the engine assertion and then leave the array unchanged.
#pragma once

#include <sys/types.h>

namespace lyra {

class Ref;

#ifndef LY_INVALID_INDEX
// The index of nothing: -1, all bits set when read as an unsigned index.
#define LY_INVALID_INDEX -1
#endif

struct _lyArray
{
    ssize_t num;
    ssize_t max;
    Ref** arr;
};

// A new array of that capacity (7 when 0 or less is asked, 65536 when more is), slots
// zero-filled; null only when memory runs out.
_lyArray* lyArrayNew(ssize_t capacity);
// Releases every element (last first), frees the array and nulls the caller's pointer.
void lyArrayFree(_lyArray*& arr);
// Doubles the capacity; on failure reports it and keeps the current storage.
void lyArrayDoubleCapacity(_lyArray* arr);
// Doubles the capacity until extra more elements fit.
void lyArrayEnsureExtraCapacity(_lyArray* arr, ssize_t extra);
// Cuts the capacity down to the count (at least 1).
void lyArrayShrink(_lyArray* arr);

// The index of the first slot holding that very pointer, or LY_INVALID_INDEX.
ssize_t lyArrayGetIndexOfObject(_lyArray* arr, Ref* object);
bool lyArrayContainsObject(_lyArray* arr, Ref* object);

// Appends and retains. Callers are meant to make room first; a full array grows rather
// than losing the object.
void lyArrayAppendObject(_lyArray* arr, Ref* object);
void lyArrayAppendObjectWithResize(_lyArray* arr, Ref* object);
// Appends every element of plus, retaining each; an array may be appended to itself.
void lyArrayAppendArray(_lyArray* arr, _lyArray* plus);
void lyArrayAppendArrayWithResize(_lyArray* arr, _lyArray* plus);

// Inserts before index (index == count appends), growing as needed, and retains.
void lyArrayInsertObjectAtIndex(_lyArray* arr, Ref* object, ssize_t index);
void lyArraySwapObjectsAtIndexes(_lyArray* arr, ssize_t index1, ssize_t index2);

// Releases the elements from the last to the first.
void lyArrayRemoveAllObjects(_lyArray* arr);
// Ordered removal: the later elements move down by one.
void lyArrayRemoveObjectAtIndex(_lyArray* arr, ssize_t index, bool releaseObj = true);
// Unordered removal: the last element moves into the hole.
void lyArrayFastRemoveObjectAtIndex(_lyArray* arr, ssize_t index);
void lyArrayFastRemoveObject(_lyArray* arr, Ref* object);
void lyArrayRemoveObject(_lyArray* arr, Ref* object, bool releaseObj = true);
// Removes (and releases) the first occurrence of each element of minus.
void lyArrayRemoveArray(_lyArray* arr, _lyArray* minus);

struct _lyCArray
{
    ssize_t num;
    ssize_t max;
    void** arr;
};

// A new array of that capacity (7 when 0 or less is asked), slots not cleared; null only
// when memory runs out.
_lyCArray* lyCArrayNew(ssize_t capacity);
void lyCArrayFree(_lyCArray* arr);
// Inserts before index, which must not exceed the count; later values move up.
void lyCArrayInsertValueAtIndex(_lyCArray* arr, void* value, ssize_t index);
// Removes the value at index; later values move down.
void lyCArrayRemoveValueAtIndex(_lyCArray* arr, ssize_t index);

} // namespace lyra
