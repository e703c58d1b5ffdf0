/*
 * Keeps one list of actions per loaded GUI file and finds, plays or releases them. The two init
 * methods build a list from JSON or from the binary tree, pass root on to each action and store
 * the list under the file's short name. Playing searches that map, so a file must be loaded before
 * its actions can be played. Releasing empties the map, on request or when the manager goes away.
 */
#include "editor-support/ActionManagerEx.h"

#include <cstring>

#include "base/Macros.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"

namespace lystudio {

using namespace lyra;

namespace {
ActionManagerEx* s_sharedActionManagerEx = nullptr;
}

// Created on first use. The static pointer owns the reference from new until destroyInstance gives
// it up; a later call then makes a fresh, empty manager.
ActionManagerEx* ActionManagerEx::getInstance()
{
    if (!s_sharedActionManagerEx) {
        s_sharedActionManagerEx = new ActionManagerEx();
    }
    return s_sharedActionManagerEx;
}

void ActionManagerEx::destroyInstance()
{
    // Forgotten first: actions stopped by the release may reach for the manager.
    ActionManagerEx* manager = s_sharedActionManagerEx;
    s_sharedActionManagerEx = nullptr;
    if (manager) {
        manager->releaseActions();
        manager->release();
    }
}

ActionManagerEx::ActionManagerEx() = default;

ActionManagerEx::~ActionManagerEx()
{
    releaseActions();
}

// "ui/menu/Main.json" becomes "Main.json", and a name without a slash stays whole. Files of the
// same name in different folders share one key. Null counts as an empty name.
std::string ActionManagerEx::fileKey(const char* name)
{
    const std::string path = name ? name : "";
    const size_t pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

void ActionManagerEx::initWithDictionary(const char* jsonName, const rapidjson::Value& dic, Ref* root)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const std::string key = fileKey(jsonName);
    lyra::Vector<ActionObject*> actionList;
    const int count = helper->getArrayCount_json(dic, "actionlist");
    for (int i = 0; i < count; ++i) {
        auto* action = new ActionObject();
        // Gives up the reference from new, so that the list's hold on the action is what keeps it
        // alive.
        action->autorelease();
        action->initWithDictionary(helper->getDictionaryFromArray_json(dic, "actionlist", i), root);
        actionList.pushBack(action);
    }
    // emplace changes nothing when the key is present; the list just built is then dropped.
    _actionDic.emplace(key, actionList);
}

void ActionManagerEx::initWithBinary(const char* file, Ref* root, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    const std::string key = fileKey(file);
    lyra::Vector<ActionObject*> actionList;
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(children[i].GetName(cocoLoader), "actionlist") != 0) {
            continue;
        }
        const int actionCount = children[i].GetChildNum();
        stExpCocoNode* actions = children[i].GetChildArray(cocoLoader);
        for (int a = 0; a < actionCount; ++a) {
            auto* action = new ActionObject();
            action->autorelease();
            action->initWithBinary(cocoLoader, &actions[a], root);
            actionList.pushBack(action);
        }
        // Only the first "actionlist" child is read.
        break;
    }
    _actionDic.emplace(key, actionList);
}

ActionObject* ActionManagerEx::getActionByName(const char* jsonName, const char* actionName)
{
    if (jsonName == nullptr || actionName == nullptr) {
        return nullptr;
    }
    // The name is looked up as given, not through fileKey: "ui/Main.json" does not find a list
    // stored under "Main.json".
    auto it = _actionDic.find(jsonName);
    if (it == _actionDic.end()) {
        return nullptr;
    }
    for (ActionObject* action : it->second) {
        if (std::strcmp(actionName, action->getName()) == 0) {
            return action;
        }
    }
    return nullptr;
}

ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action) {
        action->play();
    }
    return action;
}

ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName, CallFunc* func)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action) {
        action->play(func);
    }
    return action;
}

void ActionManagerEx::releaseActions()
{
    // Taken out first: stopping or releasing an action may run code that loads or releases
    // actions again.
    std::unordered_map<std::string, lyra::Vector<ActionObject*>> taken;
    taken.swap(_actionDic);
    // All actions are stopped before the first is released, so code run by a stop does not meet an
    // action that is already gone.
    for (auto& entry : taken) {
        const lyra::Vector<ActionObject*> actions = entry.second;
        for (ActionObject* action : actions) {
            action->stop();
        }
    }
    // The map is local, so code run by a release cannot change it during this loop.
    while (!taken.empty()) {
        taken.erase(taken.begin());
    }
}

} // namespace lystudio
