#include "base/ComponentContainer.h"

#include <utility>
#include <vector>

#include "base/Macros.h"

namespace lyra {

namespace {

constexpr const char* kAlreadyAdded = "Component already added. It can't be added again";

ComponentContainer::OwnerHooks& ownerHooks()
{
    static ComponentContainer::OwnerHooks hooks;
    return hooks;
}

// The components held at one moment, each retained so that a component removed by another
// one's callback stays valid until the walk is over.
using Snapshot = std::vector<std::pair<std::string, Component*>>;

Snapshot takeSnapshot(const Map<std::string, Component*>& components)
{
    Snapshot snapshot;
    snapshot.reserve(static_cast<size_t>(components.size()));
    for (const auto& entry : components) {
        entry.second->retain();
        snapshot.emplace_back(entry.first, entry.second);
    }
    return snapshot;
}

void releaseSnapshot(Snapshot& snapshot)
{
    for (auto& entry : snapshot) {
        entry.second->release();
    }
    snapshot.clear();
}

} // namespace

void ComponentContainer::setOwnerHooks(const OwnerHooks& hooks)
{
    ownerHooks() = hooks;
}

ComponentContainer::ComponentContainer(Node* node) : _components(nullptr), _owner(node) {}

ComponentContainer::~ComponentContainer()
{
    if (_components) {
        // Survivors held elsewhere must not point at a node that is going away.
        for (auto& entry : *_components) {
            entry.second->setOwner(nullptr);
        }
        delete _components;
        _components = nullptr;
    }
}

Component* ComponentContainer::get(const std::string& name) const
{
    return _components ? _components->at(name) : nullptr;
}

bool ComponentContainer::add(Component* com)
{
    if (com == nullptr) {
        LYASSERT(false, "Argument must be non-nil");
        return false;
    }
    LYASSERT(com->getOwner() == nullptr, kAlreadyAdded);

    if (_components == nullptr) {
        // std::unordered_map's default maximum load factor is 1.0.
        _components = new Map<std::string, Component*>();
    }
    if (_components->at(com->getName()) != nullptr) {
        LYASSERT(false, kAlreadyAdded);
        return false;
    }
    com->setOwner(_owner);
    _components->insert(com->getName(), com);
    com->onEnter();
    return true;
}

bool ComponentContainer::remove(const std::string& name)
{
    if (_components == nullptr) {
        return false;
    }
    auto it = _components->find(name);
    if (it == _components->end()) {
        return false;
    }
    Component* com = it->second;
    // Kept alive through onExit, which may itself change the map.
    com->retain();
    com->onExit();
    com->setOwner(nullptr);
    if (_components && _components->at(name) == com) {
        _components->erase(name);
    }
    com->release();
    return true;
}

void ComponentContainer::removeAll()
{
    if (_components == nullptr) {
        return;
    }
    // Forgotten before any callback runs: every component held now gets exactly one onExit,
    // and a component added by a callback lands in a fresh map and stays.
    Map<std::string, Component*>* components = _components;
    _components = nullptr;

    Snapshot snapshot = takeSnapshot(*components);
    for (auto& entry : snapshot) {
        entry.second->onExit();
        entry.second->setOwner(nullptr);
    }
    releaseSnapshot(snapshot);
    delete components;

    if (_owner && ownerHooks().unscheduleOwnerUpdate) {
        ownerHooks().unscheduleOwnerUpdate(_owner);
    }
}

void ComponentContainer::visit(float delta)
{
    if (_components == nullptr) {
        return;
    }
    Node* owner = _owner;
    if (owner && ownerHooks().retainOwner) {
        ownerHooks().retainOwner(owner);
    }
    Snapshot snapshot = takeSnapshot(*_components);
    for (auto& entry : snapshot) {
        // A component removed by an earlier update of this walk is not run.
        if (_components && _components->at(entry.first) == entry.second) {
            entry.second->update(delta);
        }
    }
    releaseSnapshot(snapshot);
    if (owner && ownerHooks().releaseOwner) {
        ownerHooks().releaseOwner(owner);
    }
}

bool ComponentContainer::isEmpty() const
{
    return _components == nullptr || _components->empty();
}

} // namespace lyra
