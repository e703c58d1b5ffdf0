// Double dispatch over the legacy containers and value boxes.
//
// Each legacy object's acceptVisitor hands itself to the overload for its own type. Every
// overload falls back to visitObject unless a visitor overrides it, so a visitor writes only
// the cases it cares about. A visitor never owns what it is handed.
#pragma once

namespace lyra {

class Ref;
class __Bool;
class __Integer;
class __Float;
class __Double;
class __String;
class __Array;
class __Dictionary;

class DataVisitor
{
public:
    virtual ~DataVisitor() = default;

    // Receives every object whose type the visitor does not handle itself.
    virtual void visitObject(const Ref* p) = 0;

    virtual void visit(const __Bool* p);
    virtual void visit(const __Integer* p);
    virtual void visit(const __Float* p);
    virtual void visit(const __Double* p);
    virtual void visit(const __String* p);
    virtual void visit(const __Array* p);
    virtual void visit(const __Dictionary* p);
};

} // namespace lyra
