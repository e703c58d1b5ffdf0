// A reference-counted box holding a double, fixed at creation.
//
// The legacy script API and the layers' settings dictionaries store plain values as
// objects; a box is owned like any Ref (containers retain it, create autoreleases it).
#pragma once

#include "base/Ref.h"

namespace lyra {

class DataVisitor;

class __Double : public Ref, public Clonable
{
public:
    // Autoreleased; never null.
    static __Double* create(double v);

    explicit __Double(double v) : _value(v) {}
    ~__Double() override = default;

    double getValue() const { return _value; }

    // Hands the box to the visitor's overload for __Double.
    virtual void acceptVisitor(DataVisitor& visitor) const;
    // A new autoreleased box with the same value.
    __Double* clone() const override;

private:
    double _value;
};

} // namespace lyra
