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
    Snapshot taken;
    taken.swap(snapshot);
    for (auto& entry : taken) {
        entry.second->release();
    }
}

// Keeps the owner, and with it the container it owns, alive across component callbacks: an
// onExit may take the owner off the parent that held its last reference. The release comes
// last of all, after the container is done with itself.
class OwnerHold
{
public:
    explicit OwnerHold(Node* owner)
        : _owner(owner && ownerHooks().retainOwner && ownerHooks().releaseOwner && ownerHooks().retainOwner(owner)
                     ? owner
                     : nullptr)
    {
    }
    ~OwnerHold() { release(); }
    void release()
    {
        Node* owner = _owner;
        _owner = nullptr;
        if (owner) {
            ownerHooks().releaseOwner(owner);
        }
    }
    OwnerHold(const OwnerHold&) = delete;
    OwnerHold& operator=(const OwnerHold&) = delete;

private:
    Node* _owner;
};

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
    if (com->getOwner() != nullptr) {
        LYASSERT(false, kAlreadyAdded);
        return false;
    }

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
    OwnerHold keepOwner(_owner);
    // Kept alive through onExit, which may itself change the map.
    com->retain();
    com->onExit();
    com->setOwner(nullptr);
    if (_components && _components->at(name) == com) {
        _components->erase(name);
    }
    com->release();
    // Last: this release may destroy the owner, and this container with it.
    keepOwner.release();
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
    Node* owner = _owner;
    OwnerHold keepOwner(owner);

    Snapshot snapshot = takeSnapshot(*components);
    for (auto& entry : snapshot) {
        entry.second->onExit();
        entry.second->setOwner(nullptr);
    }
    releaseSnapshot(snapshot);
    delete components;

    if (owner && ownerHooks().unscheduleOwnerUpdate) {
        ownerHooks().unscheduleOwnerUpdate(owner);
    }
    // Last: this release may destroy the owner, and this container with it.
    keepOwner.release();
}

void ComponentContainer::visit(float delta)
{
    if (_components == nullptr) {
        return;
    }
    OwnerHold keepOwner(_owner);
    Snapshot snapshot = takeSnapshot(*_components);
    for (auto& entry : snapshot) {
        // A component removed by an earlier update of this walk is not run.
        if (_components && _components->at(entry.first) == entry.second) {
            entry.second->update(delta);
        }
    }
    releaseSnapshot(snapshot);
    keepOwner.release();
}

bool ComponentContainer::isEmpty() const
{
    return _components == nullptr || _components->empty();
}

} // namespace lyra
