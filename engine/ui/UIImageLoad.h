// Helpers the image-carrying widgets share: loading a picture into a renderer that is a plain
// sprite or a nine-slice sprite, by file or by sprite-frame name, and fitting a renderer to a
// size without dividing by a zero picture size.
#pragma once

#include <string>

#include "2d/sprites/Sprite.h"
#include "extensions/Scale9Sprite.h"
#include "ui/UIWidget.h"

namespace lyra::ui::image_detail {

// Loads by kind: 0 a file, 1 a sprite-frame name; any other kind loads nothing. A renderer of
// the other class (plain sprite against nine-slice) is left alone.
inline void loadInto(Node* renderer, bool scale9, const std::string& name, Widget::TextureResType type)
{
    if (!renderer) {
        return;
    }
    if (scale9) {
        auto* s9 = dynamic_cast<Scale9Sprite*>(renderer);
        if (!s9) {
            return;
        }
        if (type == Widget::TextureResType::LOCAL) {
            s9->initWithFile(name);
        } else if (type == Widget::TextureResType::PLIST) {
            s9->initWithSpriteFrameName(name);
        }
        return;
    }
    auto* sprite = dynamic_cast<Sprite*>(renderer);
    if (!sprite) {
        return;
    }
    if (type == Widget::TextureResType::LOCAL) {
        sprite->setTexture(name);
    } else if (type == Widget::TextureResType::PLIST) {
        sprite->setSpriteFrame(name);
    }
}

inline void setInsets(Node* renderer, const Rect& insets)
{
    if (auto* s9 = dynamic_cast<Scale9Sprite*>(renderer)) {
        s9->setCapInsets(insets);
    }
}

inline void setPreferred(Node* renderer, const Size& size)
{
    if (auto* s9 = dynamic_cast<Scale9Sprite*>(renderer)) {
        s9->setPreferredSize(size);
    }
}

inline Node* makeRenderer(bool scale9)
{
    if (scale9) {
        return Scale9Sprite::create();
    }
    return Sprite::create();
}

// Scales `renderer` so that a picture of `texture` size covers `target`. A zero picture
// size draws at scale 1 and answers false (the caller leaves the position alone).
inline bool fitScale(Node* renderer, const Size& texture, const Size& target, float* outX = nullptr,
                     float* outY = nullptr)
{
    if (texture.width <= 0.0f || texture.height <= 0.0f) {
        renderer->setScale(1.0f);
        return false;
    }
    const float sx = target.width / texture.width;
    const float sy = target.height / texture.height;
    renderer->setScaleX(sx);
    renderer->setScaleY(sy);
    if (outX) {
        *outX = sx;
    }
    if (outY) {
        *outY = sy;
    }
    return true;
}

// Fits a renderer of its own size (a label) to the widget's content size without keeping the
// scale; without a size it stays at scale 1 where it is.
inline void fitToContent(Node* renderer, bool ignoreSize, const Size& contentSize)
{
    if (ignoreSize) {
        renderer->setScale(1.0f);
    } else if (!fitScale(renderer, renderer->getContentSize(), contentSize)) {
        return;
    }
    renderer->setPosition(Vec2(contentSize.width * 0.5f, contentSize.height * 0.5f));
}

} // namespace lyra::ui::image_detail
