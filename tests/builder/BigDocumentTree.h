// The tree of the builder-file writer's big document (`--big`: rows of tinted sprites with a
// frame, tagged and rotated nodes, colour layers, in groups of ten), built node for node by
// direct calls: what reading the file is measured and counted against.
#pragma once

#include "2d/Layer.h"
#include "2d/LayerColor.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"

namespace lyra::test {

inline Node* buildBigDocumentDirectly(int nodes, const Size& rootSize)
{
    SpriteFrame* red = SpriteFrameCache::getInstance()->getSpriteFrameByName("red.png");
    Layer* root = Layer::create();
    root->setContentSize(rootSize);
    int made = 1;
    while (made < nodes) {
        Node* group = Node::create();
        group->setPosition(Vec2(static_cast<float>(made % 100), 0));
        ++made;
        for (int k = 0; k < 9 && k < nodes - made; ++k) {
            const int i = made;
            switch (k % 3) {
            case 0: {
                Sprite* sprite = Sprite::create();
                sprite->setPosition(Vec2(static_cast<float>(i % 960), static_cast<float>((i * 7) % 640)));
                sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
                sprite->setScaleX(1);
                sprite->setScaleY(1);
                sprite->setSpriteFrame(red);
                sprite->setColor(Color3B(255, 200, 200));
                sprite->setOpacity(200);
                group->addChild(sprite);
                break;
            }
            case 1: {
                Node* node = Node::create();
                node->setPosition(Vec2::ZERO);
                node->setTag(i);
                node->setRotation(15);
                group->addChild(node);
                break;
            }
            default: {
                LayerColor* layer = LayerColor::create();
                layer->setContentSize(Size(40, 20));
                layer->setColor(Color3B(10, 20, 30));
                layer->setOpacity(128);
                group->addChild(layer);
                break;
            }
            }
            ++made;
        }
        root->addChild(group);
    }
    return root;
}

} // namespace lyra::test
