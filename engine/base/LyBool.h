// A reference-counted box holding a boolean, fixed at creation.
//
// The legacy script API and the layers' settings dictionaries store plain values as
// objects; a box is owned like any Ref (containers retain it, create autoreleases it).
#pragma once

#include "base/Ref.h"

namespace lyra {

class DataVisitor;

class __Bool : public Ref, public Clonable
{
public:
    // Autoreleased; never null.
    static __Bool* create(bool v);

    explicit __Bool(bool v) : _value(v) {}
    ~__Bool() override = default;

    bool getValue() const { return _value; }

    // Hands the box to the visitor's overload for __Bool.
    virtual void acceptVisitor(DataVisitor& visitor) const;
    // A new autoreleased box with the same value.
    __Bool* clone() const override;

private:
    bool _value;
};

} // namespace lyra
