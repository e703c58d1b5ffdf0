/*
 * Copies a request's body into its own storage and holds one reference to the callback target
 * until that is replaced or the request dies.
 */
#include "network/HttpRequest.h"

namespace lyra::network {

HttpRequest::~HttpRequest()
{
    if (_pTarget) {
        // Taken out first: the target's destructor may come back to this request.
        Ref* target = _pTarget;
        _pTarget = nullptr;
        target->release();
    }
}

void HttpRequest::setRequestData(const char* buffer, size_t len)
{
    if (!buffer || len == 0) {
        _requestData.clear();
        return;
    }
    _requestData.assign(buffer, buffer + len);
}

char* HttpRequest::getRequestData()
{
    return _requestData.empty() ? nullptr : _requestData.data();
}

void HttpRequest::setResponseCallback(Ref* target, SEL_HttpResponse selector)
{
    // Retained before the old one is released: setting the same target again must not destroy it
    // in between.
    if (target) {
        target->retain();
    }
    Ref* old = _pTarget;
    _pTarget = target;
    _pSelector = selector;
    if (old) {
        old->release();
    }
}

} // namespace lyra::network
