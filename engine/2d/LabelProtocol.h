// The interface of nodes that show a text the caller can replace (labels of every kind), so
// that menu items and buttons can change the text of whatever label node they were given.
//
// The implementer owns its text; the interface owns nothing.
#pragma once

#include <string>

namespace lyra {

class LabelProtocol
{
public:
    virtual ~LabelProtocol() = default;

    // UTF-8.
    virtual void setString(const std::string& label) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace lyra
