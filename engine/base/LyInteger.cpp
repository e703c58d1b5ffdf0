/*
 * Makes integer boxes through create, which clone reuses, so original and copy have independent
 * reference counts from the start.
 */
#include "base/LyInteger.h"

#include "base/DataVisitor.h"

namespace lyra {

__Integer* __Integer::create(int v)
{
    auto* box = new __Integer(v);
    box->autorelease();
    return box;
}

void __Integer::acceptVisitor(DataVisitor& visitor) const
{
    visitor.visit(this);
}

__Integer* __Integer::clone() const
{
    return __Integer::create(_value);
}

} // namespace lyra
