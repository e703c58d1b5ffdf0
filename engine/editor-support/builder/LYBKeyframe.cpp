#include "editor-support/builder/LYBKeyframe.h"

namespace lyra::lybuilder {

LYBKeyframe::~LYBKeyframe()
{
    if (_object != nullptr) {
        _object->release();
    }
}

void LYBKeyframe::setObject(Ref* object)
{
    if (object != nullptr) {
        object->retain();
    }
    Ref* old = _object;
    _object = object;
    if (old != nullptr) {
        old->release();
    }
}

} // namespace lyra::lybuilder
