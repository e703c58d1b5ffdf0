#include "2d/NodeLifeCheck.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "2d/Node.h"
#include "2d/ProtectedNode.h"
#include "2d/Scene.h"
#include "2d/drawing/NodeGrid.h"
#include "2d/transitions/TransitionScene.h"
#include "base/Director.h"
#include "base/Macros.h"

namespace lyra {
namespace node_life {

namespace {

// What the record keeps of a node: whether its enter completed without an exit since, and
// which of the frame check's faults were reported already (each once per node, not once per
// frame for as long as it lasts).
struct NodeLifeRecord
{
    // The node's place in the order nodes were made: a frame's reports come in this order,
    // the same in every run, not in the record's, which follows addresses.
    unsigned long long born = 0;
    bool in = false;
    bool reportedNotRunning = false;
    bool reportedStrayRunning = false;
};

bool s_nodeLifeChecksOn = false;
unsigned long long s_nodesBorn = 0;

std::unordered_map<const Node*, NodeLifeRecord>& nodeLifeRecords()
{
    // Never destroyed: nodes die during the process's exit too, after static destruction began.
    static auto* map = new std::unordered_map<const Node*, NodeLifeRecord>();
    return *map;
}

std::string describeNodeForLife(const Node* node)
{
    const char* mangled = typeid(*node).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string text = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    if (node->getTag() != Node::INVALID_TAG) {
        text += " tag " + std::to_string(node->getTag());
    }
    if (!node->getName().empty()) {
        text += " named \"" + node->getName() + "\"";
    }
    return text;
}

// The nodes their parents (or the transition holding them) enter: children, protected
// children, and a running transition's two scenes.
void appendEnteredWithNode(const Node* node, std::vector<const Node*>& out)
{
    for (Node* child : node->getChildren()) {
        out.push_back(child);
    }
    if (const auto* protectedNode = dynamic_cast<const ProtectedNode*>(node)) {
        for (Node* child : protectedNode->getProtectedChildren()) {
            out.push_back(child);
        }
    }
    if (const auto* transition = dynamic_cast<const TransitionScene*>(node)) {
        if (transition->getInScene()) {
            out.push_back(transition->getInScene());
        }
        if (transition->getOutScene()) {
            out.push_back(transition->getOutScene());
        }
    }
}

// Every node reached from the roots, each once (walked with a list of its own: trees may be
// deeper than the stack allows). With held, what each node holds as well (a stencil, a grid's
// target, a render texture's sprite).
std::unordered_set<const Node*> nodesReachedFrom(const std::vector<const Node*>& roots, bool held)
{
    std::unordered_set<const Node*> seen;
    std::vector<const Node*> pending(roots);
    std::vector<const Node*> next;
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (node == nullptr || !seen.insert(node).second) {
            continue;
        }
        next.clear();
        appendEnteredWithNode(node, next);
        if (held) {
            node->listHeldNodes(next);
        }
        pending.insert(pending.end(), next.begin(), next.end());
    }
    return seen;
}

} // namespace

void enable()
{
    s_nodeLifeChecksOn = true;
}

bool enabled()
{
    return s_nodeLifeChecksOn;
}

void born(const Node* node)
{
    if (s_nodeLifeChecksOn) {
        nodeLifeRecords()[node].born = ++s_nodesBorn;
    }
}

void died(const Node* node)
{
    if (s_nodeLifeChecksOn) {
        nodeLifeRecords().erase(node);
    }
}

void entered(const Node* node, bool wasRunning)
{
    if (!s_nodeLifeChecksOn) {
        return;
    }
    auto found = nodeLifeRecords().find(node);
    if (found == nodeLifeRecords().end()) {
        return;
    }
    if (wasRunning || found->second.in) {
        invariantBroken("A node was entered twice without an exit between: " + describeNodeForLife(node));
    }
    found->second.in = true;
}

void exited(const Node* node, bool wasLive)
{
    if (!s_nodeLifeChecksOn) {
        return;
    }
    auto found = nodeLifeRecords().find(node);
    if (found == nodeLifeRecords().end()) {
        return;
    }
    if (!wasLive) {
        invariantBroken("A node exited that was neither running nor entering: " + describeNodeForLife(node));
    }
    found->second.in = false;
}

namespace {
unsigned long s_checkedFrames = 0;
} // namespace

void checkFrame(Director* director)
{
    if (!s_nodeLifeChecksOn || director == nullptr) {
        return;
    }
    ++s_checkedFrames;
    std::vector<const Node*> roots;
    Scene* running = director->getRunningScene();
    if (running) {
        roots.push_back(running);
    }
    // With no scene change pending, the running scene is the top of the stack: a scene
    // installed is never off the stack, and the stack never loses the scene that runs (an
    // empty stack is the run's end, asked for by popping the last scene).
    const Vector<Scene*>& stack = director->getScenesStack();
    static const Scene* reportedOffStack = nullptr;
    if (running && director->getNextScene() == nullptr && !stack.empty() && stack.back() != running) {
        if (reportedOffStack != running) {
            reportedOffStack = running;
            invariantBroken("The running scene is not the top of the scene stack at the end of a frame: " +
                            describeNodeForLife(running));
        }
    } else {
        reportedOffStack = nullptr;
    }
    const std::unordered_set<const Node*> mustRun = nodesReachedFrom(roots, false);
    // What may run besides: what those nodes hold and enter with themselves, and the
    // notification node, which whoever set it runs as they see fit.
    if (Node* notification = director->getNotificationNode()) {
        roots.push_back(notification);
    }
    const std::unordered_set<const Node*> mayRun = nodesReachedFrom(roots, true);

    // Told after the walk, in the order the nodes were made: the handler a report goes to
    // may make or destroy nodes.
    std::vector<std::pair<unsigned long long, std::string>> reports;
    for (auto& [node, record] : nodeLifeRecords()) {
        const bool running = node->isRunning();
        if (mustRun.count(node) != 0) {
            if (!running && !record.reportedNotRunning) {
                record.reportedNotRunning = true;
                reports.emplace_back(record.born,
                                     "A node under the running scene is not running at the end of a frame: " +
                                         describeNodeForLife(node));
            }
            continue;
        }
        if (!running || mayRun.count(node) != 0 || record.reportedStrayRunning) {
            continue;
        }
        // A transition's own grid, entered by the transition itself, runs while the scene it
        // shows does.
        if (const auto* grid = dynamic_cast<const NodeGrid*>(node);
            grid && node->getParent() == nullptr && mayRun.count(grid->getTarget()) != 0) {
            continue;
        }
        record.reportedStrayRunning = true;
        reports.emplace_back(record.born,
                             "A node outside the running scene is still running at the end of a frame: " +
                                 describeNodeForLife(node));
    }
    std::sort(reports.begin(), reports.end());
    for (const auto& report : reports) {
        invariantBroken(report.second);
    }
}

unsigned long liveCount()
{
    return static_cast<unsigned long>(nodeLifeRecords().size());
}

unsigned long checkedFrames()
{
    return s_checkedFrames;
}

} // namespace node_life
} // namespace lyra
