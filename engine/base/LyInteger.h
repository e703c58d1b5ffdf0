// A reference-counted box holding a signed 32-bit integer, fixed at creation.
//
// The legacy script API and the layers' settings dictionaries store plain values as
// objects; a box is owned like any Ref (containers retain it, create autoreleases it).
#pragma once

#include "base/Ref.h"

namespace lyra {

class DataVisitor;

class __Integer : public Ref, public Clonable
{
public:
    // Autoreleased; never null.
    static __Integer* create(int v);

    explicit __Integer(int v) : _value(v) {}
    ~__Integer() override = default;

    int getValue() const { return _value; }

    // Hands the box to the visitor's overload for __Integer.
    virtual void acceptVisitor(DataVisitor& visitor) const;
    // A new autoreleased box with the same value.
    __Integer* clone() const override;

private:
    int _value;
};

} // namespace lyra
