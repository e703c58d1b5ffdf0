// What a scene file says about one component, and the record the scene reader hands to
// Component::serialize to say it.
//
// A component section comes either as a JSON object or as a node of the editor's binary
// container; the members every component class reads (class name, name, file data, loop,
// selected action) sit under the same names in JSON and at fixed positions in the
// container. ComponentFields reads them once, from either form, checking that each
// positional member exists before it is read.
#pragma once

#include <string>

#include "editor-support/StudioJson.h"

namespace lystudio {

class CocoLoader;
struct stExpCocoNode;

struct ComponentSerializeData
{
    // The component's JSON object, for JSON files.
    const rapidjson::Value* _rData = nullptr;
    // The component's container node and its loader, for binary files.
    stExpCocoNode* _cocoNode = nullptr;
    CocoLoader* _cocoLoader = nullptr;
};

struct ComponentFields
{
    bool binary = false;
    bool hasClassName = false;
    std::string className;
    // The file's component name, else the editor class name.
    std::string name;
    bool hasFileData = false;
    bool hasPath = false;
    std::string path;
    bool hasPlist = false;
    std::string plist;
    int resourceType = -1;
    bool loop = false;
    bool hasSelectedAction = false;
    std::string selectedAction;

    // False for a null record or one holding neither form. fileDataPosition is where the
    // binary form keeps the file data object among the component's members.
    bool read(const ComponentSerializeData* data, int fileDataPosition);
};

// The text from the last '.' on, upper-cased; "" without a dot.
std::string upperExtension(const std::string& path);

} // namespace lystudio
