// The registry of Lua handlers bound to native objects.
//
// Native objects that call into Lua never hold Lua functions: each function lives in the Lua
// engine's function table under a handler id, and this registry binds the id to a pair
// (object address, handler kind). The Lua engine's dispatchers and the hand-written bindings
// look the id up when the event happens. Scripts reach the registry through the global Lua
// class "ScriptHandlerMgr" (tolua_script_handler_mgr_open).
//
// Ownership: a bound id belongs to the registry. Replacing or unbinding it, or dropping the
// object (the Lua engine does that when an object with a Lua identity dies), releases the
// function behind it through the Lua engine. The registry does not retain the objects.
// Main thread only; nothing here is locked.
//
// Cost: an object with a handful of pairs keeps a plain list. Past kIndexedFrom pairs it also
// gets an index by kind, and unbinding marks the pair unbound instead of shifting the rest of
// the list, so that binding, looking up and unbinding cost the same however many pairs the
// object holds. Unbound pairs are swept out in one pass once they outnumber the bound ones,
// and always before getObjectHandlers shows the lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

struct lua_State;

namespace lyra {

class ScriptHandlerMgr
{
public:
    // The kinds of handler an object can hold. Kinds from kFirstCustomHandler upward are
    // handed out per object by addCustomHandler.
    enum class HandlerType : int32_t
    {
        NODE = 0,
        MENU_CLICKED = 1,
        CALLFUNC = 2,

        TOUCHES = 4,
        KEYPAD = 5,
        ACCELEROMETER = 6,

        // 7 plus the bit number of the control event.
        CONTROL_TOUCH_DOWN = 7,
        CONTROL_DRAG_INSIDE = 8,
        CONTROL_DRAG_OUTSIDE = 9,
        CONTROL_DRAG_ENTER = 10,
        CONTROL_DRAG_EXIT = 11,
        CONTROL_TOUCH_UP_INSIDE = 12,
        CONTROL_TOUCH_UP_OUTSIDE = 13,
        CONTROL_TOUCH_CANCEL = 14,
        CONTROL_VALUE_CHANGED = 15,

        WEBSOCKET_OPEN = 16,
        WEBSOCKET_MESSAGE = 17,
        WEBSOCKET_CLOSE = 18,
        WEBSOCKET_ERROR = 19,

        GL_NODE_DRAW = 20,

        SCROLLVIEW_SCROLL = 21,
        SCROLLVIEW_ZOOM = 22,

        TABLECELL_TOUCHED = 23,
        TABLECELL_HIGHLIGHT = 24,
        TABLECELL_UNHIGHLIGHT = 25,
        TABLECELL_WILL_RECYCLE = 26,
        TABLECELL_SIZE_FOR_INDEX = 27,
        TABLECELL_AT_INDEX = 28,
        TABLEVIEW_NUMBER_OF_CELLS = 29,

        XMLHTTPREQUEST_READY_STATE_CHANGE = 30,

        ASSETSMANAGER_PROGRESS = 31,
        ASSETSMANAGER_SUCCESS = 32,
        ASSETSMANAGER_ERROR = 33,

        ARMATURE_EVENT = 35,

        EVENT_ACC = 36,
        EVENT_CUSTOM = 37,

        EVENT_KEYBOARD_PRESSED = 38,
        EVENT_KEYBOARD_RELEASED = 39,

        EVENT_TOUCH_BEGAN = 40,
        EVENT_TOUCH_MOVED = 41,
        EVENT_TOUCH_ENDED = 42,
        EVENT_TOUCH_CANCELLED = 43,

        EVENT_TOUCHES_BEGAN = 44,
        EVENT_TOUCHES_MOVED = 45,
        EVENT_TOUCHES_ENDED = 46,
        EVENT_TOUCHES_CANCELLED = 47,

        EVENT_MOUSE_DOWN = 48,
        EVENT_MOUSE_UP = 49,
        EVENT_MOUSE_MOVE = 50,
        EVENT_MOUSE_SCROLL = 51,

        EVENT_SKELETON = 52,

        EVENT_PHYSICS_CONTACT_BEGIN = 53,
        EVENT_PHYSICS_CONTACT_PRESOLVE = 54,
        EVENT_PHYSICS_CONTACT_POSTSOLVE = 55,
        EVENT_PHYSICS_CONTACT_SEPARATE = 56,

        EVENT_FOCUS = 57,
    };

    // The kind addCustomHandler gives an object that holds no handler.
    static constexpr int32_t kFirstCustomHandler = 10000;

    using HandlerPair = std::pair<HandlerType, int>;
    using VecHandlerPairs = std::vector<HandlerPair>;
    using MapObjectHandlers = std::map<void*, VecHandlerPairs>;

    // The registry, created empty on first use; it lives to the end of the run.
    static ScriptHandlerMgr* getInstance();

    ScriptHandlerMgr();
    virtual ~ScriptHandlerMgr();

    // Binds the id to (object, kind), releasing an id bound there before. The pair goes to
    // the end of the object's list. A null object does nothing.
    void addObjectHandler(void* object, int handler, HandlerType handlerType);
    // Unbinds and releases the first id of that kind; the object's list stays, even empty.
    // Nothing happens for a null object or one without that kind.
    void removeObjectHandler(void* object, HandlerType handlerType);
    // The id of the first pair of that kind; 0 when there is none or the object is null.
    int getObjectHandler(void* object, HandlerType handlerType) const;
    // Releases every id of the object, in the order they were bound, and forgets the object.
    void removeObjectAllHandlers(void* object);
    // Appends (new kind, id) without replacing or releasing anything and returns the new
    // kind: kFirstCustomHandler when the object holds no pair, otherwise the kind of its last
    // pair plus one, whatever that kind is (after the largest kind comes the smallest). A null
    // object gets kFirstCustomHandler and nothing is stored.
    HandlerType addCustomHandler(void* object, int handler);

    // Every binding, for inspection: each object's bound pairs in the order they were bound.
    // The reference shows the registry as it is now; read it again after any change.
    const MapObjectHandlers& getObjectHandlers() const;

    // An object gets an index by kind once it holds more pairs than this.
    static constexpr size_t kIndexedFrom = 8;

private:
    ScriptHandlerMgr(const ScriptHandlerMgr&) = delete;
    ScriptHandlerMgr& operator=(const ScriptHandlerMgr&) = delete;

    // A place in one object's list; an object never holds four billion pairs.
    using Position = uint32_t;
    static constexpr Position kNoPosition = UINT32_MAX;

    // Beside one position of an indexed object's list.
    struct Slot
    {
        Position nextOfKind = kNoPosition; // the next bound pair of the same kind
        bool unbound = false;
    };
    // The index of an object holding many pairs. Each kind's bound pairs are chained in
    // binding order, so the first of a kind is found, and unbound, without a search.
    struct KindIndex
    {
        std::vector<Slot> slots; // one per position of the list
        std::unordered_map<int32_t, std::pair<Position, Position>> chains; // kind -> first, last
        size_t unbound = 0;

        // Chains a pair of that kind appended at the end of the list.
        void add(HandlerType handlerType);
        // Indexes a list that holds bound pairs only.
        void rebuild(const VecHandlerPairs& pairs);
    };
    using Indexes = std::unordered_map<void*, KindIndex>;

    void appendPair(void* object, VecHandlerPairs& pairs, HandlerPair pair);
    // Takes the first pair of that kind out of the object's list; its id, or false.
    bool unbindFirst(void* object, HandlerType handlerType, int* handler);
    // Sweeps the unbound pairs out of the list and renumbers the index; the index goes when
    // few pairs are left. Returns the iterator after the index's entry.
    Indexes::iterator compact(Indexes::iterator indexed) const;

    static ScriptHandlerMgr* _scriptHandlerMgr;

    // Mutable: showing the lists sweeps the unbound pairs out first.
    mutable MapObjectHandlers _mapObjectHandlers;
    mutable Indexes _indexes;
    mutable size_t _unboundPairs = 0; // over every index
};

// Registers the global Lua class "ScriptHandlerMgr" (getInstance, registerScriptHandler,
// unregisterScriptHandler, removeObjectAllHandlers) and the user type
// "ScheduleHandlerDelegate". The Lua stack runs it last among the binding registrars.
int tolua_script_handler_mgr_open(lua_State* L);

} // namespace lyra
