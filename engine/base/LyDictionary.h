// The legacy reference-counted dictionary: string or integer keys to retained objects.
//
// Kept for the deprecated script API, the builder-file and sprite-sheet readers, the layers'
// settings and game code. The dictionary owns its elements; each element owns one reference
// on its object. A new dictionary has no key kind: the first setObject decides whether it
// uses string or integer keys. Elements iterate in insertion order (LYDICT_FOREACH).
//
// A key is its bytes: a string key is hashed and compared over its characters, an integer
// key over the bytes of the integer. String keys are stored whole, however long, so a key
// set is always found again by the same key.
//
// Misuse is reported through the engine assertion. A key of the wrong kind is reported and
// the operation goes on; a null object or an empty string key is refused.
#pragma once

#include <cstdint>
#include <string>

#include <uthash.h>

#include "base/Ref.h"

namespace lyra {

class DataVisitor;
class __String;

class DictElement
{
public:
    // The string key; reported and empty for an element with an integer key.
    const char* getStrKey() const;
    // The integer key; reported and 0 for an element with a string key.
    intptr_t getIntKey() const;
    Ref* getObject() const { return _object; }
    // The element stored after this one, or null.
    DictElement* nextElement() const { return static_cast<DictElement*>(hh.next); }

    // The hash-table link; for the table's macros only.
    UT_hash_handle hh;

private:
    friend class __Dictionary;

    // Both take over the one reference the caller already holds on object.
    DictElement(const std::string& key, Ref* object);
    DictElement(intptr_t key, Ref* object);
    // Releases the object.
    ~DictElement();
    DictElement(const DictElement&) = delete;
    DictElement& operator=(const DictElement&) = delete;

    bool hasStrKey() const { return !_strKey.empty(); }

    std::string _strKey;
    intptr_t _intKey;
    Ref* _object;
};

class __Dictionary : public Ref, public Clonable
{
public:
    enum class DictType
    {
        UNDEFINED = 0,
        STRING_KEY = 1,
        INT_KEY = 2,
    };

    // Empty, key kind undecided, autoreleased.
    static __Dictionary* create();
    // The thread-safe variant, autoreleased once.
    static __Dictionary* createWithContentsOfFile(const char* filename);
    // The property-list dictionary of the file (empty when unreadable) converted with
    // visitDict. Owned by the caller: not autoreleased, and no autorelease pool is touched.
    // These two are implemented by the platform module, which owns file access.
    static __Dictionary* createWithContentsOfFileThreadSafe(const char* filename);

    __Dictionary();
    ~__Dictionary() override;

    // Retains object and stores it under key, releasing the object it replaces. Refuses a
    // null object and an empty key.
    void setObject(Ref* object, const std::string& key);
    void setObject(Ref* object, intptr_t key);

    // The object under key; null when absent, when nothing was ever stored, or when the
    // dictionary is empty.
    Ref* objectForKey(const std::string& key) const;
    Ref* objectForKey(intptr_t key) const;

    // The object under key when it is a __String; otherwise a new autoreleased empty
    // __String. Never null.
    const __String* valueForKey(const std::string& key) const;
    const __String* valueForKey(intptr_t key) const;

    // Removes the element and releases its object; nothing when absent.
    void removeObjectForKey(const std::string& key);
    void removeObjectForKey(intptr_t key);
    // Removes every element in insertion order, releasing each; the key kind stays.
    void removeAllObjects();

    unsigned int count() const;
    DictType getDictType() const { return _dictType; }
    // The first element stored, or null; see LYDICT_FOREACH.
    DictElement* firstElement() const { return _elements; }

    // Hands the dictionary to the visitor's overload for __Dictionary.
    virtual void acceptVisitor(DataVisitor& visitor) const;
    // A new autoreleased dictionary holding clones of the Clonable objects under the same
    // keys, in insertion order; other objects are left out.
    __Dictionary* clone() const override;

private:
    DictElement* findElement(const void* key, size_t keyLength) const;
    // Stores object in place of found (or anew when found is null), once the key is
    // checked; makeElement builds the new element.
    template <class MakeElement> void storeObject(Ref* object, DictElement* found, MakeElement makeElement);
    void addElement(DictElement* element);
    void removeElement(DictElement* element);

    DictElement* _elements;
    DictType _dictType;
};

} // namespace lyra

// Walks the elements of a dictionary in insertion order; the element being visited may be
// removed inside the loop body.
//   LYDICT_FOREACH(dict, element) { use(element->getStrKey(), element->getObject()); }
#define LYDICT_FOREACH(dict, element)                                                                        \
    for (::lyra::DictElement* element = (dict)->firstElement(),                                              \
                              *element##Next = element ? element->nextElement() : nullptr;                   \
         element != nullptr;                                                                                 \
         element = element##Next, element##Next = element ? element->nextElement() : nullptr)
