/*
 * Supplies the default for each typed visit, which passes the object on to visitObject as a Ref.
 * The includes are needed because that pointer conversion requires the complete types.
 */
#include "base/DataVisitor.h"

#include "base/LyArray.h"
#include "base/LyBool.h"
#include "base/LyDictionary.h"
#include "base/LyDouble.h"
#include "base/LyFloat.h"
#include "base/LyInteger.h"
#include "base/LyString.h"

namespace lyra {

void DataVisitor::visit(const __Bool* p)
{
    visitObject(p);
}

void DataVisitor::visit(const __Integer* p)
{
    visitObject(p);
}

void DataVisitor::visit(const __Float* p)
{
    visitObject(p);
}

void DataVisitor::visit(const __Double* p)
{
    visitObject(p);
}

void DataVisitor::visit(const __String* p)
{
    visitObject(p);
}

void DataVisitor::visit(const __Array* p)
{
    visitObject(p);
}

// The dictionary is passed on whole; its entries are not walked here.
void DataVisitor::visit(const __Dictionary* p)
{
    visitObject(p);
}

} // namespace lyra
