// A scene that joins an outgoing and an incoming scene and makes the enter and exit calls
// of both itself, so the director neither exits the scene a transition replaces nor enters
// the scene a transition hands over to; it only tests whether a scene is a transition.
//
// This is the part of the transition that the director and the event dispatcher rely on:
// the type, and the dispatcher switched off while the transition runs (no touch may reach
// half-moved scenes). The transition kinds and their hand-over come with the transitions.
#pragma once

#include "2d/Scene.h"

namespace lyra {

class TransitionScene : public Scene
{
public:
    ~TransitionScene() override;

    // Disables the node's event dispatcher after entering.
    void onEnter() override;
    // Enables the node's event dispatcher again after exiting.
    void onExit() override;

protected:
    TransitionScene();
};

} // namespace lyra
