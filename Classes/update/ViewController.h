// The update flow's four alert dialogs: the full-package dialog and the three after which the
// check is tried again. Each Create… keeps its controller in a slot of its own (replacing the
// one kept before) and shows a one-button alert on the device's stand-in; the press is
// handled by the title.
#pragma once

#include <memory>
#include <string>

class ViewController
{
public:
    static constexpr const char* kFullPackageTitle = "完整客户端更新";
    static constexpr const char* kNoNetTitle = "没有网络";
    static constexpr const char* kConnectFailedTitle = "更新失败";
    static constexpr const char* kDownloadFailedTitle = "下载更新包失败";

    static void CreateDlg(const std::string& message);
    static void CreateNoNetDlg();
    static void CreateConnectFailedDlg();
    static void CreateDownloadFailedDlg();

    void willPresentAlertView(const std::string& title);
    void clickedButtonAtIndex(const std::string& title, int index);

private:
    static void Show(std::shared_ptr<ViewController>& slot, const std::string& title, const std::string& message,
                     const std::string& button);
};
