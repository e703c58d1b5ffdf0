/*
 * Makes boolean boxes through create, which clone reuses, so a copy also comes back autoreleased
 * and separate.
 */
#include "base/LyBool.h"

#include "base/DataVisitor.h"

namespace lyra {

__Bool* __Bool::create(bool v)
{
    auto* box = new __Bool(v);
    box->autorelease();
    return box;
}

void __Bool::acceptVisitor(DataVisitor& visitor) const
{
    visitor.visit(this);
}

__Bool* __Bool::clone() const
{
    return __Bool::create(_value);
}

} // namespace lyra
