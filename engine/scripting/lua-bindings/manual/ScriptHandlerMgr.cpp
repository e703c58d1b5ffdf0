#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include "base/NumericCasts.h"
#include "base/Ref.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <algorithm>
#include <iterator>

namespace lyra {

namespace {

constexpr const char* kLuaClassName = "ScriptHandlerMgr";
constexpr const char* kHandlerRefLuaType = "ly.Ref";
constexpr const char* kFunctionTypeName = "LUA_FUNCTION";

// The function lives in the Lua engine's table. Without an engine there is no Lua state, so
// there is nothing to release either; asking getInstance would build a whole new state just
// for that (and during shutdown, after the engine is gone).
void releaseHandler(int handler)
{
    if (LuaEngine* engine = LuaEngine::getInstanceIfExists()) {
        engine->removeScriptHandler(handler);
    }
}

// The handler kind argument at lo, already checked to be a number, or false after refusing it
// with the enumeration's line: the registry takes any kind of 32 bits (an object's custom kinds
// among them), but a fraction, a NaN, an infinity or a number past 32 bits would be filed
// under, or remove, the handler of a kind the script never named (0.5 the node's own).
bool handlerTypeAt(lua_State* L, int lo, const char* function, ScriptHandlerMgr::HandlerType* kind)
{
    const double given = lua_tonumber(L, lo);
    const int32_t number = truncateSaturating<int32_t>(given);
    if (!lyra_binding_whole_fits(given, number)) {
        luaval_refuse_whole<int32_t>(L, function, "ScriptHandlerMgr handler kind", given);
        return false;
    }
    *kind = static_cast<ScriptHandlerMgr::HandlerType>(number);
    return true;
}

} // namespace

ScriptHandlerMgr* ScriptHandlerMgr::_scriptHandlerMgr = nullptr;

ScriptHandlerMgr* ScriptHandlerMgr::getInstance()
{
    if (_scriptHandlerMgr == nullptr) {
        _scriptHandlerMgr = new ScriptHandlerMgr();
    }
    return _scriptHandlerMgr;
}

ScriptHandlerMgr::ScriptHandlerMgr() = default;

ScriptHandlerMgr::~ScriptHandlerMgr() = default;

void ScriptHandlerMgr::KindIndex::add(HandlerType handlerType)
{
    const auto position = static_cast<Position>(slots.size());
    slots.emplace_back();
    auto [chain, fresh] = chains.try_emplace(static_cast<int32_t>(handlerType), position, position);
    if (!fresh) {
        slots[chain->second.second].nextOfKind = position;
        chain->second.second = position;
    }
}

void ScriptHandlerMgr::KindIndex::rebuild(const VecHandlerPairs& pairs)
{
    slots.clear();
    chains.clear();
    unbound = 0;
    slots.reserve(pairs.size());
    for (const HandlerPair& pair : pairs) {
        add(pair.first);
    }
}

void ScriptHandlerMgr::appendPair(void* object, VecHandlerPairs& pairs, HandlerPair pair)
{
    pairs.push_back(pair);
    auto indexed = _indexes.find(object);
    if (indexed != _indexes.end()) {
        indexed->second.add(pair.first);
    } else if (pairs.size() > kIndexedFrom) {
        _indexes[object].rebuild(pairs);
    }
}

bool ScriptHandlerMgr::unbindFirst(void* object, HandlerType handlerType, int* handler)
{
    auto found = _mapObjectHandlers.find(object);
    if (found == _mapObjectHandlers.end()) {
        return false;
    }
    VecHandlerPairs& pairs = found->second;
    auto indexed = _indexes.find(object);
    if (indexed == _indexes.end()) {
        auto pair = std::find_if(pairs.begin(), pairs.end(),
                                 [handlerType](const HandlerPair& p) { return p.first == handlerType; });
        if (pair == pairs.end()) {
            return false;
        }
        *handler = pair->second;
        pairs.erase(pair);
        return true;
    }

    KindIndex& index = indexed->second;
    auto chain = index.chains.find(static_cast<int32_t>(handlerType));
    if (chain == index.chains.end()) {
        return false;
    }
    const Position position = chain->second.first;
    const Position next = index.slots[position].nextOfKind;
    if (next == kNoPosition) {
        index.chains.erase(chain);
    } else {
        chain->second.first = next;
    }
    *handler = pairs[position].second;
    index.slots[position].unbound = true;
    ++index.unbound;
    ++_unboundPairs;
    // The list always ends with a bound pair: addCustomHandler counts on from its kind.
    while (!pairs.empty() && index.slots.back().unbound) {
        pairs.pop_back();
        index.slots.pop_back();
        --index.unbound;
        --_unboundPairs;
    }
    const size_t bound = pairs.size() - index.unbound;
    if (index.unbound > bound || bound <= kIndexedFrom / 2) {
        compact(indexed);
    }
    return true;
}

ScriptHandlerMgr::Indexes::iterator ScriptHandlerMgr::compact(Indexes::iterator indexed) const
{
    VecHandlerPairs& pairs = _mapObjectHandlers.find(indexed->first)->second;
    KindIndex& index = indexed->second;
    _unboundPairs -= index.unbound;
    // Where each bound pair moves to. The chains hold bound pairs only, so they are renumbered
    // in place rather than built again.
    std::vector<Position> moved(pairs.size(), kNoPosition);
    VecHandlerPairs bound;
    bound.reserve(pairs.size() - index.unbound);
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (!index.slots[i].unbound) {
            moved[i] = static_cast<Position>(bound.size());
            bound.push_back(pairs[i]);
        }
    }
    pairs.swap(bound);
    if (pairs.size() <= kIndexedFrom) {
        return _indexes.erase(indexed);
    }
    std::vector<Slot> slots(pairs.size());
    for (size_t i = 0; i < moved.size(); ++i) {
        if (moved[i] != kNoPosition && index.slots[i].nextOfKind != kNoPosition) {
            slots[moved[i]].nextOfKind = moved[index.slots[i].nextOfKind];
        }
    }
    index.slots.swap(slots);
    for (auto& chain : index.chains) {
        chain.second = {moved[chain.second.first], moved[chain.second.second]};
    }
    // Kinds unbound since the index was made left their buckets behind.
    index.chains.rehash(0);
    index.unbound = 0;
    return std::next(indexed);
}

const ScriptHandlerMgr::MapObjectHandlers& ScriptHandlerMgr::getObjectHandlers() const
{
    if (_unboundPairs != 0) {
        for (auto indexed = _indexes.begin(); indexed != _indexes.end();) {
            indexed = indexed->second.unbound != 0 ? compact(indexed) : std::next(indexed);
        }
    }
    return _mapObjectHandlers;
}

void ScriptHandlerMgr::addObjectHandler(void* object, int handler, HandlerType handlerType)
{
    if (object == nullptr) {
        return;
    }
    // The release may bind or unbind on this object: its list is looked up again after.
    removeObjectHandler(object, handlerType);
    appendPair(object, _mapObjectHandlers[object], HandlerPair(handlerType, handler));
}

void ScriptHandlerMgr::removeObjectHandler(void* object, HandlerType handlerType)
{
    if (object == nullptr || _mapObjectHandlers.empty()) {
        return;
    }
    // Unbound before the release, so the registry is consistent whatever the release leads to.
    int handler = 0;
    if (unbindFirst(object, handlerType, &handler)) {
        releaseHandler(handler);
    }
}

int ScriptHandlerMgr::getObjectHandler(void* object, HandlerType handlerType) const
{
    if (object == nullptr || _mapObjectHandlers.empty()) {
        return 0;
    }
    auto found = _mapObjectHandlers.find(object);
    if (found == _mapObjectHandlers.end()) {
        return 0;
    }
    auto indexed = _indexes.find(object);
    if (indexed != _indexes.end()) {
        auto chain = indexed->second.chains.find(static_cast<int32_t>(handlerType));
        return chain == indexed->second.chains.end() ? 0 : found->second[chain->second.first].second;
    }
    for (const HandlerPair& pair : found->second) {
        if (pair.first == handlerType) {
            return pair.second;
        }
    }
    return 0;
}

void ScriptHandlerMgr::removeObjectAllHandlers(void* object)
{
    if (object == nullptr || _mapObjectHandlers.empty()) {
        return;
    }
    auto found = _mapObjectHandlers.find(object);
    if (found == _mapObjectHandlers.end()) {
        return;
    }
    // The object is forgotten first: the list must not change under the loop.
    VecHandlerPairs pairs = std::move(found->second);
    _mapObjectHandlers.erase(found);
    auto indexed = _indexes.find(object);
    if (indexed != _indexes.end()) {
        const KindIndex index = std::move(indexed->second);
        _indexes.erase(indexed);
        _unboundPairs -= index.unbound;
        size_t kept = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (!index.slots[i].unbound) {
                pairs[kept++] = pairs[i];
            }
        }
        pairs.resize(kept);
    }
    for (const HandlerPair& pair : pairs) {
        releaseHandler(pair.second);
    }
}

ScriptHandlerMgr::HandlerType ScriptHandlerMgr::addCustomHandler(void* object, int handler)
{
    HandlerType handlerType = static_cast<HandlerType>(kFirstCustomHandler);
    if (object == nullptr) {
        return handlerType;
    }
    VecHandlerPairs& pairs = _mapObjectHandlers[object];
    if (!pairs.empty()) {
        // Scripts may bind the largest kind; the next one wraps around to the smallest
        // instead of overflowing.
        const auto last = static_cast<uint32_t>(pairs.back().first);
        handlerType = static_cast<HandlerType>(static_cast<int32_t>(last + 1u));
    }
    appendPair(object, pairs, HandlerPair(handlerType, handler));
    return handlerType;
}

} // namespace lyra

// The Lua class. Each method answers with the last argument it was given: it leaves the
// stack as it found it and returns that top value.

static int tolua_Lyra_ScriptHandlerMgr_getInstance00(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 ScriptHandlerMgr";
    tolua_Error tolua_err;
    if (!tolua_isusertable(L, 1, lyra::kLuaClassName, 0, &tolua_err) || !tolua_isnoobj(L, 2, &tolua_err)) {
        tolua_error(L, "#ferror in function 'getInstance'.", &tolua_err);
        return 0;
    }
    lyra::ScriptHandlerMgr* mgr = lyra::ScriptHandlerMgr::getInstance();
    tolua_pushusertype(L, static_cast<void*>(mgr), lyra::kLuaClassName);
    return 1;
}

static int tolua_Lyra_ScriptHandlerMgr_registerScriptHandler00(lua_State* L)
{
    static const char kLuaForms[] = "(object: ly.Ref, handler: function, handlerType: int) \u2192 int";
    tolua_Error tolua_err;
    // The function is read where every binding reads one (luaval_to_handler, below).
    if (!tolua_isusertype(L, 1, lyra::kLuaClassName, 0, &tolua_err) ||
        !tolua_isusertype(L, 2, lyra::kHandlerRefLuaType, 0, &tolua_err) ||
        !tolua_isnumber(L, 4, 0, &tolua_err) || !tolua_isnoobj(L, 5, &tolua_err)) {
        tolua_error(L, "#ferror in function 'registerScriptHandler'.", &tolua_err);
        return 0;
    }
    auto* self = static_cast<lyra::ScriptHandlerMgr*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        tolua_error(
            L,
            "invalid 'scriptHanlderMgr' in function 'tolua_Lyra_ScriptHandlerMgr_registerScriptHandler00'\n",
            nullptr);
        return 0;
    }
    auto* object = static_cast<lyra::Ref*>(tolua_tousertype(L, 2, nullptr));
    lyra::ScriptHandlerMgr::HandlerType handlerType{};
    if (!lyra::handlerTypeAt(L, 4, "ScriptHandlerMgr:registerScriptHandler", &handlerType)) {
        return 0;
    }
    if (!luaval_is_handler(L, 3, kLuaForms)) {
        return 0;
    }
    // Without an object nobody would ever own the function: it is not stored at all.
    if (object != nullptr) {
        const int handler = toluafix_ref_function(L, 3, 0);
        self->addObjectHandler(object, handler, handlerType);
    }
    return 1;
}

static int tolua_Lyra_ScriptHandlerMgr_unregisterScriptHandler00(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(object: ly.Ref, handlerType: int) \u2192 int";
    tolua_Error tolua_err;
    if (!tolua_isusertype(L, 1, lyra::kLuaClassName, 0, &tolua_err) ||
        !tolua_isusertype(L, 2, lyra::kHandlerRefLuaType, 0, &tolua_err) ||
        !tolua_isnumber(L, 3, 0, &tolua_err) || !tolua_isnoobj(L, 4, &tolua_err)) {
        tolua_error(L, "#ferror in function 'unregisterScriptHandler'.", &tolua_err);
        return 0;
    }
    auto* self = static_cast<lyra::ScriptHandlerMgr*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        tolua_error(L,
                    "invalid 'scriptHanlderMgr' in function "
                    "'tolua_Lyra_ScriptHandlerMgr_unregisterScriptHandler00'\n",
                    nullptr);
        return 0;
    }
    auto* object = static_cast<lyra::Ref*>(tolua_tousertype(L, 2, nullptr));
    lyra::ScriptHandlerMgr::HandlerType handlerType{};
    if (!lyra::handlerTypeAt(L, 3, "ScriptHandlerMgr:unregisterScriptHandler", &handlerType)) {
        return 0;
    }
    self->removeObjectHandler(object, handlerType);
    return 1;
}

static int tolua_Lyra_ScriptHandlerMgr_removeObjectAllHandlers00(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(object: ly.Ref) \u2192 ly.Ref";
    tolua_Error tolua_err;
    if (!tolua_isusertype(L, 1, lyra::kLuaClassName, 0, &tolua_err) ||
        !tolua_isusertype(L, 2, lyra::kHandlerRefLuaType, 0, &tolua_err) ||
        !tolua_isnoobj(L, 3, &tolua_err)) {
        tolua_error(L, "#ferror in function 'removeObjectAllHandlers'.", &tolua_err);
        return 0;
    }
    auto* self = static_cast<lyra::ScriptHandlerMgr*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        tolua_error(L,
                    "invalid 'scriptHanlderMgr' in function "
                    "'tolua_Lyra_ScriptHandlerMgr_removeObjectAllHandlers00'\n",
                    nullptr);
        return 0;
    }
    auto* object = static_cast<lyra::Ref*>(tolua_tousertype(L, 2, nullptr));
    self->removeObjectAllHandlers(object);
    return 1;
}

namespace lyra {

int tolua_script_handler_mgr_open(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "ScheduleHandlerDelegate");
    tolua_usertype(L, kLuaClassName);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, kLuaClassName, kLuaClassName, "", nullptr);
    tolua_beginmodule(L, kLuaClassName);
    tolua_function(L, "getInstance", tolua_Lyra_ScriptHandlerMgr_getInstance00);
    tolua_function(L, "registerScriptHandler", tolua_Lyra_ScriptHandlerMgr_registerScriptHandler00);
    tolua_function(L, "unregisterScriptHandler", tolua_Lyra_ScriptHandlerMgr_unregisterScriptHandler00);
    tolua_function(L, "removeObjectAllHandlers", tolua_Lyra_ScriptHandlerMgr_removeObjectAllHandlers00);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}

} // namespace lyra
