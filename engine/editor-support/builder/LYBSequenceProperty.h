// One animated property of one node in one sequence (or a sequence's callback or sound
// channel): its name, its property type and its keyframes in file order.
#pragma once

#include <string>

#include "base/Ref.h"
#include "base/Vector.h"
#include "editor-support/builder/LYBKeyframe.h"

namespace lyra::lybuilder {

class LYBSequenceProperty : public Ref
{
public:
    LYBSequenceProperty() { init(); }

    bool init() { return true; }

    const char* getName() const { return _name.c_str(); }
    void setName(const char* name) { _name = name != nullptr ? name : ""; }
    int getType() const { return _type; }
    void setType(int type) { _type = type; }
    Vector<LYBKeyframe*>& getKeyframes() { return _keyframes; }
    const Vector<LYBKeyframe*>& getKeyframes() const { return _keyframes; }

private:
    std::string _name;
    int _type = 0;
    Vector<LYBKeyframe*> _keyframes;
};

} // namespace lyra::lybuilder
