#include "game/Interface/InputDlg.h"

#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"

#include <cstdio>

namespace input_dlg_detail {

// Characters in UTF-16 units and bytes, with each malformed byte taken as U+FFFD.
void measure(const std::string& text, long long* units, long long* bytes)
{
    *units = 0;
    *bytes = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        if (c < 0x80) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
        }
        if (length > 1 && !(i + length <= n && device_view_tree::isUtf8(text.substr(i, length)))) {
            length = 0;
        }
        if (length == 0) {
            *units += 1;
            *bytes += 3;
            i += 1;
            continue;
        }
        *units += length == 4 ? 2 : 1;
        *bytes += static_cast<long long>(length);
        i += length;
    }
}

// Portrait status-bar orientations put the table lower; the game runs in landscape only.
constexpr bool kStatusBarPortrait = false;

} // namespace input_dlg_detail

int InputDlg::GetNSStringBytesCount(const std::string& text)
{
    long long units = 0;
    long long bytes = 0;
    input_dlg_detail::measure(text, &units, &bytes);
    const long long weighted = units + (bytes - units) / 2;
    return weighted > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(weighted);
}

bool InputDlg::AcceptsEdit(const std::string& text, size_t location, size_t length, const std::string& replacement,
                           int limit)
{
    if (location > text.size() || length > text.size() - location) {
        return false;
    }
    std::string edited = text;
    edited.replace(location, length, replacement);
    const int before = GetNSStringBytesCount(text);
    const int after = GetNSStringBytesCount(edited);
    return after <= before || after <= limit;
}

std::string InputDlg::PlaceHolderFor(int limit)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d个汉字或%d个字母和数字", limit / 2, limit);
    return text;
}

InputDlg::InputDlg(float systemVersion) : m_unshown(std::make_shared<device_services::Alert>()), m_alert(m_unshown)
{
    m_unshown->title = "输入";
    m_unshown->buttons = {"取消", "确定"};
    m_systemField = systemVersion >= 5.0f;
    auto field = std::make_shared<DeviceView>("textfield");
    field->clearButtonWhileEditing = true;
    field->autocapitalization = false;
    if (m_systemField) {
        // The plain-text-input style: the alert's own field, no message.
        m_unshown->message = "";
        m_unshown->textField = field;
        m_systemTextField = field;
        return;
    }
    m_unshown->message = "\n\n";
    tableView = std::make_shared<DeviceView>(
        "table", lyra::Rect(12, input_dlg_detail::kStatusBarPortrait ? 51 : 35, 260, 28));
    tableView->rowHeight = 28;
    tableView->scrollEnabled = false;
    tableView->cornerRadius = 3;
    tableView->rows = {""};
    field->frame = lyra::Rect(5, 0, 255, 28);
    plainTextField = field;
    tableView->addSubview(plainTextField);
    m_unshown->accessory = tableView;
}

void InputDlg::SetPlaceHolder(const std::string& text)
{
    if (std::shared_ptr<DeviceView> field = textField()) {
        field->placeholder = text;
    }
}

std::shared_ptr<DeviceView> InputDlg::textField() const
{
    return m_systemField ? m_systemTextField : plainTextField;
}

void InputDlg::show()
{
    std::shared_ptr<device_services::Alert> alert = std::move(m_unshown);
    m_unshown.reset();
    if (alert) {
        device_services::ShowAlert(alert);
    }
}
