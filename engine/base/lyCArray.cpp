#include "base/lyCArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/Macros.h"
#include "base/Ref.h"

namespace lyra {

namespace {

constexpr ssize_t kDefaultCapacity = 7;
constexpr const char* kIndexOutOfBounds = "Invalid index. Out of bounds";

// What a new array reserves at most: the capacity asked is a guess of its size (a script's
// may be any number), and the slots it needs past this are added as they are filled.
constexpr ssize_t kMaxInitialCapacity = 65536;

ssize_t initialCapacity(ssize_t capacity)
{
    return capacity <= 0 ? kDefaultCapacity : capacity > kMaxInitialCapacity ? kMaxInitialCapacity : capacity;
}

// The new storage for twice the slots, or null when the size overflows or memory runs out
// (the old storage is then untouched).
template <class Slot> Slot* doubledStorage(Slot* storage, ssize_t max)
{
    if (max <= 0 || static_cast<std::size_t>(max) > SIZE_MAX / (2 * sizeof(Slot))) {
        return nullptr;
    }
    return static_cast<Slot*>(std::realloc(storage, static_cast<std::size_t>(max) * 2 * sizeof(Slot)));
}

} // namespace

_lyArray* lyArrayNew(ssize_t capacity)
{
    capacity = initialCapacity(capacity);
    auto* arr = static_cast<_lyArray*>(std::malloc(sizeof(_lyArray)));
    if (!arr) {
        return nullptr;
    }
    arr->num = 0;
    arr->max = capacity;
    arr->arr = static_cast<Ref**>(std::calloc(static_cast<std::size_t>(capacity), sizeof(Ref*)));
    if (!arr->arr) {
        std::free(arr);
        return nullptr;
    }
    return arr;
}

void lyArrayFree(_lyArray*& arr)
{
    if (!arr) {
        return;
    }
    lyArrayRemoveAllObjects(arr);
    std::free(arr->arr);
    std::free(arr);
    arr = nullptr;
}

void lyArrayDoubleCapacity(_lyArray* arr)
{
    Ref** grown = doubledStorage(arr->arr, arr->max);
    if (!grown) {
        LYASSERT(false, "lyArrayDoubleCapacity failed. Not enough memory");
        return;
    }
    arr->arr = grown;
    arr->max *= 2;
}

void lyArrayEnsureExtraCapacity(_lyArray* arr, ssize_t extra)
{
    while (arr->max < arr->num + extra) {
        const ssize_t before = arr->max;
        lyArrayDoubleCapacity(arr);
        if (arr->max == before) {
            // Doubling failed and was reported; retrying would never end.
            return;
        }
    }
}

void lyArrayShrink(_lyArray* arr)
{
    if (arr->num >= arr->max || (arr->num == 0 && arr->max == 1)) {
        return;
    }
    const ssize_t newSize = arr->num > 0 ? arr->num : 1;
    auto* shrunk =
        static_cast<Ref**>(std::realloc(arr->arr, static_cast<std::size_t>(newSize) * sizeof(Ref*)));
    if (!shrunk) {
        LYASSERT(false, "could not reallocate the memory");
        return;
    }
    arr->arr = shrunk;
    arr->max = newSize;
}

ssize_t lyArrayGetIndexOfObject(_lyArray* arr, Ref* object)
{
    for (ssize_t i = 0; i < arr->num; ++i) {
        if (arr->arr[i] == object) {
            return i;
        }
    }
    return LY_INVALID_INDEX;
}

bool lyArrayContainsObject(_lyArray* arr, Ref* object)
{
    return lyArrayGetIndexOfObject(arr, object) != LY_INVALID_INDEX;
}

void lyArrayAppendObject(_lyArray* arr, Ref* object)
{
    if (!object) {
        LYASSERT(false, "Invalid parameter!");
        return;
    }
    if (arr->num >= arr->max) {
        lyArrayEnsureExtraCapacity(arr, 1);
        if (arr->num >= arr->max) {
            return;
        }
    }
    object->retain();
    arr->arr[arr->num] = object;
    arr->num++;
}

void lyArrayAppendObjectWithResize(_lyArray* arr, Ref* object)
{
    lyArrayEnsureExtraCapacity(arr, 1);
    lyArrayAppendObject(arr, object);
}

void lyArrayAppendArray(_lyArray* arr, _lyArray* plus)
{
    if (!plus) {
        return;
    }
    // Counted before growing: when plus is arr, each element present now is appended once.
    const ssize_t count = plus->num;
    lyArrayEnsureExtraCapacity(arr, count);
    for (ssize_t i = 0; i < count && arr->num < arr->max; ++i) {
        lyArrayAppendObject(arr, plus->arr[i]);
    }
}

void lyArrayAppendArrayWithResize(_lyArray* arr, _lyArray* plus)
{
    if (!plus) {
        return;
    }
    lyArrayEnsureExtraCapacity(arr, plus->num);
    lyArrayAppendArray(arr, plus);
}

void lyArrayInsertObjectAtIndex(_lyArray* arr, Ref* object, ssize_t index)
{
    if (index < 0 || index > arr->num) {
        LYASSERT(false, kIndexOutOfBounds);
        return;
    }
    if (!object) {
        LYASSERT(false, "Invalid parameter!");
        return;
    }
    lyArrayEnsureExtraCapacity(arr, 1);
    if (arr->num >= arr->max) {
        return;
    }
    const ssize_t remaining = arr->num - index;
    if (remaining > 0) {
        std::memmove(&arr->arr[index + 1], &arr->arr[index],
                     static_cast<std::size_t>(remaining) * sizeof(Ref*));
    }
    object->retain();
    arr->arr[index] = object;
    arr->num++;
}

void lyArraySwapObjectsAtIndexes(_lyArray* arr, ssize_t index1, ssize_t index2)
{
    if (index1 < 0 || index1 >= arr->num) {
        LYASSERT(false, "(1) Invalid index. Out of bounds");
        return;
    }
    if (index2 < 0 || index2 >= arr->num) {
        LYASSERT(false, "(2) Invalid index. Out of bounds");
        return;
    }
    Ref* object1 = arr->arr[index1];
    arr->arr[index1] = arr->arr[index2];
    arr->arr[index2] = object1;
}

void lyArrayRemoveAllObjects(_lyArray* arr)
{
    // The count drops before each release, so a destructor that looks at the array never
    // sees the element being destroyed.
    while (arr->num > 0) {
        arr->num--;
        arr->arr[arr->num]->release();
    }
}

void lyArrayRemoveObjectAtIndex(_lyArray* arr, ssize_t index, bool releaseObj)
{
    if (!arr || index < 0 || index >= arr->num) {
        LYASSERT(false, kIndexOutOfBounds);
        return;
    }
    // Out of its slot before the release: the destructor it may run can change the array.
    Ref* removed = arr->arr[index];
    arr->num--;
    const ssize_t remaining = arr->num - index;
    if (remaining > 0) {
        std::memmove(&arr->arr[index], &arr->arr[index + 1],
                     static_cast<std::size_t>(remaining) * sizeof(Ref*));
    }
    if (releaseObj) {
        removed->release();
    }
}

void lyArrayFastRemoveObjectAtIndex(_lyArray* arr, ssize_t index)
{
    // No message is defined for this misuse; an index outside the elements is ignored.
    if (!arr || index < 0 || index >= arr->num) {
        return;
    }
    // Out of its slot before the release: the destructor it may run can change the array.
    Ref* removed = arr->arr[index];
    const ssize_t last = --arr->num;
    arr->arr[index] = arr->arr[last];
    removed->release();
}

void lyArrayFastRemoveObject(_lyArray* arr, Ref* object)
{
    const ssize_t index = lyArrayGetIndexOfObject(arr, object);
    if (index != LY_INVALID_INDEX) {
        lyArrayFastRemoveObjectAtIndex(arr, index);
    }
}

void lyArrayRemoveObject(_lyArray* arr, Ref* object, bool releaseObj)
{
    const ssize_t index = lyArrayGetIndexOfObject(arr, object);
    if (index != LY_INVALID_INDEX) {
        lyArrayRemoveObjectAtIndex(arr, index, releaseObj);
    }
}

void lyArrayRemoveArray(_lyArray* arr, _lyArray* minus)
{
    if (!minus) {
        return;
    }
    if (minus == arr) {
        // Every element removes itself; walking the shrinking array would skip half of them.
        lyArrayRemoveAllObjects(arr);
        return;
    }
    for (ssize_t i = 0; i < minus->num; ++i) {
        lyArrayRemoveObject(arr, minus->arr[i]);
    }
}

_lyCArray* lyCArrayNew(ssize_t capacity)
{
    capacity = initialCapacity(capacity);
    auto* arr = static_cast<_lyCArray*>(std::malloc(sizeof(_lyCArray)));
    if (!arr) {
        return nullptr;
    }
    arr->num = 0;
    arr->max = capacity;
    arr->arr = static_cast<void**>(std::malloc(static_cast<std::size_t>(capacity) * sizeof(void*)));
    if (!arr->arr) {
        std::free(arr);
        return nullptr;
    }
    return arr;
}

void lyCArrayFree(_lyCArray* arr)
{
    if (!arr) {
        return;
    }
    arr->num = 0;
    std::free(arr->arr);
    std::free(arr);
}

void lyCArrayInsertValueAtIndex(_lyCArray* arr, void* value, ssize_t index)
{
    // An index past the count would leave unset slots inside the counted values.
    if (index < 0 || index >= arr->max || index > arr->num) {
        LYASSERT(false, "lyCArrayInsertValueAtIndex: invalid index");
        return;
    }
    if (arr->num + 1 == arr->max) {
        void** grown = doubledStorage(arr->arr, arr->max);
        if (grown) {
            arr->arr = grown;
            arr->max *= 2;
        }
    }
    if (arr->num >= arr->max) {
        return;
    }
    const ssize_t remaining = arr->num - index;
    if (remaining > 0) {
        std::memmove(&arr->arr[index + 1], &arr->arr[index],
                     static_cast<std::size_t>(remaining) * sizeof(void*));
    }
    arr->arr[index] = value;
    arr->num++;
}

void lyCArrayRemoveValueAtIndex(_lyCArray* arr, ssize_t index)
{
    // No message is defined for this misuse; an index outside the values is ignored.
    if (!arr || index < 0 || index >= arr->num) {
        return;
    }
    arr->num--;
    const ssize_t remaining = arr->num - index;
    if (remaining > 0) {
        std::memmove(&arr->arr[index], &arr->arr[index + 1],
                     static_cast<std::size_t>(remaining) * sizeof(void*));
    }
}

} // namespace lyra
