// Rich text: a widget that lays out a sequence of elements (text runs with their own font,
// size, colour and opacity; images; any node) on one unbounded line, or wrapped into lines of
// the widget's width with a vertical gap above every line. A text run that does not fit is
// split by an estimate of how many of its characters fit (the share of its width that still
// fits), at least one character on an empty line, and goes on on the next line.
//
// Elements are reference-counted values made by their create functions; the rich text
// retains its elements, a custom-node element retains its node. The layout is rebuilt on the
// next visit after the elements or the wrapping mode change; labels and sprites are made anew
// each time, custom nodes are reused. Main thread only.
#pragma once

#include "base/Types.h"
#include "base/Vector.h"
#include "ui/UIWidget.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lyra::ui {

class RichElement : public Ref
{
public:
    enum class Type
    {
        TEXT = 0,
        IMAGE,
        CUSTOM
    };

    RichElement() = default;
    ~RichElement() override = default;
    bool init(int tag, const Color3B& color, uint8_t opacity);

protected:
    friend class RichText;
    Type _type = Type::TEXT;
    int _tag = 0;
    Color3B _color = Color3B::WHITE;
    uint8_t _opacity = 255;
};

class RichElementText : public RichElement
{
public:
    RichElementText() { _type = Type::TEXT; }
    ~RichElementText() override = default;
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& text, const std::string& fontName,
              float fontSize);
    // Autoreleased; null when init fails.
    static RichElementText* create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                   const std::string& fontName, float fontSize);

protected:
    friend class RichText;
    std::string _text;
    std::string _fontName;
    float _fontSize = 0.0f;
};

class RichElementImage : public RichElement
{
public:
    RichElementImage() { _type = Type::IMAGE; }
    ~RichElementImage() override = default;
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);
    static RichElementImage* create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);

protected:
    friend class RichText;
    std::string _filePath;
};

class RichElementCustomNode : public RichElement
{
public:
    RichElementCustomNode();
    ~RichElementCustomNode() override;
    // False (nothing kept) for a null node.
    bool init(int tag, const Color3B& color, uint8_t opacity, Node* customNode);
    static RichElementCustomNode* create(int tag, const Color3B& color, uint8_t opacity, Node* customNode);

protected:
    friend class RichText;
    static void appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held);

    Node* _customNode = nullptr;
};

class RichText : public Widget
{
public:
    RichText();
    ~RichText() override;
    // Autoreleased; starts on one unbounded line (ignore size on).
    static RichText* create();

    // A null element is refused (the element list reports it), and so is one whose custom
    // node is the text or holds it. An index outside 0..count (insertion) or 0..count-1
    // (removal) changes nothing.
    void insertElement(RichElement* element, int index);
    void pushBackElement(RichElement* element);
    void removeElement(int index);
    void removeElement(RichElement* element);

    // The gap above every line in wrapped mode, from the next rebuild on.
    void setVerticalSpace(float space);
    void setAnchorPoint(const Vec2& pt) override;
    Size getVirtualRendererSize() const override;
    // Rebuilds the layout when the elements or the mode changed.
    void formatText();
    void ignoreContentAdaptWithSize(bool ignore) override;
    std::string getDescription() const override;

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Widget::visit;

    bool init() override;

    // The node holding the laid-out renderers (for tests and tools).
    Node* getRendererContainer() const { return _elementRenderersContainer; }

protected:
    static constexpr const char* kHoldsText = "A rich text cannot hold an element whose node is the text or holds it";
    // The elements, kept whether or not they are laid out.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    void initRenderer() override;
    void pushToContainer(Node* renderer);
    void handleTextRenderer(const std::string& text, const std::string& fontName, float fontSize,
                            const Color3B& color, uint8_t opacity);
    void handleImageRenderer(const std::string& filePath, const Color3B& color, uint8_t opacity);
    void handleCustomRenderer(Node* renderer);
    void formarRenderers();
    void addNewLine();

    bool _formatTextDirty;
    Vector<RichElement*> _richElements;
    // The lines of one rebuild; each renderer is retained while it waits here.
    std::vector<std::vector<Node*>> _elementRenders;
    float _leftSpaceWidth;
    float _verticalSpace;
    Node* _elementRenderersContainer;
};

namespace rich_text_detail {

// The characters from index `start`, at most `length` of them, of a UTF-8 string. Empty when
// length is 0, when start is at or past the end, or when a byte that cannot begin a
// character is met on the way; a sequence cut off by the end of the text ends there. Never
// reads past the text.
std::string utf8_substr(const std::string& str, unsigned long start, unsigned long length);
// The number of bytes that are not continuation bytes.
unsigned long utf8_length(const std::string& str);

} // namespace rich_text_detail

} // namespace lyra::ui
