// The child search of lyra::utils: every descendant of a node whose name path matches.
#pragma once

#include <string>
#include <vector>

namespace lyra {

class Node;

namespace utils {

// Every node that node.enumerateChildren(name, ...) reports, in the order reported; the
// search never stops early. An empty vector when nothing matches.
std::vector<Node*> findChildren(const Node& node, const std::string& name);

} // namespace utils
} // namespace lyra
