/*
 * Makes float boxes through create, which clone reuses, so whoever keeps a copy must retain it as
 * well.
 */
#include "base/LyFloat.h"

#include "base/DataVisitor.h"

namespace lyra {

__Float* __Float::create(float v)
{
    auto* box = new __Float(v);
    box->autorelease();
    return box;
}

void __Float::acceptVisitor(DataVisitor& visitor) const
{
    visitor.visit(this);
}

__Float* __Float::clone() const
{
    return __Float::create(_value);
}

} // namespace lyra
