#include "base/ScriptPlace.h"

#include <thread>
#include <utility>

namespace lyra {

namespace {

struct PlaceReader
{
    const void* owner = nullptr;
    ScriptPlaceReader reader;
    // The scripts run on one thread: a reader asked from another would read a Lua state that
    // thread is changing.
    std::thread::id thread;
};

PlaceReader& placeReader()
{
    static PlaceReader installed;
    return installed;
}

} // namespace

void setScriptPlaceReader(const void* owner, ScriptPlaceReader reader)
{
    PlaceReader& installed = placeReader();
    installed.owner = owner;
    installed.reader = std::move(reader);
    installed.thread = std::this_thread::get_id();
}

void forgetScriptPlaceReader(const void* owner)
{
    PlaceReader& installed = placeReader();
    if (installed.owner == owner) {
        installed = PlaceReader();
    }
}

std::string scriptCallPlace()
{
    const PlaceReader& installed = placeReader();
    if (!installed.reader || installed.thread != std::this_thread::get_id()) {
        return std::string();
    }
    return installed.reader();
}

} // namespace lyra
