// What every label offers whatever draws it: a text that can be set and read back. Menu items
// and buttons change a label's text through this interface without knowing its class.
#pragma once

#include <string>

namespace lyra {

class LabelProtocol
{
public:
    virtual ~LabelProtocol() = default;

    virtual void setString(const std::string& label) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace lyra
