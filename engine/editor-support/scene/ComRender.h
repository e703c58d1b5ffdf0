// The scene component that carries one displayable node (sprite, tile map, particle system,
// armature or widget tree) and puts it under its owner while attached.
#pragma once

#include <string>

#include "base/Component.h"
#include "base/ObjectFactory.h"
#include "editor-support/StudioJson.h"

namespace lyra {
class Node;
}

namespace lystudio {

class Armature;

class ComRender : public lyra::Component
{
public:
    static ComRender* create();
    // The node is retained; a null node gives a component without one.
    static ComRender* create(lyra::Node* node, const char* comName);
    static lyra::Ref* createInstance();

    ComRender();
    ComRender(lyra::Node* node, const char* comName);
    ~ComRender() override;

    void onEnter() override;
    void onExit() override;
    bool serialize(void* r) override;

    lyra::Node* getNode() const { return _render; }
    // Releases the old node and retains the new one; null clears.
    void setNode(lyra::Node* node);

    // True when the file's text parses.
    bool readJson(const std::string& fileName, rapidjson::Document& doc);

    static lyra::ObjectFactory::TInfo Type;

private:
    // The armature an armature file names (null when it names none); false when the file
    // cannot be read.
    bool createArmature(const std::string& path, const std::string& ext, Armature** armature);
    // Reads the armature file and builds its armature of that name; false (said in a line
    // naming the file) when the file gave none of that name.
    bool armatureRead(const std::string& path, const std::string& name, Armature** armature);

    lyra::Node* _render;
};

} // namespace lystudio
