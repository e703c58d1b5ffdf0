#include "base/AutoreleasePool.h"

#include <algorithm>

#include "base/Macros.h"
#include "base/Ref.h"

namespace lyra {

namespace {
// Enough for a frame's autoreleases without growing the list.
constexpr std::size_t kPoolCapacity = 150;
constexpr std::size_t kPoolStackCapacity = 10;
constexpr const char* kFirstPoolName = "lyra autorelease pool";
} // namespace

AutoreleasePool::AutoreleasePool(const std::string& name) : _name(name)
{
    _managedObjectArray.reserve(kPoolCapacity);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    clear();
    PoolManager::getInstance()->remove(this);
}

void AutoreleasePool::addObject(Ref* object)
{
    _managedObjectArray.push_back(object);
}

void AutoreleasePool::clear()
{
    if (_isClearing) {
        return;
    }
    _isClearing = true;
    // Walk by index and re-read the size: a destructor run by a release may autorelease into
    // this pool, which can move the storage; such entries are released in this same walk.
    // addObject takes what it is given unchecked, so a null entry is skipped here rather
    // than dereferenced.
    for (std::size_t i = 0; i < _managedObjectArray.size(); ++i) {
        Ref* object = _managedObjectArray[i];
        if (object) {
            object->release();
        }
    }
    _managedObjectArray.clear();
    _isClearing = false;
}

bool AutoreleasePool::contains(const Ref* object) const
{
    for (const Ref* entry : _managedObjectArray) {
        if (entry == object) {
            return true;
        }
    }
    return false;
}

PoolManager* PoolManager::s_singleInstance = nullptr;

PoolManager* PoolManager::getInstance()
{
    if (!s_singleInstance) {
        // Stored before the first pool exists, because the pool's constructor asks for the
        // manager to push itself.
        s_singleInstance = new PoolManager();
        new AutoreleasePool(kFirstPoolName);
    }
    return s_singleInstance;
}

void PoolManager::destroyInstance()
{
    delete s_singleInstance;
    s_singleInstance = nullptr;
}

PoolManager::PoolManager()
{
    _releasePoolStack.reserve(kPoolStackCapacity);
}

PoolManager::~PoolManager()
{
    while (!_releasePoolStack.empty()) {
        delete _releasePoolStack.back();
    }
}

AutoreleasePool* PoolManager::getCurrentPool() const
{
    return _releasePoolStack.empty() ? nullptr : _releasePoolStack.back();
}

void PoolManager::push(AutoreleasePool* pool)
{
    _releasePoolStack.push_back(pool);
}

bool PoolManager::isObjectInPools(const Ref* object) const
{
    for (const AutoreleasePool* pool : _releasePoolStack) {
        if (pool->contains(object)) {
            return true;
        }
    }
    return false;
}

void PoolManager::remove(AutoreleasePool* pool)
{
    // Pools die last in, first out; searching from the top also copes with one that does not.
    auto it = std::find(_releasePoolStack.rbegin(), _releasePoolStack.rend(), pool);
    if (it != _releasePoolStack.rend()) {
        _releasePoolStack.erase(std::next(it).base());
    }
}

} // namespace lyra
