// The scripts' small native services: random texts, the typed key/value store, sprite-frame
// preloading, UTF-8/GB2312 conversion, a millisecond clock, the resource manager and
// logging. All static, main thread only.
//
// Returned texts live in static storage of this class and stay valid until the next call
// of the same operation.
#pragma once

#include <string>

namespace lyra {
class SpriteFrame;
class __Array;
} // namespace lyra

class sBaseFun
{
public:
    // The random text's buffer: at most 63 characters and the terminator. A longer request
    // is served with 63 characters.
    static constexpr size_t kRandomBufferSize = 64;

    static const char* GetSimpleRandomStr(unsigned short n, bool digitsOnly);
    static void ReleaseSimpleRandomStr();

    static void ClearBaseData();
    static void setI(const char* key, int value);
    static void setD(const char* key, double value);
    static void setS(const char* key, const char* value);
    // 0, 0 and "" for a missing key.
    static int getI(const char* key);
    static double getD(const char* key);
    static const char* getS(const char* key);

    static void preLoadPlistFile(lyra::__Array* names);
    static void preLoadPlist(const char* name);
    // Null for a frame that neither the cache nor a recorded sheet has.
    static lyra::SpriteFrame* getSpriteFrame(const char* name);

    // UTF-8 to GB2312 and back; "" when the text does not convert.
    static const char* utoa(const char* text);
    static const char* atou(const char* text);

    // Wall-clock milliseconds, wrapping at 2^32; 0 when the clock cannot be read.
    static unsigned int getTime();

    static void addToResourceManager(const char* name, int type, int keep);
    static void removeFromeResouceManager(const char* name);
    static void addPreloadAsset(const char* name, int type, int keep, int pixelFormat);
    static void purgeCommonAssets(int keep, int count);

    static void LYLuaLog(std::string text);
};
