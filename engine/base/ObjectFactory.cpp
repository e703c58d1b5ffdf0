/*
 * Maps class names to create functions in one lazily made factory: constructing a named record
 * files a copy of it in the map, and createObject later looks the name up and calls the stored
 * function.
 */
#include "base/ObjectFactory.h"

namespace lyra {

// Zero-initialised before any dynamic initialiser runs, so static TInfo records in any
// translation unit can register safely whatever the initialisation order.
ObjectFactory* ObjectFactory::_sharedFactory = nullptr;

ObjectFactory::TInfo::TInfo() : _fun(nullptr) {}

ObjectFactory::TInfo::TInfo(const std::string& type, Instance ins) : _class(type), _fun(ins)
{
    ObjectFactory::getInstance()->registerType(*this);
}

// Copies without registering: registerType stores its record through this constructor, so
// registering here would re-enter the map's insertion.
ObjectFactory::TInfo::TInfo(const TInfo& other) : _class(other._class), _fun(other._fun) {}

ObjectFactory::TInfo& ObjectFactory::TInfo::operator=(const TInfo& other)
{
    _class = other._class;
    _fun = other._fun;
    return *this;
}

ObjectFactory::TInfo::~TInfo()
{
    _class.clear();
    _fun = nullptr;
}

ObjectFactory* ObjectFactory::getInstance()
{
    if (!_sharedFactory) {
        _sharedFactory = new ObjectFactory();
    }
    return _sharedFactory;
}

// The next getInstance starts with an empty map, and records already constructed do not register
// themselves again, so createObject gives null for their names until they are registered anew.
void ObjectFactory::destroyInstance()
{
    delete _sharedFactory;
    _sharedFactory = nullptr;
}

ObjectFactory::~ObjectFactory()
{
    _typeMap.clear();
}

void ObjectFactory::registerType(const TInfo& t)
{
    _typeMap.emplace(t._class, t);
}

Ref* ObjectFactory::createObject(const std::string& name)
{
    auto it = _typeMap.find(name);
    if (it == _typeMap.end() || it->second._fun == nullptr) {
        return nullptr;
    }
    return it->second._fun();
}

} // namespace lyra
