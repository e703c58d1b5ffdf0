// The base of every engine object and its manual reference counting.
//
// A Ref starts with one reference owned by whoever constructed it. `retain` adds an owner,
// `release` drops one and deletes the object when none are left; `autorelease` hands one
// reference to the current autorelease pool, which drops it when the pool is cleared at the
// end of the frame. Counts are plain fields: main thread only.
#pragma once

#include <cstdint>

namespace lyra {

class Ref
{
public:
    Ref();
    virtual ~Ref();

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void retain();
    // May delete the object: the caller must not touch it afterwards.
    void release();
    // Returns this object, so factories can construct, autorelease and return in one go.
    Ref* autorelease();
    unsigned int getReferenceCount() const;

    // Has this object's death told to every watcher added with addRefDeathWatcher. Records
    // that name an object by its address without holding it ask for this, so that they forget
    // it before the address can be given to another object. Main thread only.
    void watchDeath() { _deathWatched = true; }

    // Unique per object and never reused; the first object of the process has id 1.
    uint32_t _ID;
    // 0 until the script host first hands the object to a script; the host then stores the
    // object id here. Non-zero means a script mirror exists and must be told of our death.
    int32_t _luaID;

protected:
    uint32_t _referenceCount;

private:
    bool _deathWatched;
};

// Told of the death of every object that asked for it (watchDeath), from the base destructor:
// the classes above it are gone, so the pointer serves as a key only. Main thread only.
using RefDeathWatcher = void (*)(Ref* dying);
// A watcher added twice is told once.
void addRefDeathWatcher(RefDeathWatcher watcher);

// Second base of objects that can copy themselves; clone() returns a new object equal in
// content (autoreleased where the class makes it with a factory).
class Clonable
{
public:
    virtual Clonable* clone() const = 0;
    virtual ~Clonable() = default;
};

} // namespace lyra
