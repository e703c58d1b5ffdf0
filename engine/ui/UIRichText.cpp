#include "ui/UIRichText.h"

#include "2d/text/Label.h"
#include "2d/sprites/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"
#include "platform/FileUtils.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace lyra::ui {

namespace rich_text_detail {

namespace {

// The byte length of the character a lead byte begins; 0 for a byte that cannot begin one.
size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

} // namespace

std::string utf8_substr(const std::string& str, unsigned long start, unsigned long length)
{
    if (length == 0) {
        return std::string();
    }
    const size_t size = str.size();
    size_t pos = 0;
    size_t from = 0;
    bool started = false;
    unsigned long index = 0;
    while (pos < size) {
        if (index == start) {
            from = pos;
            started = true;
        }
        if (started && index - start == length) {
            return str.substr(from, pos - from);
        }
        const size_t bytes = sequenceLength(static_cast<unsigned char>(str[pos]));
        if (bytes == 0) {
            return std::string();
        }
        // A sequence cut off by the end of the text ends with it.
        pos = std::min(pos + bytes, size);
        ++index;
    }
    return started ? str.substr(from) : std::string();
}

unsigned long utf8_length(const std::string& str)
{
    unsigned long count = 0;
    for (unsigned char byte : str) {
        if ((byte & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace rich_text_detail

using rich_text_detail::utf8_length;
using rich_text_detail::utf8_substr;

namespace {

// A label of the text in the font file, or in the system font of that name when it is no
// file (or no font the file reader takes).
Label* makeLabel(const std::string& text, const std::string& fontName, float fontSize)
{
    // A size no font has (NaN, infinite, negative) would reach integer conversions below.
    if (!std::isfinite(fontSize) || fontSize < 0.0f) {
        fontSize = 0.0f;
    }
    Label* label = nullptr;
    if (!fontName.empty() && FileUtils::getInstance()->isFileExist(fontName)) {
        label = Label::createWithTTF(text, fontName, fontSize);
    }
    if (label == nullptr) {
        label = Label::createWithSystemFont(text, fontName, fontSize);
    }
    return label;
}

} // namespace

bool RichElement::init(int tag, const Color3B& color, uint8_t opacity)
{
    _tag = tag;
    _color = color;
    _opacity = opacity;
    return true;
}

bool RichElementText::init(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                           const std::string& fontName, float fontSize)
{
    if (!RichElement::init(tag, color, opacity)) {
        return false;
    }
    _text = text;
    _fontName = fontName;
    _fontSize = fontSize;
    return true;
}

RichElementText* RichElementText::create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                         const std::string& fontName, float fontSize)
{
    auto* element = new RichElementText();
    if (!element->init(tag, color, opacity, text, fontName, fontSize)) {
        delete element;
        return nullptr;
    }
    element->autorelease();
    return element;
}

bool RichElementImage::init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath)
{
    if (!RichElement::init(tag, color, opacity)) {
        return false;
    }
    _filePath = filePath;
    return true;
}

RichElementImage* RichElementImage::create(int tag, const Color3B& color, uint8_t opacity,
                                           const std::string& filePath)
{
    auto* element = new RichElementImage();
    if (!element->init(tag, color, opacity, filePath)) {
        delete element;
        return nullptr;
    }
    element->autorelease();
    return element;
}

RichElementCustomNode::~RichElementCustomNode()
{
    Node* node = _customNode;
    _customNode = nullptr;
    if (node) {
        node->release();
    }
}

RichElementCustomNode::RichElementCustomNode()
{
    _type = Type::CUSTOM;
    // Once, with the first element: before it nothing can hold one.
    static const bool heldObjectsKnown = (addHeldObjectsReader(appendHeldObjects), true);
    (void)heldObjectsKnown;
}

void RichElementCustomNode::appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held)
{
    const auto* element = dynamic_cast<const RichElementCustomNode*>(holder);
    if (element != nullptr && element->_customNode != nullptr) {
        held.push_back(element->_customNode);
    }
}

bool RichElementCustomNode::init(int tag, const Color3B& color, uint8_t opacity, Node* customNode)
{
    if (customNode == nullptr || !RichElement::init(tag, color, opacity)) {
        return false;
    }
    customNode->retain();
    Node* old = _customNode;
    _customNode = customNode;
    if (old) {
        old->release();
    }
    return true;
}

RichElementCustomNode* RichElementCustomNode::create(int tag, const Color3B& color, uint8_t opacity,
                                                     Node* customNode)
{
    auto* element = new RichElementCustomNode();
    if (!element->init(tag, color, opacity, customNode)) {
        delete element;
        return nullptr;
    }
    element->autorelease();
    return element;
}

namespace {

// True when the custom node is the rich text (reached from `inside`, the text or its
// container) or one of its ancestors: laid out, it would take the text out of the scene before
// the container refused the cycle. Reported each time it is refused.
bool customNodeHoldsText(const Node* custom, const Node* inside)
{
    for (const Node* node = inside; node; node = node->getParent()) {
        if (node == custom) {
            log("RichText: a custom node that contains the rich text itself is not laid out");
            return true;
        }
    }
    return false;
}

} // namespace

RichText::RichText()
    : _formatTextDirty(true), _leftSpaceWidth(0.0f), _verticalSpace(0.0f), _elementRenderersContainer(nullptr)
{
}

RichText::~RichText()
{
    _richElements.clear();
    // Renderers of a rebuild cut short by an error still hold our references.
    std::vector<std::vector<Node*>> lines;
    lines.swap(_elementRenders);
    for (auto& line : lines) {
        for (Node* node : line) {
            node->release();
        }
    }
}

RichText* RichText::create()
{
    auto* widget = new RichText();
    if (!widget->init()) {
        delete widget;
        return nullptr;
    }
    widget->autorelease();
    return widget;
}

bool RichText::init()
{
    return Widget::init();
}

void RichText::initRenderer()
{
    _elementRenderersContainer = Node::create();
    _elementRenderersContainer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_elementRenderersContainer, 0, -1);
}

void RichText::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Widget::appendHeldReferences(held);
    for (const RichElement* element : _richElements) {
        held.push_back(element);
    }
}

std::string RichText::getDescription() const
{
    return "RichText";
}

void RichText::insertElement(RichElement* element, int index)
{
    // Scripts pass any index: one outside the list never reaches it.
    if (index < 0 || index > _richElements.size()) {
        return;
    }
    if (element && refusesRing(this, element, kHoldsText)) {
        return;
    }
    _richElements.insert(index, element);
    _formatTextDirty = true;
}

void RichText::pushBackElement(RichElement* element)
{
    if (element && refusesRing(this, element, kHoldsText)) {
        return;
    }
    _richElements.pushBack(element);
    _formatTextDirty = true;
}

void RichText::removeElement(int index)
{
    if (index < 0 || index >= _richElements.size()) {
        return;
    }
    // The element may hold this text's last reference (as its custom node): the text stays
    // until we are done, and the element is let go only once it is out of the list.
    RefGuard keep(this);
    RefGuard keepElement(_richElements.at(index));
    _richElements.erase(index);
    _formatTextDirty = true;
}

void RichText::removeElement(RichElement* element)
{
    if (element == nullptr) {
        return;
    }
    RefGuard keep(this);
    RefGuard keepElement(element);
    _richElements.eraseObject(element);
    _formatTextDirty = true;
}

void RichText::setVerticalSpace(float space)
{
    _verticalSpace = space;
}

void RichText::setAnchorPoint(const Vec2& pt)
{
    Widget::setAnchorPoint(pt);
    if (_elementRenderersContainer) {
        _elementRenderersContainer->setAnchorPoint(pt);
        // Where the container's anchor meets the widget's: the laid-out lines start at the
        // widget's own origin whatever the anchor.
        _elementRenderersContainer->setPosition(_contentSize.width * pt.x, _contentSize.height * pt.y);
    }
}

Size RichText::getVirtualRendererSize() const
{
    return _elementRenderersContainer ? _elementRenderersContainer->getContentSize() : Size::ZERO;
}

void RichText::ignoreContentAdaptWithSize(bool ignore)
{
    if (_ignoreSize != ignore) {
        _formatTextDirty = true;
        Widget::ignoreContentAdaptWithSize(ignore);
    }
}

void RichText::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (_enabled) {
        formatText();
        Widget::visit(renderer, parentTransform, parentFlags);
    }
}

void RichText::addNewLine()
{
    _leftSpaceWidth = _customSize.width;
    _elementRenders.emplace_back();
}

void RichText::pushToContainer(Node* renderer)
{
    if (_elementRenders.empty()) {
        addNewLine();
    }
    renderer->retain();
    _elementRenders.back().push_back(renderer);
}

void RichText::formatText()
{
    if (!_formatTextDirty) {
        return;
    }
    RefGuard keep(this);
    // Removing the renderers runs the custom nodes' exit callbacks, which may change the
    // elements: we lay out the list as it was when we started.
    const Vector<RichElement*> elements(_richElements);
    // Cleared before anything runs a callback, so that a change made by one during the
    // rebuild makes another rebuild instead of being lost.
    _formatTextDirty = false;
    // A visit outside the frame (a snapshot into a render texture, a screen capture) may have
    // queued commands of the renderers, which the renderer reads with the next frame: they
    // stay until it has drawn (with nothing queued they go at once).
    Director* director = Director::peekInstance();
    if (Renderer* drawing = director ? director->getRenderer() : nullptr) {
        for (Node* child : _elementRenderersContainer->getChildren()) {
            drawing->keepWhileQueued(child);
        }
    }
    _elementRenderersContainer->removeAllChildren();
    _elementRenders.clear();

    addNewLine();
    for (RichElement* element : elements) {
        switch (element->_type) {
        case RichElement::Type::TEXT: {
            // A plain element (scripts can make one) says text but has none: skipped.
            auto* text = dynamic_cast<RichElementText*>(element);
            if (text == nullptr) {
                break;
            }
            if (_ignoreSize) {
                if (Label* label = makeLabel(text->_text, text->_fontName, text->_fontSize)) {
                    label->setColor(text->_color);
                    label->setOpacity(text->_opacity);
                    pushToContainer(label);
                }
            } else {
                handleTextRenderer(text->_text, text->_fontName, text->_fontSize, text->_color, text->_opacity);
            }
            break;
        }
        case RichElement::Type::IMAGE: {
            auto* image = dynamic_cast<RichElementImage*>(element);
            if (image == nullptr) {
                break;
            }
            if (_ignoreSize) {
                if (Sprite* sprite = Sprite::create(image->_filePath)) {
                    sprite->setColor(image->_color);
                    sprite->setOpacity(image->_opacity);
                    pushToContainer(sprite);
                }
            } else {
                handleImageRenderer(image->_filePath, image->_color, image->_opacity);
            }
            break;
        }
        case RichElement::Type::CUSTOM: {
            auto* custom = dynamic_cast<RichElementCustomNode*>(element);
            Node* node = custom ? custom->_customNode : nullptr;
            if (node == nullptr || customNodeHoldsText(node, this)) {
                break;
            }
            if (_ignoreSize) {
                node->setColor(custom->_color);
                node->setOpacity(custom->_opacity);
                pushToContainer(node);
            } else {
                handleCustomRenderer(node);
            }
            break;
        }
        }
    }
    formarRenderers();
}

void RichText::handleTextRenderer(const std::string& text, const std::string& fontName, float fontSize,
                                  const Color3B& color, uint8_t opacity)
{
    std::string remaining = text;
    while (true) {
        Label* label = makeLabel(remaining, fontName, fontSize);
        if (label == nullptr) {
            return;
        }
        const float width = label->getContentSize().width;
        _leftSpaceWidth -= width;
        // A run that takes no room fits whatever is left.
        if (_leftSpaceWidth >= 0.0f || !(width > 0.0f)) {
            label->setColor(color);
            label->setOpacity(opacity);
            pushToContainer(label);
            return;
        }

        const unsigned long count = utf8_length(remaining);
        const float over = std::clamp(-_leftSpaceWidth / width, 0.0f, 1.0f);
        const double fits = (1.0 - static_cast<double>(over)) * static_cast<double>(count);
        unsigned long n = fits > 0.0 ? static_cast<unsigned long>(fits) : 0;
        n = std::min(n, count);
        // On an empty line nothing would fit on the next one either: at least one character
        // goes on each line, so that the text always ends.
        if (n == 0 && _elementRenders.back().empty()) {
            n = 1;
        }
        if (n > 0) {
            if (Label* head = makeLabel(utf8_substr(remaining, 0, n), fontName, fontSize)) {
                head->setColor(color);
                head->setOpacity(opacity);
                pushToContainer(head);
            }
        }
        addNewLine();
        remaining = n >= count ? std::string() : utf8_substr(remaining, n, count - n);
        if (remaining.empty()) {
            return;
        }
    }
}

void RichText::handleImageRenderer(const std::string& filePath, const Color3B&, uint8_t)
{
    if (Sprite* sprite = Sprite::create(filePath)) {
        handleCustomRenderer(sprite);
    }
}

void RichText::handleCustomRenderer(Node* renderer)
{
    const float width = renderer->getContentSize().width;
    _leftSpaceWidth -= width;
    if (_leftSpaceWidth < 0.0f) {
        addNewLine();
        pushToContainer(renderer);
        _leftSpaceWidth -= width;
    } else {
        pushToContainer(renderer);
    }
}

void RichText::formarRenderers()
{
    // The lines are ours from here on; their references are dropped once the renderers hang
    // in the container.
    std::vector<std::vector<Node*>> lines;
    lines.swap(_elementRenders);

    auto place = [this](Node* renderer, float x, float y) {
        renderer->setAnchorPoint(Vec2::ZERO);
        renderer->setPosition(x, y);
        if (renderer->getParent() == _elementRenderersContainer) {
            // The same custom node in two elements: it takes the later place.
            return;
        }
        // An exit callback run by an earlier placement may have moved the tree: the check is
        // made again before the node leaves its parent.
        if (customNodeHoldsText(renderer, _elementRenderersContainer)) {
            return;
        }
        if (renderer->getParent()) {
            renderer->removeFromParent();
        }
        _elementRenderersContainer->addChild(renderer, 1);
    };

    if (_ignoreSize) {
        float width = 0.0f;
        float height = 0.0f;
        if (!lines.empty()) {
            for (Node* renderer : lines.front()) {
                const Size size = renderer->getContentSize();
                place(renderer, width, 0.0f);
                width += size.width;
                height = std::max(height, size.height);
            }
        }
        _elementRenderersContainer->setContentSize(Size(width, height));
    } else {
        float y = _customSize.height;
        for (const auto& line : lines) {
            float lineHeight = 0.0f;
            for (Node* renderer : line) {
                lineHeight = std::max(lineHeight, renderer->getContentSize().height);
            }
            y -= lineHeight + _verticalSpace;
            float x = 0.0f;
            for (Node* renderer : line) {
                place(renderer, x, y);
                x += renderer->getContentSize().width;
            }
        }
        _elementRenderersContainer->setContentSize(_contentSize);
    }

    for (auto& line : lines) {
        for (Node* renderer : line) {
            renderer->release();
        }
    }

    const Size size = _ignoreSize ? _elementRenderersContainer->getContentSize() : _customSize;
    updateContentSizeWithTextureSize(size);
    const Vec2 anchor = getAnchorPoint();
    _elementRenderersContainer->setPosition(_contentSize.width * anchor.x, _contentSize.height * anchor.y);
}

} // namespace lyra::ui
