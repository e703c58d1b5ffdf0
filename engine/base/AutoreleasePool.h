// Deferred release of the references that factories hand out.
//
// An AutoreleasePool holds one reference for every autorelease call made while it is the
// current pool and drops them all when cleared; the director's main loop clears the current
// pool once after every frame. Pools form a stack kept by the PoolManager singleton, which
// owns them: a pool pushes itself when constructed and pops itself when destroyed, strictly
// last in, first out. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace lyra {

class Ref;

class AutoreleasePool
{
public:
    explicit AutoreleasePool(const std::string& name);
    ~AutoreleasePool();

    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

    // Takes over one reference; an object added n times is released n times.
    void addObject(Ref* object);
    // Releases every entry once, including entries added by destructors during the clear.
    void clear();
    // Whether the pool holds a reference of the object (a linear search).
    bool contains(const Ref* object) const;

    const std::string& getName() const { return _name; }

private:
    std::vector<Ref*> _managedObjectArray;
    std::string _name;
    // Set while clear() walks the list, so that a clear started by one of the releases
    // leaves the work to the walk already running instead of releasing entries twice.
    bool _isClearing = false;
};

class PoolManager
{
public:
    // Creates the manager and its first pool on first use.
    static PoolManager* getInstance();
    // Destroys every pool, the current one first, then the manager.
    static void destroyInstance();

    // The pool that receives autorelease calls (the top of the stack); null only when every
    // pool has been destroyed by hand.
    AutoreleasePool* getCurrentPool() const;
    // Makes the pool current; pools call this from their constructor.
    void push(AutoreleasePool* pool);
    // Whether any pool holds a reference of the object.
    bool isObjectInPools(const Ref* object) const;

private:
    friend class AutoreleasePool;

    PoolManager();
    ~PoolManager();
    PoolManager(const PoolManager&) = delete;
    PoolManager& operator=(const PoolManager&) = delete;

    // Forgets a pool that is being destroyed.
    void remove(AutoreleasePool* pool);

    static PoolManager* s_singleInstance;

    std::vector<AutoreleasePool*> _releasePoolStack;
};

} // namespace lyra
