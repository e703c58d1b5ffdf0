#include "NetEventDispatcher.h"

#include <vector>

namespace VTBaseLib {

NetEventDispatcher::~NetEventDispatcher()
{
    // A delegate's target may be torn down with it and reach back into this dispatcher:
    // take the table out before deleting, until nothing was added back.
    while (!m_listeners.empty()) {
        std::map<int, Delegate*> listeners;
        listeners.swap(m_listeners);
        for (auto& entry : listeners) {
            delete entry.second;
        }
    }
}

bool NetEventDispatcher::AddListener(int type, Delegate* d)
{
    if (!d) {
        return false;
    }
    if (m_listeners.count(type) != 0) {
        delete d;
        return false;
    }
    m_listeners[type] = d;
    return true;
}

bool NetEventDispatcher::Dispatch(VTXEvent& e)
{
    auto it = m_listeners.find(e.GetEventType());
    if (it == m_listeners.end()) {
        return false;
    }
    it->second->handle(*this, e);
    return true;
}

} // namespace VTBaseLib
