/*
 * Wraps a lyArray block of Ref pointers in an object that checks state and ranges. The constructor
 * allocates nothing: an init method must create the storage before elements can be added, which
 * the create functions do before returning an autoreleased array. Methods test checkInitialized
 * before touching the storage and fall back to a neutral result, such as 0 or null, when it fails.
 * Those that take in new objects also ask refusesRing, so that an array does not come to hold
 * itself.
 */
#include "base/LyArray.h"

#include <cstdlib>

#include "base/DataVisitor.h"
#include "base/Macros.h"
#include "base/RefHolding.h"

namespace lyra {

namespace {
constexpr const char* kNotInitialized = "Array not initialized";
constexpr const char* kReinitialized = "Array cannot be re-initialized";
constexpr const char* kIndexOutOfRange = "index out of range in getObjectAtIndex()";
constexpr const char* kHoldsItself = "An array cannot hold itself or an object that holds it";
// 2^-31: maps rand() (at most 2^31 - 1) into [0, 1].
constexpr float kRandScale = 4.6566128752457969e-10f;
} // namespace

__Array* __Array::create()
{
    auto* array = new __Array();
    array->init();
    array->autorelease();
    return array;
}

__Array* __Array::createWithObject(Ref* object)
{
    auto* array = new __Array();
    array->initWithObject(object);
    array->autorelease();
    return array;
}

__Array* __Array::createWithCapacity(ssize_t capacity)
{
    // A negative capacity is asserted, then treated as 0, so an array is returned even if LYASSERT
    // lets execution continue.
    LYASSERT(capacity >= 0, "Invalid capacity");
    auto* array = new __Array();
    array->initWithCapacity(capacity < 0 ? 0 : capacity);
    array->autorelease();
    return array;
}

__Array* __Array::createWithArray(__Array* otherArray)
{
    // The result comes from clone, so it holds copies of the elements rather than the same
    // objects; a null source gives null.
    return otherArray ? otherArray->clone() : nullptr;
}

// Null data is the mark of an array not yet initialised. An initialised array with no elements has
// a block with num 0, which is a different state.
__Array::__Array() : data(nullptr) {}

__Array::~__Array()
{
    lyArrayFree(data);
}

bool __Array::checkInitialized() const
{
    LYASSERT(data != nullptr, kNotInitialized);
    // The test is returned as well as asserted, so callers still back out when LYASSERT does not
    // stop the program.
    return data != nullptr;
}

bool __Array::checkReinit() const
{
    LYASSERT(data == nullptr, kReinitialized);
    return data == nullptr;
}

bool __Array::init()
{
    return initWithCapacity(kDefaultCapacity);
}

bool __Array::initWithObject(Ref* object)
{
    if (!checkReinit()) {
        // True even though the call was refused: the array is usable, but it keeps its old
        // contents and the object is not added.
        return true;
    }
    // The storage must exist before addObject, which would otherwise refuse the object as an
    // addition to an uninitialised array.
    data = lyArrayNew(kDefaultCapacity);
    addObject(object);
    return true;
}

bool __Array::initWithCapacity(ssize_t capacity)
{
    // Both misuses share one message; a second initialisation keeps the elements it has.
    if (!checkReinit()) {
        return true;
    }
    LYASSERT(capacity >= 0, kReinitialized);
    data = lyArrayNew(capacity < 0 ? 0 : capacity);
    return true;
}

ssize_t __Array::count() const
{
    return checkInitialized() ? data->num : 0;
}

ssize_t __Array::capacity() const
{
    return checkInitialized() ? data->max : 0;
}

ssize_t __Array::getIndexOfObject(Ref* object) const
{
    return checkInitialized() ? lyArrayGetIndexOfObject(data, object) : LY_INVALID_INDEX;
}

bool __Array::containsObject(Ref* object) const
{
    return checkInitialized() && lyArrayContainsObject(data, object);
}

Ref* __Array::getObjectAtIndex(ssize_t index) const
{
    if (!checkInitialized()) {
        return nullptr;
    }
    if (index < 0 || index >= data->num) {
        LYASSERT(false, kIndexOutOfRange);
        return nullptr;
    }
    return data->arr[index];
}

Ref* __Array::getLastObject() const
{
    if (!checkInitialized() || data->num == 0) {
        return nullptr;
    }
    return data->arr[data->num - 1];
}

Ref* __Array::getRandomObject() const
{
    if (!checkInitialized() || data->num == 0) {
        return nullptr;
    }
    // The scaled value picks a slot by truncation: with 4 elements, 0.5 gives index 2 and 0.99
    // gives index 3. A value of exactly 1 would give index 4, one past the end, so it is turned
    // into 0 and picks the first element.
    float r = static_cast<float>(rand()) * kRandScale;
    // rand()'s largest value rounds to 2^31 as a float.
    if (r == 1.0f) {
        r = 0.0f;
    }
    auto index = static_cast<ssize_t>(static_cast<float>(data->num) * r);
    // Float rounding may reach the count itself for very large arrays.
    if (index >= data->num) {
        index = data->num - 1;
    }
    return data->arr[index];
}

bool __Array::isEqualToArray(__Array* otherArray) const
{
    if (otherArray == nullptr || !checkInitialized()) {
        return false;
    }
    for (ssize_t i = 0; i < data->num; ++i) {
        if (data->arr[i] != otherArray->getObjectAtIndex(i)) {
            return false;
        }
    }
    return true;
}

void __Array::addObject(Ref* object)
{
    // A ring of containers holding one another would keep their reference counts from reaching
    // zero, so such an object is refused before it is stored.
    if (checkInitialized() && !refusesRing(this, object, kHoldsItself)) {
        lyArrayAppendObjectWithResize(data, object);
    }
}

void __Array::addObjectsFromArray(__Array* otherArray)
{
    // The other array's block is passed on directly below, so it needs its own initialisation
    // check here.
    if (otherArray == nullptr || !checkInitialized() || !otherArray->checkInitialized()) {
        return;
    }
    // All or nothing, like the append itself.
    for (Ref* object : *otherArray) {
        if (refusesRing(this, object, kHoldsItself)) {
            return;
        }
    }
    lyArrayAppendArrayWithResize(data, otherArray->data);
}

void __Array::insertObject(Ref* object, ssize_t index)
{
    if (checkInitialized() && !refusesRing(this, object, kHoldsItself)) {
        lyArrayInsertObjectAtIndex(data, object, index);
    }
}

void __Array::removeLastObject(bool releaseObj)
{
    if (!checkInitialized()) {
        return;
    }
    LYASSERT(data->num > 0, "no objects added");
    // Repeats the asserted condition because an empty array would otherwise pass index -1 to the
    // removal.
    if (data->num > 0) {
        lyArrayRemoveObjectAtIndex(data, data->num - 1, releaseObj);
    }
}

void __Array::removeObject(Ref* object, bool releaseObj)
{
    if (checkInitialized()) {
        lyArrayRemoveObject(data, object, releaseObj);
    }
}

void __Array::removeObjectAtIndex(ssize_t index, bool releaseObj)
{
    if (checkInitialized()) {
        lyArrayRemoveObjectAtIndex(data, index, releaseObj);
    }
}

void __Array::removeObjectsInArray(__Array* otherArray)
{
    if (otherArray == nullptr || !checkInitialized() || !otherArray->checkInitialized()) {
        return;
    }
    // Removing an array from itself is handled (as emptying it) by lyArrayRemoveArray.
    lyArrayRemoveArray(data, otherArray->data);
}

void __Array::removeAllObjects()
{
    if (checkInitialized()) {
        lyArrayRemoveAllObjects(data);
    }
}

void __Array::fastRemoveObject(Ref* object)
{
    if (checkInitialized()) {
        lyArrayFastRemoveObject(data, object);
    }
}

void __Array::fastRemoveObjectAtIndex(ssize_t index)
{
    if (checkInitialized()) {
        lyArrayFastRemoveObjectAtIndex(data, index);
    }
}

void __Array::exchangeObject(Ref* object1, Ref* object2)
{
    if (!checkInitialized()) {
        return;
    }
    // Both positions are looked up before anything moves, so if either object is absent the array
    // stays as it was.
    ssize_t index1 = lyArrayGetIndexOfObject(data, object1);
    if (index1 == LY_INVALID_INDEX) {
        return;
    }
    ssize_t index2 = lyArrayGetIndexOfObject(data, object2);
    if (index2 == LY_INVALID_INDEX) {
        return;
    }
    lyArraySwapObjectsAtIndexes(data, index1, index2);
}

void __Array::exchangeObjectAtIndex(ssize_t index1, ssize_t index2)
{
    if (checkInitialized()) {
        lyArraySwapObjectsAtIndexes(data, index1, index2);
    }
}

void __Array::replaceObjectAtIndex(ssize_t index, Ref* object, bool /*releaseObject*/)
{
    if (!checkInitialized()) {
        return;
    }
    // Checked up front: a refused insert followed by the removal would drop a neighbour.
    if (object == nullptr) {
        LYASSERT(false, "Invalid parameter!");
        return;
    }
    if (index < 0 || index >= data->num) {
        LYASSERT(false, "Invalid index. Out of bounds");
        return;
    }
    if (refusesRing(this, object, kHoldsItself)) {
        return;
    }
    // The insert pushes the old element one place up, which is why the removal uses index + 1.
    // Replacing index 1 of [a, b, c] with x gives [a, x, b, c], then removing index 2 leaves [a,
    // x, c].
    lyArrayInsertObjectAtIndex(data, object, index);
    lyArrayRemoveObjectAtIndex(data, index + 1, true);
}

void __Array::reverseObjects()
{
    if (!checkInitialized() || data->num < 2) {
        return;
    }
    const ssize_t last = data->num - 1;
    // Stops at the middle, since going further would swap the pairs back. With 5 elements, 0 and 4
    // then 1 and 3 are exchanged, and index 2 stays. Only pointers move, so no reference count
    // changes.
    for (ssize_t k = 0; k < data->num / 2; ++k) {
        Ref* tmp = data->arr[k];
        data->arr[k] = data->arr[last - k];
        data->arr[last - k] = tmp;
    }
}

void __Array::reduceMemoryFootprint()
{
    if (checkInitialized()) {
        lyArrayShrink(data);
    }
}

void __Array::acceptVisitor(DataVisitor& visitor) const
{
    visitor.visit(this);
}

__Array* __Array::clone() const
{
    auto* ret = new __Array();
    ret->autorelease();
    if (!checkInitialized()) {
        // Cloning an uninitialised array still gives a usable, empty one.
        ret->init();
        return ret;
    }
    // Room for every element up front, and for at least one when the source is empty.
    ret->initWithCapacity(data->num > 0 ? data->num : 1);
    for (ssize_t i = 0; i < data->num; ++i) {
        Ref* object = data->arr[i];
        if (object == nullptr) {
            break;
        }
        auto* clonable = dynamic_cast<Clonable*>(object);
        if (clonable == nullptr) {
            // Elements that cannot be cloned are left out, so the copy may be shorter and later
            // elements move down: if b in [a, b, c] is not Clonable, the result holds the copies
            // of a and c at indexes 0 and 1.
            continue;
        }
        // Clonable and Ref are separate bases, so the cast goes through the object's real type and
        // gives null if the copy is not a Ref.
        Ref* copy = dynamic_cast<Ref*>(clonable->clone());
        if (copy != nullptr) {
            ret->addObject(copy);
        }
    }
    return ret;
}

} // namespace lyra
