/*
 * Makes double boxes through create, which clone reuses, so a copy is a separate, autoreleased
 * object as well.
 */
#include "base/LyDouble.h"

#include "base/DataVisitor.h"

namespace lyra {

__Double* __Double::create(double v)
{
    auto* box = new __Double(v);
    box->autorelease();
    return box;
}

void __Double::acceptVisitor(DataVisitor& visitor) const
{
    visitor.visit(this);
}

__Double* __Double::clone() const
{
    return __Double::create(_value);
}

} // namespace lyra
