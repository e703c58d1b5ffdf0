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

    // Unique per object and never reused; the first object of the process has id 1.
    uint32_t _ID;
    // 0 until the script host first hands the object to a script; the host then stores the
    // object id here. Non-zero means a script mirror exists and must be told of our death.
    int32_t _luaID;

protected:
    uint32_t _referenceCount;
};

// Second base of objects that can copy themselves; clone() returns a new object equal in
// content (autoreleased where the class makes it with a factory).
class Clonable
{
public:
    virtual Clonable* clone() const = 0;
    virtual ~Clonable() = default;
};

} // namespace lyra
