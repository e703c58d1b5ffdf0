// The network library's event model: an event is an integer type (plus the data of a
// derived class); a dispatcher keeps one listener per type, the first registration winning
// for the dispatcher's whole life, and calls it at once on the dispatching thread.
#pragma once

#include <map>
#include <string>

namespace VTBaseLib {

class NetEventDispatcher;

class VTXEvent
{
public:
    explicit VTXEvent(int type = 0) : m_eventType(type) {}
    virtual ~VTXEvent() = default;
    // A new heap event with this event's type only; derived data is not copied.
    virtual VTXEvent* Clone() const { return new VTXEvent(m_eventType); }

    int GetEventType() const { return m_eventType; }
    void SetEventType(int type) { m_eventType = type; }

protected:
    int m_eventType;
};

class FuncWraper
{
public:
    virtual ~FuncWraper() = default;
    virtual void handle(NetEventDispatcher& sender, VTXEvent& event) = 0;
};

template <class F> class GlobalFuncWraper : public FuncWraper
{
public:
    explicit GlobalFuncWraper(F f) : m_func(f) {}
    void handle(NetEventDispatcher& sender, VTXEvent& event) override { m_func(sender, event); }

private:
    F m_func;
};

template <class T, class F> class MemberFuncWraper;

template <class T, class F> class MemberFuncWraper<T*, F> : public FuncWraper
{
public:
    MemberFuncWraper(T* object, F member) : m_object(object), m_member(member) {}
    void handle(NetEventDispatcher& sender, VTXEvent& event) override { (m_object->*m_member)(sender, event); }

private:
    T* m_object;
    F m_member;
};

// Holds one call target and owns it.
class Delegate
{
public:
    explicit Delegate(FuncWraper* func) : m_func(func) {}
    virtual ~Delegate() { delete m_func; }
    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;

    void handle(NetEventDispatcher& sender, VTXEvent& event)
    {
        if (m_func) {
            m_func->handle(sender, event);
        }
    }

    template <class F> static Delegate* FromFunction(F f) { return new Delegate(new GlobalFuncWraper<F>(f)); }
    template <class T, class F> static Delegate* FromMember(T* object, F member)
    {
        return new Delegate(new MemberFuncWraper<T*, F>(object, member));
    }

private:
    FuncWraper* m_func;
};

class NetEventDispatcher
{
public:
    NetEventDispatcher() = default;
    virtual ~NetEventDispatcher();
    NetEventDispatcher(const NetEventDispatcher&) = delete;
    NetEventDispatcher& operator=(const NetEventDispatcher&) = delete;

    // Stores d when type has no listener yet and answers true; otherwise deletes d and
    // answers false. A null d is refused (false).
    bool AddListener(int type, Delegate* d);
    // Calls the listener of e's type at once; false when there is none.
    virtual bool Dispatch(VTXEvent& e);
    virtual std::string GetDispatcherName() { return m_name; }

private:
    std::map<int, Delegate*> m_listeners;
    std::string m_name = "NetEventDispatcher";
};

} // namespace VTBaseLib
