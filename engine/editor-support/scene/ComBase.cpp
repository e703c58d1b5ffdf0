/*
 * Flattens one component section into ComponentFields, taking members by name from JSON or by
 * position from a binary node. The components' serialize methods call read first and then judge
 * the has... flags themselves, because a section without a class name or file data still counts as
 * read. Members that the section lacks can leave a field untouched, so each read needs a fresh
 * record.
 */
#include "editor-support/scene/ComBase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"

namespace lystudio {

namespace {

// Child positions in a binary component node. The file data's position differs between component
// classes, 3 or 4, so callers pass it to read.
constexpr int kComClassNamePosition = 1;
constexpr int kNamePosition = 2;
constexpr int kLoopPosition = 5;
constexpr int kSelectedActionPosition = 6;

// The value of the member at position, or null when the node has no such member.
const char* memberValue(stExpCocoNode* node, CocoLoader* loader, int position)
{
    // Shorter nodes are accepted: one with 5 children has positions 0 to 4, so asking for
    // kLoopPosition, which is 5, gives null instead of reading past the array.
    if (node == nullptr || position < 0 || position >= node->GetChildNum()) {
        return nullptr;
    }
    return node->GetChildArray(loader)[position].GetValue(loader);
}

} // namespace

std::string upperExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return "";
    }
    // The dot is kept, so "hero.ExportJson" gives ".EXPORTJSON". The last dot counts even inside a
    // folder name: "a.b/c" gives ".B/C".
    std::string ext = path.substr(dot);
    // The parameter is unsigned char because toupper is undefined for the negative values a plain
    // char can hold in non-ASCII names.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
    return ext;
}

bool ComponentFields::read(const ComponentSerializeData* data, int fileDataPosition)
{
    if (data == nullptr) {
        return false;
    }
    // JSON takes precedence: if both forms are set, the binary node is not looked at.
    if (data->_rData != nullptr) {
        const rapidjson::Value& json = *data->_rData;
        auto* helper = DictionaryHelper::getInstance();
        const char* cls = helper->getStringValue_json(json, "classname");
        hasClassName = cls != nullptr;
        className = cls != nullptr ? cls : "";
        const char* comName = helper->getStringValue_json(json, "name");
        // In JSON only a missing name falls back to the class name and an empty one is kept; the
        // binary branch below treats an empty name as missing.
        name = comName != nullptr ? comName : className;
        const rapidjson::Value& fileData = helper->getSubDictionary_json(json, "fileData");
        hasFileData = helper->checkObjectExist_json(fileData);
        if (hasFileData) {
            const char* file = helper->getStringValue_json(fileData, "path");
            hasPath = file != nullptr;
            path = file != nullptr ? file : "";
            const char* plistFile = helper->getStringValue_json(fileData, "plistFile");
            hasPlist = plistFile != nullptr;
            plist = plistFile != nullptr ? plistFile : "";
            resourceType = helper->getIntValue_json(fileData, "resourceType", -1);
        }
        loop = helper->getIntValue_json(json, "loop", 0) != 0;
        const char* selected = helper->getStringValue_json(json, "selectedactionname");
        hasSelectedAction = selected != nullptr;
        selectedAction = selected != nullptr ? selected : "";
        return true;
    }
    if (data->_cocoNode == nullptr || data->_cocoLoader == nullptr) {
        return false;
    }
    // ComAudio::serialize uses this flag to accept binary sections whose sound it cannot use.
    binary = true;
    stExpCocoNode* node = data->_cocoNode;
    CocoLoader* loader = data->_cocoLoader;
    const char* cls = memberValue(node, loader, kComClassNamePosition);
    hasClassName = cls != nullptr && cls[0] != '\0';
    className = hasClassName ? cls : "";
    const char* comName = memberValue(node, loader, kNamePosition);
    name = comName != nullptr && comName[0] != '\0' ? comName : className;
    if (fileDataPosition < node->GetChildNum()) {
        stExpCocoNode* fileData = &node->GetChildArray(loader)[fileDataPosition];
        // File data without members counts as absent, so the components that need a file refuse
        // the section.
        hasFileData = fileData->GetChildNum() > 0;
        if (hasFileData) {
            const char* file = memberValue(fileData, loader, 0);
            hasPath = file != nullptr;
            path = file != nullptr ? file : "";
            const char* plistFile = memberValue(fileData, loader, 1);
            hasPlist = plistFile != nullptr;
            plist = plistFile != nullptr ? plistFile : "";
            // Values in the container are text, so the type goes through atoi, which gives 0 for
            // text that is not a number. Without this member resourceType stays -1, which no
            // component accepts as a file type.
            const char* type = memberValue(fileData, loader, 2);
            if (type != nullptr) {
                resourceType = std::atoi(type);
            }
        }
    }
    const char* loopText = memberValue(node, loader, kLoopPosition);
    loop = loopText != nullptr && std::atoi(loopText) != 0;
    const char* selected = memberValue(node, loader, kSelectedActionPosition);
    hasSelectedAction = selected != nullptr && selected[0] != '\0';
    selectedAction = hasSelectedAction ? selected : "";
    return true;
}

} // namespace lystudio
