// The root of a tree that the director runs.
//
// A scene fills the window: its content size is the director's window size when it is made,
// and it is placed at its origin whatever its anchor (the anchor does not offset its
// position). The director's scene stack retains the scenes; a scene owns its children like
// any node. Node::getScene stops at the first scene above a node.
#pragma once

#include <string>

#include "2d/Node.h"

namespace lyra {

class Scene : public Node
{
public:
    // A new scene of the window's size, autoreleased; null when init fails.
    static Scene* create();
    // A new scene of the given size, autoreleased; null when init fails.
    static Scene* createWithSize(const Size& size);

    ~Scene() override;

    std::string getDescription() const override;
    Scene* getScene() override;

    // Content size = the director's window size; true.
    bool init() override;
    // Content size = size; true.
    bool initWithSize(const Size& size);

protected:
    Scene();

private:
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

} // namespace lyra
