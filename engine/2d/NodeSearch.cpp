/*
 * Gathers what Node's name search reports into one vector.
 */
#include "2d/NodeSearch.h"

#include "2d/Node.h"

namespace lyra::utils {

std::vector<Node*> findChildren(const Node& node, const std::string& name)
{
    std::vector<Node*> found;
    node.enumerateChildren(name, [&found](Node* child) {
        found.push_back(child);
        // False lets the search go on past this match.
        return false;
    });
    return found;
}

} // namespace lyra::utils
