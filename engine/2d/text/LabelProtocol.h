// What every label node offers whatever draws it: its text can be set and read. Menu label
// items change their label's text through it.
#pragma once

#include <string>

namespace lyra {

class LabelProtocol
{
public:
    virtual ~LabelProtocol() {}

    // UTF-8.
    virtual void setString(const std::string& label) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace lyra
