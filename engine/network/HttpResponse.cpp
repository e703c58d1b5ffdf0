/*
 * Holds one reference to the request, retained or adopted at construction, until destruction.
 */
#include "network/HttpResponse.h"

namespace lyra::network {

HttpResponse::HttpResponse(HttpRequest* request) : _pHttpRequest(request)
{
    if (_pHttpRequest) {
        _pHttpRequest->retain();
    }
}

HttpResponse::HttpResponse(HttpRequest* request, AdoptRequest) : _pHttpRequest(request) {}

HttpResponse::~HttpResponse()
{
    if (_pHttpRequest) {
        HttpRequest* request = _pHttpRequest;
        // Cleared first, so a destructor run by the release finds null here.
        _pHttpRequest = nullptr;
        request->release();
    }
}

} // namespace lyra::network
