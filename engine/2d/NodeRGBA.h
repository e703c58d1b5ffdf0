// The older colour protocol and a node that answers it.
//
// __RGBAProtocol is the interface through which older callers (the game's custom widgets)
// reach a node's colour and opacity. __NodeRGBA is a plain Node that also implements the
// protocol: every protocol operation performs the Node operation of the same name on the
// same object, so a __NodeRGBA behaves exactly as a Node. It has no fields and no factory;
// subclasses construct it and own it like any node.
#pragma once

#include <cstdint>

#include "2d/Node.h"

namespace lyra {

class __RGBAProtocol
{
public:
    virtual ~__RGBAProtocol() = default;

    virtual void setColor(const Color3B& color) = 0;
    virtual const Color3B& getColor() const = 0;
    virtual const Color3B& getDisplayedColor() const = 0;
    virtual uint8_t getDisplayedOpacity() const = 0;
    virtual uint8_t getOpacity() const = 0;
    virtual void setOpacity(uint8_t opacity) = 0;
    virtual void setOpacityModifyRGB(bool value) = 0;
    virtual bool isOpacityModifyRGB() const = 0;
    virtual bool isCascadeColorEnabled() const = 0;
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled) = 0;
    virtual void updateDisplayedColor(const Color3B& color) = 0;
    virtual bool isCascadeOpacityEnabled() const = 0;
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled) = 0;
    virtual void updateDisplayedOpacity(uint8_t opacity) = 0;
};

class __NodeRGBA : public Node, public __RGBAProtocol
{
public:
    __NodeRGBA();
    ~__NodeRGBA() override;

    uint8_t getOpacity() const override;
    uint8_t getDisplayedOpacity() const override;
    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    bool isCascadeOpacityEnabled() const override;
    void setCascadeOpacityEnabled(bool cascadeOpacityEnabled) override;

    const Color3B& getColor() const override;
    const Color3B& getDisplayedColor() const override;
    void setColor(const Color3B& color) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    bool isCascadeColorEnabled() const override;
    void setCascadeColorEnabled(bool cascadeColorEnabled) override;

    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

private:
    __NodeRGBA(const __NodeRGBA&) = delete;
    __NodeRGBA& operator=(const __NodeRGBA&) = delete;
};

} // namespace lyra
