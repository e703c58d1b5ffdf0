// The native classes the scripts reach by name through LuaObjcBridge.callStaticMethod,
// registered with the bridge at start-up:
//   UserSelViewControllerEx CreateUserSelDlg, TermsOfServiceController CreateTermsOfServiceDlg,
//   UserSelViewController CreateUserSelDlg and GetSavedCount (int), Util GetDevVersion
//   (float), Util GetDeviceInfo (a dictionary: "system_version", "network"), DeviceLog log:
//   (logs its argument dictionary and answers it), and for the message dialog the two-text
//   CreateLoginDlg:: and CreateRegistDlg:: of the login and registration controllers.
#pragma once

namespace bridge_classes {
void RegisterAll();
}
