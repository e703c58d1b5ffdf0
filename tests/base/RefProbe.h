// A reference-counted object that tells the test when it dies, and can run a hook from its
// destructor (to look at its holder at the moment of death, or to re-enter the engine).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/Ref.h"

namespace lyra::test {

class RefProbe : public Ref
{
public:
    explicit RefProbe(std::vector<std::string>* deaths = nullptr, std::string name = "")
        : _deaths(deaths), _name(std::move(name))
    {
    }
    ~RefProbe() override
    {
        if (onDestroy) {
            onDestroy(this);
        }
        if (_deaths) {
            _deaths->push_back(_name);
        }
    }

    std::function<void(RefProbe*)> onDestroy;

private:
    std::vector<std::string>* _deaths;
    std::string _name;
};

} // namespace lyra::test
