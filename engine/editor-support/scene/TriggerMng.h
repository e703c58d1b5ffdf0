// The keeper of a scene's triggers. With a script engine installed (the Lua host always
// installs one) the trigger section goes to the scripts as JSON text; only without one are
// native triggers built and kept here by id.
#pragma once

#include <string>
#include <unordered_map>

#include "editor-support/StudioJson.h"

namespace lyra {
class EventDispatcher;
class EventListener;
} // namespace lyra

namespace lystudio {

class Armature;
class CocoLoader;
class TriggerObj;
struct stExpCocoNode;

// What an armature's movement events are passed through to trigger code.
class ArmatureMovementDispatcher
{
public:
    ArmatureMovementDispatcher();
    virtual ~ArmatureMovementDispatcher();
};

class TriggerMng
{
public:
    static TriggerMng* getInstance();
    static void destroyInstance();

    TriggerMng();
    virtual ~TriggerMng();

    // The root object of a JSON scene: its "Triggers" array.
    void parse(const rapidjson::Value& root);
    // The root node of a binary scene: its trigger array at position 13.
    void parse(CocoLoader* cocoLoader, stExpCocoNode* root);
    // The binary trigger array rewritten as the JSON form, into document (an array).
    void buildJson(rapidjson::Document& document, CocoLoader* cocoLoader, stExpCocoNode* triggers);

    void removeAll();
    TriggerObj* getTriggerObj(unsigned int id) const;
    std::size_t getTriggerCount() const { return _triggerObjs.size(); }

    void removeArmatureAllMovementCallBack(Armature* pAr);
    void removeAllArmatureMovementCallBack();

    void addEventListenerWithFixedPriority(lyra::EventListener* listener, int fixedPriority);
    void removeEventListener(lyra::EventListener* listener);

private:
    // Stores the trigger under its id, unless that id already has one.
    void add(TriggerObj* obj);
    void giveToScripts(const rapidjson::Value& triggers);

    static TriggerMng* _sharedTriggerMng;

    std::unordered_map<unsigned int, TriggerObj*> _triggerObjs;
    std::unordered_map<Armature*, ArmatureMovementDispatcher*>* _movementDispatches;
    lyra::EventDispatcher* _eventDispatcher;
};

} // namespace lystudio
