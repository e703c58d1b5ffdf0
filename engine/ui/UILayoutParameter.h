// What a widget tells the layout that holds it about its own placement: a margin, plus a
// gravity in a vertical or horizontal box or a placement against the parent or a named
// sibling in a relative box. Widgets keep one parameter per kind (they retain them); the
// layout managers read the one of the current kind through LayoutParameterProtocol.
#pragma once

#include <string>

#include "base/Ref.h"

namespace lyra::ui {

class Margin
{
public:
    float left;
    float top;
    float right;
    float bottom;

    Margin();
    Margin(float l, float t, float r, float b);
    Margin(const Margin& other);
    Margin& operator=(const Margin& other);
    void setMargin(float l, float t, float r, float b);
    bool equals(const Margin& target) const;

    static const Margin ZERO;
};

class LayoutParameter : public Ref
{
public:
    enum class Type
    {
        NONE = 0,
        LINEAR,
        RELATIVE
    };

    // Autoreleased; null only when it cannot be made.
    static LayoutParameter* create();

    LayoutParameter();
    ~LayoutParameter() override;

    void setMargin(const Margin& margin);
    const Margin& getMargin() const;
    Type getLayoutType() const;

    // A new parameter of the same class carrying this one's properties.
    LayoutParameter* clone();
    virtual LayoutParameter* createCloneInstance();
    virtual void copyProperties(LayoutParameter* model);

protected:
    Margin _margin;
    Type _layoutParameterType;
};

class LinearLayoutParameter : public LayoutParameter
{
public:
    enum class LinearGravity
    {
        NONE = 0,
        LEFT,
        TOP,
        RIGHT,
        BOTTOM,
        CENTER_VERTICAL,
        CENTER_HORIZONTAL
    };

    static LinearLayoutParameter* create();

    LinearLayoutParameter();
    ~LinearLayoutParameter() override;

    void setGravity(LinearGravity gravity);
    LinearGravity getGravity() const;

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

protected:
    LinearGravity _linearGravity;
};

class RelativeLayoutParameter : public LayoutParameter
{
public:
    enum class RelativeAlign
    {
        NONE = 0,
        PARENT_TOP_LEFT,
        PARENT_TOP_CENTER_HORIZONTAL,
        PARENT_TOP_RIGHT,
        PARENT_LEFT_CENTER_VERTICAL,
        CENTER_IN_PARENT,
        PARENT_RIGHT_CENTER_VERTICAL,
        PARENT_LEFT_BOTTOM,
        PARENT_BOTTOM_CENTER_HORIZONTAL,
        PARENT_RIGHT_BOTTOM,
        LOCATION_ABOVE_LEFTALIGN,
        LOCATION_ABOVE_CENTER,
        LOCATION_ABOVE_RIGHTALIGN,
        LOCATION_LEFT_OF_TOPALIGN,
        LOCATION_LEFT_OF_CENTER,
        LOCATION_LEFT_OF_BOTTOMALIGN,
        LOCATION_RIGHT_OF_TOPALIGN,
        LOCATION_RIGHT_OF_CENTER,
        LOCATION_RIGHT_OF_BOTTOMALIGN,
        LOCATION_BELOW_LEFTALIGN,
        LOCATION_BELOW_CENTER,
        LOCATION_BELOW_RIGHTALIGN
    };

    static RelativeLayoutParameter* create();

    RelativeLayoutParameter();
    ~RelativeLayoutParameter() override;

    void setAlign(RelativeAlign align);
    RelativeAlign getAlign() const;
    // The sibling (by its relative name) this widget is placed against.
    void setRelativeToWidgetName(const std::string& name);
    const std::string& getRelativeToWidgetName() const;
    // The name under which siblings refer to this widget.
    void setRelativeName(const std::string& name);
    const std::string& getRelativeName() const;

    LayoutParameter* createCloneInstance() override;
    void copyProperties(LayoutParameter* model) override;

protected:
    RelativeAlign _relativeAlign;
    std::string _relativeWidgetName;
    std::string _relativeLayoutName;
    bool _put;

    friend class RelativeLayoutManager;
};

// Implemented by every widget: the layout managers only ever ask for its parameter.
class LayoutParameterProtocol
{
public:
    virtual ~LayoutParameterProtocol() = default;
    virtual LayoutParameter* getLayoutParameter() const = 0;
};

} // namespace lyra::ui
