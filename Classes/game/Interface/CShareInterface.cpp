/*
 * Passes share and Sina Weibo account requests to the sharing kit and turns the kit's answers into
 * log lines and calls to global Lua functions. The share and binding methods go through ensureInit
 * first, so the kit is registered and its platforms are connected before use. A share builds one
 * content value from the caller's C strings and copies the callback names into the closure that
 * receives the result later. User information arrives separately, through the observer installed
 * by Init, and is merged into a plist on disk. The captures and writeImage need no kit set-up.
 */
#include "game/Interface/CShareInterface.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "base/Value.h"
#include "game/Interface/DeviceViewTree.h"
#include "game/Interface/ShareKit.h"
#include "network/ScriptText.h"
#include "platform/FileReplace.h"
#include "platform/FileUtils.h"
#include "platform/KeptFileChanges.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/PlistObject.h"
#include "platform/Image.h"
#include "platform/linux/MainScreen.h"
#include "update/CUpdateManager.h"
#include "util/CallLuaFun.h"
#include "util/SpriteBaseFun.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// These start empty and are replaced only by a non-empty script setting, so an empty answer during
// a repeated set-up leaves the earlier key in place.
std::string CShareInterface::shareAppKey;
std::string CShareInterface::sinaAppKey;
std::string CShareInterface::sinaAppSecret;
std::string CShareInterface::weChatAppId;

namespace share_interface_detail {

// The sharing kit's web address: the share link and the Sina Weibo redirect.
const char* const kKitAddress = "http://share.lyra.local/";

// Quotes pass through because the result is placed between tags, not inside attributes. The text
// must come in raw: an ampersand that already begins an entity would be escaped a second time.
// Working byte by byte leaves UTF-8 intact, as none of the three characters occurs inside a
// multi-byte sequence.
std::string escapeXml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// One user record of the list on disk. The type acts as the key: userInfoUpdateHandler looks an
// entry up by it and leaves the title of an existing entry alone.
struct AuthEntry
{
    std::string title;
    int type = 0;
    std::string username;
};

// The list as a plist's text holds it; text that is no such list (a damaged file) holds none.
std::vector<AuthEntry> parseAuthList(const std::string& bytes)
{
    std::vector<AuthEntry> entries;
    lyra::PlistObject root;
    // The empty test comes first, so the parser is not given a zero-length buffer. A plist that
    // parses but whose root is, say, a dictionary is turned away as well.
    if (bytes.empty() || !lyra::PlistObject::parseXML(bytes.data(), bytes.size(), root) ||
        root.getKind() != lyra::PlistObject::Kind::ARRAY) {
        return entries;
    }
    lyra::ValueVector list;
    for (size_t i = 0; i < root.getCount(); ++i) {
        lyra::addItemToArray(root.itemAt(i), list);
    }
    for (const lyra::Value& value : list) {
        // Anything but a dictionary is no entry of ours.
        if (value.getType() != lyra::Value::Type::MAP) {
            continue;
        }
        const lyra::ValueMap& map = value.asValueMap();
        AuthEntry entry;
        // A missing key becomes an empty string or 0 instead of dropping the entry. Further keys
        // in the dictionary are not carried over, so they vanish at the next rewrite, which writes
        // just these three.
        const auto title = map.find("title");
        const auto type = map.find("type");
        const auto username = map.find("username");
        entry.title = title == map.end() ? std::string() : title->second.asString();
        entry.type = type == map.end() ? 0 : type->second.asInt();
        entry.username = username == map.end() ? std::string() : username->second.asString();
        entries.push_back(entry);
    }
    return entries;
}

// Counterpart of parseAuthList. The two texts are escaped because a nickname such as A&B would
// otherwise make the plist ill-formed, and the next read would then count the whole list as none.
// An empty vector still gives a well-formed, empty array.
std::string authListText(const std::vector<AuthEntry>& entries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<array>\n";
    for (const AuthEntry& entry : entries) {
        xml += "\t<dict>\n\t\t<key>title</key>\n\t\t<string>" + escapeXml(entry.title) +
               "</string>\n\t\t<key>type</key>\n\t\t<integer>" + std::to_string(entry.type) +
               "</integer>\n\t\t<key>username</key>\n\t\t<string>" + escapeXml(entry.username) +
               "</string>\n\t</dict>\n";
    }
    xml += "</array>\n</plist>\n";
    return xml;
}

// Building a std::string from a null pointer is undefined behaviour, hence the test.
std::string textOrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}

share_kit::Content makeContent(const char* message, const char* imagePath)
{
    share_kit::Content content;
    content.message = textOrEmpty(message);
    content.defaultText = "团子岛太好玩了";
    content.imagePath = textOrEmpty(imagePath);
    content.title = "分享";
    content.url = kKitAddress;
    content.description = "分享";
    // The kind follows the pointer, not the text: null gives "text", while an empty but non-null
    // path still gives "picture".
    content.mediaKind = imagePath ? "picture" : "text";
    return content;
}

// The documents directory joined with the name, any file there removed first.
std::string capturePath(const std::string& fileName)
{
    const std::string path = CUpdateManager::GetDocDir() + "/" + fileName;
    // The picture is written later, when the engine draws, so an old file left here could be taken
    // for the new capture. If there is no such file the removal fails, and that result is ignored.
    std::remove(path.c_str());
    return path;
}

} // namespace share_interface_detail

// The object is held by a plain static pointer, so no destructor runs at exit and a late kit
// callback that looks it up still finds it.
CShareInterface* CShareInterface::GetSharedInterface()
{
    static CShareInterface* shared = new CShareInterface();
    return shared;
}

// The guard sits here and not in Init, so a direct call of Init repeats the whole set-up, observer
// registration included.
void CShareInterface::ensureInit()
{
    if (!initialised) {
        Init();
    }
}

void CShareInterface::Init()
{
    // Set before the script and kit calls below, so that a share method called from inside one of
    // them does not start a second set-up.
    initialised = true;
    const std::string key = script_text::callOrEmpty("G_GetConfig", "shareappkey");
    if (!key.empty()) {
        shareAppKey = key;
    }
    share_kit::registerApp(shareAppKey);
    share_kit::convertUrlEnabled(false);
    initializePlat();
    // The observer captures nothing and looks the shared instance up when an update arrives, so it
    // does not depend on the object that ran Init.
    share_kit::addUserInfoUpdateObserver([](int shareType, const std::string& nickname) {
        CShareInterface::GetSharedInterface()->userInfoUpdateHandler(shareType, nickname);
    });
    if (IsIpad()) {
        const lyra::Size screen = device_view_tree::viewBounds();
        // Places the anchor at the middle of the view: for bounds of 1024 × 768 its origin is 512,
        // 384. The member shares ownership, which keeps the view alive for later shares.
        parentView = std::make_shared<DeviceView>("view", lyra::Rect(screen.width / 2, screen.height / 2, 1, 1));
        GetRootViewController()->addSubview(parentView);
        share_kit::setInterfaceOrientationMask(2);
    }
}

// Each setting is replaced on its own, so a script that gives only wxappid changes WeChat and
// keeps the Sina pair. Both platforms are connected in any case, with whatever the static keys
// then hold.
void CShareInterface::initializePlat()
{
    const std::string key = script_text::callOrEmpty("G_GetConfig", "sinakey");
    const std::string secret = script_text::callOrEmpty("G_GetConfig", "sinasecret");
    const std::string appId = script_text::callOrEmpty("G_GetConfig", "wxappid");
    if (!key.empty()) {
        sinaAppKey = key;
    }
    if (!secret.empty()) {
        sinaAppSecret = secret;
    }
    if (!appId.empty()) {
        weChatAppId = appId;
    }
    share_kit::connectSinaWeibo(sinaAppKey, sinaAppSecret, share_interface_detail::kKitAddress);
    share_kit::connectWeChat(weChatAppId);
}

void CShareInterface::ShareContentToPlatform(int target, const char* message, const char* imagePath,
                                             const char* successFunction, const char* failureFunction)
{
    ensureInit();
    const share_kit::Content content = share_interface_detail::makeContent(message, imagePath);
    const int code = target == 1 ? share_kit::ShareTypeSinaWeibo
                                 : target == 2 ? share_kit::ShareTypeWeixiSession : share_kit::ShareTypeWeixiTimeline;
    // Kept as texts: the scripts' strings are gone by the time the kit answers.
    const bool hasSuccess = successFunction != nullptr;
    // The flags keep null apart from empty, which textOrEmpty makes equal: a null name calls
    // nothing, whereas an empty one is still passed to CallLuaFun.
    const bool hasFailure = failureFunction != nullptr;
    const std::string success = share_interface_detail::textOrEmpty(successFunction);
    const std::string failure = share_interface_detail::textOrEmpty(failureFunction);
    // The closure copies what it uses, because it may run after this method has returned. A result
    // that is neither failure nor success is dropped without a log line or a script call.
    share_kit::showShareView(code, content, [=](int, const share_kit::ShareResult& result) {
        if (result.state == share_kit::SSResponseStateFail) {
            lyra::log("分享失败，错误码:%d， 错误描述:%s", result.errorCode, result.errorDescription.c_str());
            if (hasFailure) {
                const std::string text = "分享失败:" + result.errorDescription;
                // The script receives one argument, the fixed prefix followed by the kit's
                // description. The failure function given to ShareContent is called without
                // arguments.
                CallLuaFun(failure, LUA_RETURN_NONE, text.c_str());
            }
        } else if (result.state == share_kit::SSResponseStateSuccess) {
            lyra::log("%s", "分享成功");
            if (hasSuccess) {
                CallLuaFun(success, LUA_RETURN_NONE);
            }
        }
    });
}

void CShareInterface::ShareContent(const char* message, const char* imagePath, const char* successFunction,
                                   const char* failureFunction)
{
    ensureInit();
    const share_kit::Content content = share_interface_detail::makeContent(message, imagePath);
    const bool hasSuccess = successFunction != nullptr;
    const bool hasFailure = failureFunction != nullptr;
    const std::string success = share_interface_detail::textOrEmpty(successFunction);
    const std::string failure = share_interface_detail::textOrEmpty(failureFunction);
    share_kit::showShareActionSheet(
        {share_kit::ShareTypeSinaWeibo, share_kit::ShareTypeWeixiSession, share_kit::ShareTypeWeixiTimeline}, content,
        [=](int, const share_kit::ShareResult& result) {
            if (result.state == share_kit::SSResponseStateFail) {
                lyra::log("分享失败，错误码:%d， 错误描述:%s", result.errorCode, result.errorDescription.c_str());
                if (hasFailure) {
                    CallLuaFun(failure, LUA_RETURN_NONE);
                }
            } else if (result.state == share_kit::SSResponseStateSuccess) {
                lyra::log("%s", "分享成功");
                if (hasSuccess) {
                    CallLuaFun(success, LUA_RETURN_NONE);
                }
            }
        });
}

// Answers through SetBindSinaWeibo with a flag and a nickname. Without authorisation the answer is
// false and comes before this method returns. Otherwise it waits for the kit's reply, and is false
// as well when the user information cannot be had, even though the authorisation stands.
void CShareInterface::SetSinaWeiBoUser()
{
    ensureInit();
    if (!share_kit::hasAuthorized(share_kit::ShareTypeSinaWeibo)) {
        CallLuaFun("SetBindSinaWeibo", LUA_RETURN_NONE, false, "");
        return;
    }
    share_kit::getUserInfo(share_kit::ShareTypeSinaWeibo, [](bool ok, const std::string& nickname) {
        if (ok) {
            lyra::log("成功, %s", nickname.c_str());
            CallLuaFun("SetBindSinaWeibo", LUA_RETURN_NONE, true, nickname.c_str());
        } else {
            lyra::log("%s", "失败");
            CallLuaFun("SetBindSinaWeibo", LUA_RETURN_NONE, false, "");
        }
    });
}

// Success is not reported from here: SetSinaWeiBoUser fetches the nickname and then tells the
// scripts. A failed authorisation is only logged, so the scripts get no call for it.
void CShareInterface::AuthSinaWeiboUser()
{
    ensureInit();
    share_kit::authorize(share_kit::ShareTypeSinaWeibo, [](bool authorised) {
        if (authorised) {
            CShareInterface::GetSharedInterface()->SetSinaWeiBoUser();
        } else {
            lyra::log("%s", "失败");
        }
    });
}

// The scripts are told "unbound" straight after the request, without waiting for a result. The
// user's entry in the authorisation list stays as it is.
void CShareInterface::CancelAuthSinaWeiBo()
{
    ensureInit();
    share_kit::cancelAuth(share_kit::ShareTypeSinaWeibo);
    CallLuaFun("SetBindSinaWeibo", LUA_RETURN_NONE, false, "");
}

// Updates the entry of this type or appends one. With types 1 and 6 in the list, an update for 6
// changes that entry's username, and an update for 10 appends a third entry titled Facebook.
void CShareInterface::userInfoUpdateHandler(int shareType, const std::string& nickname)
{
    namespace sid = share_interface_detail;
    const std::string path = AuthListPath();
    // Read afresh under the list's lock and changed there, so that another process's entries
    // written meanwhile stay; a change made while another process holds the lock is kept and
    // written later, in order (a damaged or unreadable list counts as none and is replaced).
    const std::string title = PlatformTitle(shareType);
    // Everything is captured by value, since a kept change runs after this method has returned,
    // when the nickname reference may no longer be valid.
    const auto edit = [shareType, nickname, title](std::string& bytes, bool& exists) {
        std::vector<sid::AuthEntry> entries = exists ? sid::parseAuthList(bytes) : std::vector<sid::AuthEntry>();
        bool found = false;
        for (sid::AuthEntry& entry : entries) {
            if (entry.type == shareType) {
                entry.username = nickname;
                found = true;
                // Only the first entry of the type is changed; a later duplicate in the file is
                // written back untouched.
                break;
            }
        }
        if (!found) {
            entries.push_back({title, shareType, nickname});
        }
        bytes = sid::authListText(entries);
        exists = true;
    };
    std::string reason;
    bool kept = false;
    // A change kept for later is no failure, so the log line needs both conditions: not written
    // now and not kept.
    if (!lyra::changeFile(path, edit, lyra::EditReads::CONTENTS_OR_NONE, lyra::FileLock::kKeepMode, &reason, &kept) &&
        !kept) {
        lyra::log("authListCache.plist could not be written: %s: %s", path.c_str(), reason.c_str());
    }
    // Done whether or not the write succeeded, so that later lookups do not rest on entries cached
    // before the change.
    lyra::FileUtils::getInstance()->purgeCachedEntries();
}

// Also creates the tmp directory, so a caller can write to the path at once. If it exists already,
// mkdir fails and the result is ignored.
std::string CShareInterface::AuthListPath()
{
    std::string dir = lyra::FileUtils::getInstance()->getWritablePath();
    // The separator is added only when needed: "/data/game" and "/data/game/" both lead to
    // "/data/game/tmp/authListCache.plist". An empty writable path gives the relative
    // "tmp/authListCache.plist".
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    dir += "tmp";
    ::mkdir(dir.c_str(), 0755);
    return dir + "/authListCache.plist";
}

// The title is stored when an entry is first created and is not refreshed afterwards, so a text
// changed here shows up in new entries only.
std::string CShareInterface::PlatformTitle(int shareType)
{
    switch (shareType) {
    case 1: return "新浪微博";
    case 2: return "腾讯微博";
    case 3: return "搜狐微博";
    case 4: return "网易微博";
    case 5: return "豆瓣";
    case 6: return "QQ空间";
    case 7: return "人人网";
    case 8: return "开心网";
    case 10: return "Facebook";
    case 11: return "Twitter";
    case 25: return "Instapaper";
    case 27: return "有道云笔记";
    default: return "未知";
    }
}

// The old file is removed before the capture is requested; the other way round, the removal could
// delete the new picture. The capture call takes the bare name while the caller gets the full
// path, so both must mean the same directory.
std::string CShareInterface::CutScreenToFile(const std::string& fileName)
{
    const std::string path = share_interface_detail::capturePath(fileName);
    CSpriteBaseFun::CutScreenToFile(fileName.c_str());
    return path;
}

std::string CShareInterface::CutImageToFileByNode(const std::string& fileName, lyra::Node* node, int width,
                                                  int height)
{
    const std::string path = share_interface_detail::capturePath(fileName);
    CSpriteBaseFun::CutImageToFileByNode(fileName.c_str(), node, width, height);
    return path;
}

bool CShareInterface::writeImage(lyra::Image* image, const std::string& path)
{
    if (!image || path.empty()) {
        return false;
    }
    // The ending counts only when the last dot follows the last slash. "a.png/shot" has no ending
    // and "shot.png.jpg" ends in "jpg", so both become JPEG. The comparison is case-sensitive,
    // which makes "shot.PNG" a JPEG too.
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    const bool png = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                     path.compare(dot + 1, std::string::npos, "png") == 0;
    // The format is the ending's, whatever else the name holds (".png" inside a JPEG's name).
    return image->saveToFile(path, png ? lyra::Image::Format::PNG : lyra::Image::Format::JPG, !png);
}

// The pointer is borrowed from the view tree; callers must not delete it.
DeviceView* CShareInterface::GetRootViewController()
{
    return &device_view_tree::glView();
}

bool CShareInterface::IsIpone()
{
    return lyra::MainScreen::getIdiom() == lyra::InterfaceIdiom::Phone;
}

// Not the opposite of IsIpone: an idiom that is neither phone nor pad would make both false, and
// Init then creates no anchor view.
bool CShareInterface::IsIpad()
{
    return lyra::MainScreen::getIdiom() == lyra::InterfaceIdiom::Pad;
}
