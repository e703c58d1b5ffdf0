/*
 * Keeps objects under string or integer keys in one uthash table whose head, _elements, is also
 * the start of the iteration chain. The first setObject fixes the key kind; both overloads then
 * look the key up with findElement and leave the change to storeObject. Each element carries one
 * reference on its object, taken in storeObject and dropped by the element's destructor. Removals
 * and replacements go through removeElement, so the table is consistent again before an object can
 * be destroyed.
 */
#include "base/LyDictionary.h"

#include <cstring>

#include "base/DataVisitor.h"
#include "base/LyString.h"
#include "base/Macros.h"
#include "base/RefHolding.h"

namespace lyra {

namespace {
constexpr const char* kInvalidArgument = "Invalid Argument!";
constexpr const char* kForIntegerDictionary = "Should not call this function for integer dictionary";
constexpr const char* kForStringDictionary = "Should not call this function for string dictionary";
} // namespace

// Leaves _intKey at 0 and relies on a non-empty key, because hasStrKey tells the two kinds of
// element apart by _strKey alone.
DictElement::DictElement(const std::string& key, Ref* object) : _strKey(key), _intKey(0), _object(object)
{
    LYASSERT(!key.empty(), "Invalid key value.");
    memset(&hh, 0, sizeof(hh));
}

// _strKey stays empty, which marks this as an integer element, so 0 is a usable key like any other
// integer.
DictElement::DictElement(intptr_t key, Ref* object) : _intKey(key), _object(object)
{
    memset(&hh, 0, sizeof(hh));
}

DictElement::~DictElement()
{
    LY_SAFE_RELEASE(_object);
}

const char* DictElement::getStrKey() const
{
    LYASSERT(hasStrKey(), kForIntegerDictionary);
    return _strKey.c_str();
}

intptr_t DictElement::getIntKey() const
{
    LYASSERT(!hasStrKey(), kForStringDictionary);
    return _intKey;
}

__Dictionary* __Dictionary::create()
{
    auto* dict = new __Dictionary();
    dict->autorelease();
    return dict;
}

__Dictionary::__Dictionary() : _elements(nullptr), _dictType(DictType::UNDEFINED) {}

__Dictionary::~__Dictionary()
{
    removeAllObjects();
}

DictElement* __Dictionary::findElement(const void* key, size_t keyLength) const
{
    DictElement* found = nullptr;
    if (_elements != nullptr) {
        HASH_FIND(hh, _elements, key, keyLength, found);
    }
    return found;
}

void __Dictionary::addElement(DictElement* element)
{
    // The table keeps a pointer to the key, so it must point into the element itself.
    if (element->hasStrKey()) {
        HASH_ADD_KEYPTR(hh, _elements, element->_strKey.data(), element->_strKey.size(), element);
    } else {
        // The length is that of intptr_t, so a lookup must pass the address of an intptr_t too; a
        // narrower integer would not match.
        HASH_ADD_KEYPTR(hh, _elements, &element->_intKey, sizeof(element->_intKey), element);
    }
}

void __Dictionary::removeElement(DictElement* element)
{
    // Unlinked before the release, whose destructors may come back to this dictionary.
    HASH_DEL(_elements, element);
    delete element;
}

// Replacing deletes the old element and adds a new one, so the key moves to the end of the
// iteration order: with a, b, c stored, a new object under a gives b, c, a. Storing the same
// object again returns early and keeps its place.
template <class MakeElement>
void __Dictionary::storeObject(Ref* object, DictElement* found, MakeElement makeElement)
{
    if (found != nullptr && found->_object == object) {
        return;
    }
    // Checked before anything changes, so a refusal leaves the object already under the key where
    // it was.
    if (refusesRing(this, object, "A dictionary cannot hold itself or an object that holds it")) {
        return;
    }
    // The old object outlives its element until the new one is in, in case it owns it.
    Ref* old = nullptr;
    if (found != nullptr) {
        old = found->_object;
        // With the element as sole owner, the old object's count goes from 1 to 2 here, back to 1
        // in removeElement, and to 0 only at the release below.
        old->retain();
        removeElement(found);
    }
    // This is the reference the new element takes over; its constructor does not retain.
    object->retain();
    addElement(makeElement());
    if (old != nullptr) {
        old->release();
    }
}

void __Dictionary::setObject(Ref* object, const std::string& key)
{
    if (object == nullptr || key.empty()) {
        LYASSERT(false, kInvalidArgument);
        return;
    }
    if (_dictType == DictType::UNDEFINED) {
        _dictType = DictType::STRING_KEY;
    }
    LYASSERT(_dictType == DictType::STRING_KEY, "this dictionary doesn't use string as key.");
    storeObject(object, findElement(key.data(), key.size()), [&] { return new DictElement(key, object); });
}

void __Dictionary::setObject(Ref* object, intptr_t key)
{
    if (object == nullptr) {
        LYASSERT(false, kInvalidArgument);
        return;
    }
    if (_dictType == DictType::UNDEFINED) {
        _dictType = DictType::INT_KEY;
    }
    LYASSERT(_dictType == DictType::INT_KEY, "this dictionary doesn't use integer as key.");
    storeObject(object, findElement(&key, sizeof(key)), [&] { return new DictElement(key, object); });
}

Ref* __Dictionary::objectForKey(const std::string& key) const
{
    // An emptied dictionary answers here, before the kind check, so a key of the wrong kind is
    // reported only while elements exist.
    if (_dictType == DictType::UNDEFINED || _elements == nullptr) {
        return nullptr;
    }
    LYASSERT(_dictType == DictType::STRING_KEY, "this dictionary does not use string as key.");
    DictElement* element = findElement(key.data(), key.size());
    return element ? element->_object : nullptr;
}

Ref* __Dictionary::objectForKey(intptr_t key) const
{
    if (_dictType == DictType::UNDEFINED || _elements == nullptr) {
        return nullptr;
    }
    LYASSERT(_dictType == DictType::INT_KEY, "this dictionary does not use integer as key.");
    DictElement* element = findElement(&key, sizeof(key));
    return element ? element->_object : nullptr;
}

const __String* __Dictionary::valueForKey(const std::string& key) const
{
    // The cast gives null both for an absent key and for an object of another type, so the two
    // cases share the empty-string result.
    auto* str = dynamic_cast<__String*>(objectForKey(key));
    return str ? str : __String::create("");
}

const __String* __Dictionary::valueForKey(intptr_t key) const
{
    auto* str = dynamic_cast<__String*>(objectForKey(key));
    return str ? str : __String::create("");
}

void __Dictionary::removeObjectForKey(const std::string& key)
{
    if (_dictType == DictType::UNDEFINED) {
        return;
    }
    if (key.empty()) {
        LYASSERT(false, kInvalidArgument);
        return;
    }
    LYASSERT(_dictType == DictType::STRING_KEY, "this dictionary doesn't use string as its key");
    DictElement* element = findElement(key.data(), key.size());
    if (element != nullptr) {
        removeElement(element);
    }
}

void __Dictionary::removeObjectForKey(intptr_t key)
{
    if (_dictType == DictType::UNDEFINED) {
        return;
    }
    LYASSERT(_dictType == DictType::INT_KEY, "this dictionary doesn't use integer as its key");
    DictElement* element = findElement(&key, sizeof(key));
    if (element != nullptr) {
        removeElement(element);
    }
}

void __Dictionary::removeAllObjects()
{
    // One element at a time from the front: each is unlinked before its release, so a
    // destructor that comes back to this dictionary sees a consistent table.
    while (_elements != nullptr) {
        // Passed by value: HASH_DEL moves _elements on to the next element, or to null after the
        // last, which ends the loop, while removeElement still holds the one to delete.
        removeElement(_elements);
    }
}

unsigned int __Dictionary::count() const
{
    return HASH_COUNT(_elements);
}

void __Dictionary::acceptVisitor(DataVisitor& visitor) const
{
    visitor.visit(this);
}

// When no object is Clonable the result stays undecided about its key kind, even if this
// dictionary has one, since only setObject settles it.
__Dictionary* __Dictionary::clone() const
{
    __Dictionary* ret = __Dictionary::create();
    if (_dictType == DictType::UNDEFINED) {
        return ret;
    }
    const bool stringKeys = _dictType == DictType::STRING_KEY;
    for (DictElement* element = _elements; element != nullptr; element = element->nextElement()) {
        auto* clonable = dynamic_cast<Clonable*>(element->_object);
        if (clonable == nullptr) {
            continue;
        }
        // An element of the other kind can only be there after a reported misuse.
        if (stringKeys != element->hasStrKey()) {
            LYASSERT(false, stringKeys ? kForIntegerDictionary : kForStringDictionary);
            continue;
        }
        Ref* copy = dynamic_cast<Ref*>(clonable->clone());
        if (copy == nullptr) {
            continue;
        }
        if (stringKeys) {
            // The stored key is passed whole; going through getStrKey would cut it at an embedded
            // null character.
            ret->setObject(copy, element->_strKey);
        } else {
            ret->setObject(copy, element->_intKey);
        }
    }
    return ret;
}

} // namespace lyra
