/*
 * Fills the class bridge with the methods that callers reach by class and method name. The account
 * screens and alerts register their own; the rest are small lambdas here that call a static
 * function and wrap its answer in a Result. That pairs a type letter with a value, in the manner
 * of Objective-C type codes: 'i' for an int, 'f' for a float, '@' for an object such as a
 * dictionary.
 */
#include "game/Interface/BridgeClasses.h"

#include "game/Interface/AccountDialogs.h"
#include "game/Interface/AccountDialogsEx.h"
#include "game/Interface/C91Interface.h"
#include "services/DeviceStandIns.h"
#include "services/Util.h"

#include "base/Log.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"

// Has to run before the first call by name, since a method can be found only once it is
// registered.
void bridge_classes::RegisterAll()
{
    using Bridge = lyra::LuaObjcBridge;
    account_dialogs::RegisterClassMethods();
    account_alerts::RegisterClassMethods();
    Bridge::registerClassMethod("UserSelViewController", "GetSavedCount", Bridge::ArgumentKind::None,
                                [](const Bridge::Arguments&) {
                                    // The count comes from the alert dialogs' controller, not from
                                    // the Ex controller's method of the same name.
                                    return Bridge::Result{'i', lyra::Value(UserSelViewController::GetSavedCount())};
                                });
    // The 91 glue's update offer (its message dialog's confirmation).
    Bridge::registerClassMethod("C91Interface", "Share91Update", Bridge::ArgumentKind::TwoTexts,
                                [](const Bridge::Arguments&) {
                                    // Both texts are ignored; the method only has to accept them.
                                    C91Interface::Share91Update();
                                    return Bridge::Result{};
                                });
    Bridge::registerClassMethod("Util", "GetDevVersion", Bridge::ArgumentKind::None, [](const Bridge::Arguments&) {
        return Bridge::Result{'f', lyra::Value(Util::GetDevVersion())};
    });
    Bridge::registerClassMethod("Util", "GetDeviceInfo", Bridge::ArgumentKind::None, [](const Bridge::Arguments&) {
        lyra::ValueMap info;
        info["system_version"] = lyra::Value(device_services::SystemVersion());
        info["network"] = lyra::Value(device_services::ConfigValue("network", "wifi"));
        return Bridge::Result{'@', lyra::Value(info)};
    });
    Bridge::registerClassMethod("DeviceLog", "log:", Bridge::ArgumentKind::Dictionary,
                                [](const Bridge::Arguments& arguments) {
                                    // Logs the entries as text and hands the same dictionary back,
                                    // so the caller can see what arrived.
                                    for (const auto& entry : arguments.dictionary) {
                                        lyra::log("[device] log %s = %s", entry.first.c_str(),
                                                  entry.second.asString().c_str());
                                    }
                                    return Bridge::Result{'@', lyra::Value(arguments.dictionary)};
                                });
}
