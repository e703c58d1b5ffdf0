// The UI actions of every loaded GUI file, kept per file (under the file's name after its
// last '/') until releaseActions. The GUI readers hand each file's "animation" section here;
// scripts play an action by file and action name.
#pragma once

#include <string>
#include <unordered_map>

#include "base/Vector.h"
#include "editor-support/ActionObject.h"

namespace lystudio {

class ActionManagerEx : public Ref
{
public:
    static ActionManagerEx* getInstance();
    // Releases every action, then deletes the manager.
    static void destroyInstance();

    ActionManagerEx();
    ~ActionManagerEx() override;

    // Reads the actions of a file's "animation" section; a file already known keeps its
    // earlier list.
    void initWithDictionary(const char* jsonName, const rapidjson::Value& dic, Ref* root);
    void initWithBinary(const char* file, Ref* root, CocoLoader* cocoLoader, stExpCocoNode* pCocoNode);

    // The first action of that name in the list stored under exactly that file name; null
    // when either is missing.
    ActionObject* getActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName);
    ActionObject* playActionByName(const char* jsonName, const char* actionName, lyra::CallFunc* func);

    // Stops every action and forgets them all.
    void releaseActions();

private:
    static std::string fileKey(const char* name);

    std::unordered_map<std::string, lyra::Vector<ActionObject*>> _actionDic;
};

} // namespace lystudio
