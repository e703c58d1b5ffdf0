// Creation of engine objects from the class names found in editor-exported files.
//
// Every readable class declares a static ObjectFactory::TInfo record naming itself and its
// create function; constructing the record registers a copy with the factory, so all
// classes are known before the program's entry point runs. The factory is a process-wide
// singleton that owns only its type records, never the objects it creates: createObject
// hands back whatever the create function returns (the classes' autoreleased factories).
//
// Static records live in static libraries: a record whose object file nothing else
// references is dropped by the linker, so a reader must be referenced to register.
#pragma once

#include <string>
#include <unordered_map>

namespace lyra {

class Ref;

class ObjectFactory
{
public:
    using Instance = Ref* (*)();

    struct TInfo
    {
        TInfo();
        // Stores both fields and registers a copy with the factory singleton.
        TInfo(const std::string& type, Instance ins = nullptr);
        TInfo(const TInfo& other);
        TInfo& operator=(const TInfo& other);
        ~TInfo();

        std::string _class;
        Instance _fun;
    };

    // The factory, created with an empty type map on first use.
    static ObjectFactory* getInstance();
    // Deletes the factory (forgetting every registration) if it exists.
    static void destroyInstance();

    virtual ~ObjectFactory();

    // Stores a copy under its class name; a name already present keeps its first record.
    void registerType(const TInfo& t);
    // The result of the create function registered under the name; null when the name is
    // unknown or was registered without a create function. Neither retained nor autoreleased
    // here.
    Ref* createObject(const std::string& name);

private:
    ObjectFactory() = default;
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    static ObjectFactory* _sharedFactory;

    std::unordered_map<std::string, TInfo> _typeMap;
};

} // namespace lyra
