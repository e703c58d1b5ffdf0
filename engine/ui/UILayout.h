// The container widget. It draws a background (an image, optionally nine-sliced, under a
// solid or gradient colour layer kept as protected children), clips its content through a
// stencil bit of its own or the GL view's scissor box, and lets a layout manager place its
// widget children (vertical, horizontal or relative boxes) once per frame when something
// changed. It also decides where d-pad focus goes among its children.
//
// Stencil clipping nests: each stencil-clipped layout being drawn takes the next stencil bit,
// and its content shows only where its bit and every enclosing layout's bit are set. Deeper
// than the stencil buffer's bits (8 on our contexts) the extra layers clip nothing of their
// own; the outer layers still clip.
//
// Main thread only. The layout retains its stencil node, background renderers and, while it
// lays out, the manager's copy of its children.
#pragma once

#include <functional>
#include <string>

#include "base/ObjectFactory.h"
#include <GLES2/gl2.h>
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "ui/UIWidget.h"

namespace lyra {
class DrawNode;
class LayerColor;
class LayerGradient;
} // namespace lyra

namespace lyra::ui {

class LayoutManager;

// What the layout managers see of a layout.
class LayoutProtocol
{
public:
    LayoutProtocol() = default;
    virtual ~LayoutProtocol() = default;

    virtual LayoutManager* createLayoutManager() = 0;
    virtual Size getLayoutContentSize() const = 0;
    virtual const Vector<Node*>& getLayoutElements() const = 0;
    virtual void doLayout() = 0;
};

class Layout : public Widget, public LayoutProtocol
{
public:
    enum class Type
    {
        ABSOLUTE = 0,
        VERTICAL,
        HORIZONTAL,
        RELATIVE
    };

    enum class ClippingType
    {
        STENCIL = 0,
        SCISSOR
    };

    enum class BackGroundColorType
    {
        NONE = 0,
        SOLID,
        GRADIENT
    };

    Layout();
    ~Layout() override;

    // Autoreleased; null when init fails.
    static Layout* create();
    // The object factory's maker ("Layout").
    static Ref* createInstance();

    void setBackGroundImage(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const;
    void setBackGroundColorType(BackGroundColorType type);
    BackGroundColorType getBackGroundColorType() const;
    void setBackGroundImageScale9Enabled(bool enabled);
    bool isBackGroundImageScale9Enabled() const;
    void setBackGroundColor(const Color3B& color);
    const Color3B& getBackGroundColor() const;
    void setBackGroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackGroundStartColor() const;
    const Color3B& getBackGroundEndColor() const;
    void setBackGroundColorOpacity(uint8_t opacity);
    uint8_t getBackGroundColorOpacity() const;
    void setBackGroundColorVector(const Vec2& vector);
    const Vec2& getBackGroundColorVector() const;
    void setBackGroundImageColor(const Color3B& color);
    void setBackGroundImageOpacity(uint8_t opacity);
    const Color3B& getBackGroundImageColor() const;
    uint8_t getBackGroundImageOpacity() const;
    void removeBackGroundImage();
    const Size& getBackGroundImageTextureSize() const;

    virtual void setClippingEnabled(bool enabled);
    void setClippingType(ClippingType type);
    ClippingType getClippingType() const;
    virtual bool isClippingEnabled() const;

    std::string getDescription() const override;

    virtual void setLayoutType(Type type);
    virtual Type getLayoutType() const;

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void requestDoLayout();

    void onEnter() override;
    void onExit() override;
    // Its children, and the clipping stencil it enters and exits with itself.
    void appendHeldNodes(std::vector<const Node*>& held) const override;

    void setLoopFocus(bool loop);
    bool isLoopFocus() const;
    void setPassFocusToChild(bool pass);
    bool isPassFocusToChild() const;

    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    // The cached world-space scissor box (recomputed after entering or a size change).
    const Rect& getClippingRect();

    bool init() override;

    // Chooses the child index a focus entering this layout lands on.
    std::function<int(FocusDirection, Widget*)> onPassFocusToChild;

    // The stencil-clipped layouts being drawn right now, less one (-1 between frames).
    static int stencilLayer() { return s_layer; }

protected:
    // Called after children left: tells the scroll view whose inner container this is.
    void tellScrollViewChildrenLeft();

    void onSizeChanged() override;

    void addBackGroundImage();
    void supplyTheLayoutParameterLackToChild(Widget* child);

    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    void stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);

    void setStencilClippingSize(const Size& size);
    void onBeforeVisitStencil();
    void onAfterDrawStencil();
    void onAfterVisitStencil();
    void onBeforeVisitScissor();
    void onAfterVisitScissor();
    void updateBackGroundImageColor();
    void updateBackGroundImageOpacity();
    void updateBackGroundImageRGBA();

    LayoutManager* createLayoutManager() override;
    Size getLayoutContentSize() const override;
    const Vector<Node*>& getLayoutElements() const override;
    void doLayout() override;

    // Focus.
    Size getLayoutAccumulatedSize() const;
    int findNearestChildWidgetIndex(FocusDirection direction, Widget* baseWidget);
    int findFarthestChildWidgetIndex(FocusDirection direction, Widget* baseWidget);
    float calculateNearestDistance(Widget* baseWidget);
    float calculateFarthestDistance(Widget* baseWidget);
    void findProperSearchingFunctor(FocusDirection dir, Widget* baseWidget);
    Widget* findFirstNonLayoutWidget();
    int findFirstFocusEnabledWidgetIndex();
    Widget* findFocusEnabledChildWidgetByIndex(ssize_t index);
    Vec2 getWorldCenterPoint(Widget* node) const;
    Widget* getNextFocusedWidget(FocusDirection direction, Widget* current);
    Widget* getPreviousFocusedWidget(FocusDirection direction, Widget* current);
    Widget* getChildWidgetByIndex(ssize_t index) const;
    bool isLastWidgetInContainer(Widget* widget, FocusDirection direction) const;
    bool isWidgetAncestorSupportLoopFocus(Widget* widget, FocusDirection direction) const;
    Widget* passFocusToChild(FocusDirection direction, Widget* current);
    bool checkFocusEnabledChild() const;

    bool _clippingEnabled;
    bool _backGroundScale9Enabled;
    Node* _backGroundImage;
    std::string _backGroundImageFileName;
    Rect _backGroundImageCapInsets;
    BackGroundColorType _colorType;
    TextureResType _bgImageTexType;
    LayerColor* _colorRender;
    LayerGradient* _gradientRender;
    Color3B _color;
    Color3B _startColor;
    Color3B _endColor;
    Vec2 _alongVector;
    uint8_t _opacity;
    Size _backGroundImageTextureSize;
    Type _layoutType;
    ClippingType _clippingType;
    DrawNode* _clippingStencil;
    Rect _clippingRect;
    Layout* _clippingParent;
    bool _doLayoutDirty;
    bool _clippingRectDirty;

    GLboolean _currentStencilEnabled;
    GLuint _currentStencilWriteMask;
    GLenum _currentStencilFunc;
    GLint _currentStencilRef;
    GLuint _currentStencilValueMask;
    GLenum _currentStencilFail;
    GLenum _currentStencilPassDepthFail;
    GLenum _currentStencilPassDepthPass;
    GLboolean _currentDepthWriteMask;
    GLboolean _currentColorWriteMask[4];
    GLboolean _scissorOldState;
    Rect _clippingOldRect;

    Color3B _backGroundImageColor;
    uint8_t _backGroundImageOpacity;

    GLint _mask_layer_le;
    GroupCommand _groupCommand;
    CustomCommand _beforeVisitCmdStencil;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmdStencil;
    CustomCommand _beforeVisitCmdScissor;
    CustomCommand _afterVisitCmdScissor;

    bool _loopFocus;
    bool _passFocusToChild;
    bool _isFocusPassing;
    // Set while this layout hands the focus to a child: a child with nothing focusable hands
    // it straight back, which must not start the same hand-over again.
    bool _passingFocusNow = false;

    static int s_layer;
    static ObjectFactory::TInfo __Type;

    friend class LinearVerticalLayoutManager;
    friend class LinearHorizontalLayoutManager;
    friend class RelativeLayoutManager;
};

} // namespace lyra::ui
