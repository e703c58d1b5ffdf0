#include "base/Ref.h"

#include "base/AutoreleasePool.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace lyra {

namespace {
constexpr const char* kCountMessage = "reference count should greater than 0";

// Never destroyed: objects die during the program's exit too.
std::vector<RefDeathWatcher>& deathWatchers()
{
    static auto* watchers = new std::vector<RefDeathWatcher>();
    return *watchers;
}
} // namespace

void addRefDeathWatcher(RefDeathWatcher watcher)
{
    std::vector<RefDeathWatcher>& watchers = deathWatchers();
    if (watcher != nullptr && std::find(watchers.begin(), watchers.end(), watcher) == watchers.end()) {
        watchers.push_back(watcher);
    }
}

// A count of 0 only exists while the object is being destroyed, so the two count reports
// below always run under a destructor. They are logged without being offered to the scripts,
// whose answer may be a script error unwinding through that destructor.

Ref::Ref() : _luaID(0), _referenceCount(1), _deathWatched(false)
{
    // Atomic: the texture loader makes its images on its own thread.
    static std::atomic<uint32_t> uObjectCount{0};
    _ID = ++uObjectCount;
}

Ref::~Ref()
{
    if (_deathWatched) {
        // By index: a watcher's release of what it kept may run destructors that add one.
        std::vector<RefDeathWatcher>& watchers = deathWatchers();
        for (size_t i = 0; i < watchers.size(); ++i) {
            watchers[i](this);
        }
    }
    // Look the manager up without creating it: an object with a script mirror can only exist
    // while an engine is installed, and a plain object outliving the manager must not
    // resurrect it during shutdown.
    ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists();
    ScriptEngineProtocol* engine = manager ? manager->getScriptEngine() : nullptr;
    if (_luaID != 0) {
        if (engine) {
            engine->removeScriptObjectByObject(this);
        }
    } else if (engine && engine->getScriptType() == kScriptTypeJavascript) {
        engine->removeScriptObjectByObject(this);
    } else if (engine) {
        engine->removeScriptHandlersOfObject(this);
    }
}

void Ref::retain()
{
    // Reviving a dying object would let a later release delete it a second time.
    if (_referenceCount == 0) {
        LYASSERT_NO_SCRIPT(false, kCountMessage);
        return;
    }
    ++_referenceCount;
}

void Ref::release()
{
    if (_referenceCount == 0) {
        LYASSERT_NO_SCRIPT(false, kCountMessage);
        return;
    }
    --_referenceCount;
    if (_referenceCount == 0) {
        delete this;
    }
}

Ref* Ref::autorelease()
{
    AutoreleasePool* pool = PoolManager::getInstance()->getCurrentPool();
    // No pool only when every pool was destroyed by hand; the reference is then kept.
    if (pool) {
        pool->addObject(this);
    }
    return this;
}

unsigned int Ref::getReferenceCount() const
{
    return _referenceCount;
}

} // namespace lyra
