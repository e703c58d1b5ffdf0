// The game's sharing: a message (with a picture when given) to Sina Weibo or WeChat through
// the sharing kit (our stand-in, ShareKit.h), the Sina Weibo binding, and captures of the
// screen or a node into an image file to share. Results reach the scripts through global Lua
// functions named by the scripts or fixed (SetBindSinaWeibo). One shared instance, made on
// first use and never destroyed; it sets the kit up itself before the first use that needs
// it. Main thread only.
#pragma once

#include <memory>
#include <string>

class DeviceView;

namespace lyra {
class Image;
class Node;
} // namespace lyra

class CShareInterface
{
public:
    static CShareInterface* GetSharedInterface();

    // Registers with the kit and connects its platforms (keys from G_GetConfig).
    void Init();
    void initializePlat();
    // target 1 Sina Weibo, 2 WeChat chat, anything else WeChat moments. The texts may be
    // null; a null image path shares text only, a null callback name calls nothing.
    void ShareContentToPlatform(int target, const char* message, const char* imagePath, const char* successFunction,
                                const char* failureFunction);
    // Through the kit's choice sheet (Sina Weibo, WeChat chat, WeChat moments).
    void ShareContent(const char* message, const char* imagePath, const char* successFunction,
                      const char* failureFunction);
    // Tells the scripts (SetBindSinaWeibo) whether a Sina Weibo account is bound.
    void SetSinaWeiBoUser();
    void AuthSinaWeiboUser();
    void CancelAuthSinaWeiBo();
    // The kit's user-information update: records the user in the authorisation list.
    void userInfoUpdateHandler(int shareType, const std::string& nickname);

    // "<documents>/<name>"; the file is written when the engine next draws (a missing scene
    // captures the clear layer alone). The path is returned in any case.
    static std::string CutScreenToFile(const std::string& fileName);
    static std::string CutImageToFileByNode(const std::string& fileName, lyra::Node* node, int width, int height);
    // PNG when the path's extension is exactly "png", else JPEG. False for a missing image or
    // path, an empty path, or an image that does not encode.
    static bool writeImage(lyra::Image* image, const std::string& path);
    // The view the kit's views are shown from (the GL view).
    static DeviceView* GetRootViewController();
    static bool IsIpone();
    static bool IsIpad();

    // "authListCache.plist" in the temporary directory ("<writable>/tmp/").
    static std::string AuthListPath();
    // The platform name written to an entry's "title".
    static std::string PlatformTitle(int shareType);

    // Tablets only: the 1 × 1 view that anchors the share pop-over.
    std::shared_ptr<DeviceView> parentView;

    static std::string shareAppKey;
    static std::string sinaAppKey;
    static std::string sinaAppSecret;
    static std::string weChatAppId;

    // Set up for the first share (tests make a new start).
    bool initialised = false;

private:
    void ensureInit();
};
