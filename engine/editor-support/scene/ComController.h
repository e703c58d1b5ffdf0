// The scene component that hooks a node into the frame loop and the input listeners: while
// attached its owner runs update every frame; behaviour comes from subclasses or scripts.
#pragma once

#include "base/Component.h"
#include "base/ObjectFactory.h"
#include "editor-support/scene/InputDelegate.h"

namespace lystudio {

class ComController : public lyra::Component, public InputDelegate
{
public:
    static ComController* create();
    static lyra::Ref* createInstance();

    ComController();
    ~ComController() override;

    bool init() override;
    void onEnter() override;
    void onExit() override;
    void update(float delta) override;
    bool isEnabled() const override;
    void setEnabled(bool b) override;
    // Takes the name the scene file gives the component (else its editor class name), as every
    // scene component does, so that getComponent finds it by that name; reads nothing else and
    // always succeeds.
    bool serialize(void* r) override;

    static lyra::ObjectFactory::TInfo Type;
};

} // namespace lystudio
