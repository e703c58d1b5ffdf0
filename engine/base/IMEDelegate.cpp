/*
 * Ties a delegate's registration to its lifetime and forwards its keyboard requests to the shared
 * dispatcher.
 */
#include "base/IMEDelegate.h"

#include "base/IMEDispatcher.h"
#include "base/Types.h"

namespace lyra {

IMEDelegate::IMEDelegate()
{
    IMEDispatcher::sharedDispatcher()->addDelegate(this);
}

IMEDelegate::~IMEDelegate()
{
    // The derived part is already destroyed here, so virtual calls would reach only the base
    // versions.
    IMEDispatcher::sharedDispatcher()->removeDelegate(this);
}

bool IMEDelegate::attachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this);
}

bool IMEDelegate::detachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this);
}

const std::string& IMEDelegate::getContentText()
{
    return STD_STRING_EMPTY;
}

} // namespace lyra
