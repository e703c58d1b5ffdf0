/*
 * Thin static entry points over the game's shared objects: key/value calls go to the base data
 * under sGlobal(), sprite calls to CSpriteManager and asset calls to the resource manager. Results
 * returned as text are first put into one of the file-level buffers below, so callers get a
 * borrowed pointer and free nothing. Random texts and the clock are computed here.
 */
#include "util/sBaseFun.h"

#include "game/CBaseData.h"
#include "game/CGameData.h"
#include "game/CResourceManager.h"
#include "game/CSpriteManager.h"
#include "game/Global.h"
#include "util/CallLuaFun.h"

#include "base/Log.h"

#include <cstdlib>
#include <sys/time.h>

namespace sbasefun_detail {

char g_randomText[sBaseFun::kRandomBufferSize];
// One string for each operation, so a getS result survives a later utoa or atou call.
std::string g_getSText;
std::string g_utoaText;
std::string g_atouText;

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Walks the chain afresh on each call and tests no step for null, so the global object and its
// game data must exist before a key/value call.
CBaseData* store()
{
    return sGlobal()->GetGameData()->GetBaseData();
}

} // namespace sbasefun_detail

const char* sBaseFun::GetSimpleRandomStr(unsigned short n, bool digitsOnly)
{
    char* text = sbasefun_detail::g_randomText;
    // Leaves room for the terminator: n = 64 or more gives 63 characters, n = 0 gives "".
    const size_t length = n < kRandomBufferSize ? n : kRandomBufferSize - 1;
    // The alphabet starts with the ten digits, so modulo 10 can reach only those, while 62 covers
    // digits and both letter cases.
    const int modulo = digitsOnly ? 10 : 62;
    for (size_t i = 0; i < length; ++i) {
        text[i] = sbasefun_detail::kAlphabet[std::rand() % modulo];
    }
    text[length] = '\0';
    return text;
}

// The text sits in a static buffer, so there is nothing to free.
void sBaseFun::ReleaseSimpleRandomStr() {}

void sBaseFun::ClearBaseData()
{
    sbasefun_detail::store()->clear();
}

void sBaseFun::setI(const char* key, int value)
{
    sbasefun_detail::store()->setI(key, value);
}

void sBaseFun::setD(const char* key, double value)
{
    sbasefun_detail::store()->setD(key, value);
}

void sBaseFun::setS(const char* key, const char* value)
{
    sbasefun_detail::store()->setS(key, value);
}

int sBaseFun::getI(const char* key)
{
    return sbasefun_detail::store()->getI(key, 0);
}

double sBaseFun::getD(const char* key)
{
    return sbasefun_detail::store()->getD(key, 0.0);
}

const char* sBaseFun::getS(const char* key)
{
    sbasefun_detail::g_getSText = sbasefun_detail::store()->getS(key, nullptr);
    return sbasefun_detail::g_getSText.c_str();
}

void sBaseFun::preLoadPlistFile(lyra::__Array* names)
{
    CSpriteManager::getInstance()->preLoad(names);
}

void sBaseFun::preLoadPlist(const char* name)
{
    CSpriteManager::getInstance()->Init(name);
}

lyra::SpriteFrame* sBaseFun::getSpriteFrame(const char* name)
{
    return CSpriteManager::getInstance()->GetSprite(name);
}

const char* sBaseFun::utoa(const char* text)
{
    sbasefun_detail::g_utoaText = u2a(text);
    return sbasefun_detail::g_utoaText.c_str();
}

const char* sBaseFun::atou(const char* text)
{
    sbasefun_detail::g_atouText = a2u(text);
    return sbasefun_detail::g_atouText.c_str();
}

unsigned int sBaseFun::getTime()
{
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) {
        return 0;
    }
    // Widened before multiplying, so a 32-bit time_t cannot overflow: 5 s and 250,999 us give
    // 5,250 ms.
    const unsigned long long millis =
        static_cast<unsigned long long>(tv.tv_sec) * 1000ULL + static_cast<unsigned long long>(tv.tv_usec) / 1000ULL;
    return static_cast<unsigned int>(millis);
}

void sBaseFun::addToResourceManager(const char* name, int type, int keep)
{
    // Without a resource manager the request is dropped silently, as in the three methods below.
    if (CResourceManager* manager = sGlobal()->GetResourceManager()) {
        manager->addAsset(name, type, keep);
    }
}

void sBaseFun::removeFromeResouceManager(const char* name)
{
    if (CResourceManager* manager = sGlobal()->GetResourceManager()) {
        manager->removeAsset(name);
    }
}

void sBaseFun::addPreloadAsset(const char* name, int type, int keep, int pixelFormat)
{
    if (CResourceManager* manager = sGlobal()->GetResourceManager()) {
        manager->addAssetToPreload(name, type, keep, pixelFormat);
    }
}

void sBaseFun::purgeCommonAssets(int keep, int count)
{
    if (CResourceManager* manager = sGlobal()->GetResourceManager()) {
        manager->purgeCommonAssets(keep, count);
    }
}

void sBaseFun::LYLuaLog(std::string text)
{
    // The game's own line: printed in its place every time, unlike the engine's repeated ones.
    lyra::logScriptLine(text.c_str());
}
