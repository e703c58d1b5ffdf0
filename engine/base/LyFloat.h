// A reference-counted box holding a float, fixed at creation.
//
// The legacy script API and the layers' settings dictionaries store plain values as
// objects; a box is owned like any Ref (containers retain it, create autoreleases it).
#pragma once

#include "base/Ref.h"

namespace lyra {

class DataVisitor;

class __Float : public Ref, public Clonable
{
public:
    // Autoreleased; never null.
    static __Float* create(float v);

    explicit __Float(float v) : _value(v) {}
    ~__Float() override = default;

    float getValue() const { return _value; }

    // Hands the box to the visitor's overload for __Float.
    virtual void acceptVisitor(DataVisitor& visitor) const;
    // A new autoreleased box with the same value.
    __Float* clone() const override;

private:
    float _value;
};

} // namespace lyra
