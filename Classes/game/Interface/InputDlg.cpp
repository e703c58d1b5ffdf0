#include "game/Interface/InputDlg.h"

#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"

#include "base/ConvertUTF.h"

#include <algorithm>
#include <cstdio>

namespace input_dlg_detail {

unsigned long long& bytesMeasured()
{
    static unsigned long long count = 0;
    return count;
}

bool continuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Adds the characters of bytes [begin, end) in UTF-16 units and bytes to the measure, with
// each byte that starts no well-formed character taken as U+FFFD.
void measure(const char* begin, const char* end, InputDlg::Measure* m)
{
    const auto* p = reinterpret_cast<const llvm::UTF8*>(begin);
    const auto* stop = reinterpret_cast<const llvm::UTF8*>(end);
    bytesMeasured() += static_cast<unsigned long long>(stop - p);
    while (p < stop) {
        const int length = llvm::wellFormedUTF8Length(p, stop);
        if (length == 0) {
            m->units += 1;
            m->bytes += 3;
            ++p;
            continue;
        }
        m->units += length == 4 ? 2 : 1;
        m->bytes += length;
        p += length;
    }
}

InputDlg::Measure measureAll(const std::string& text)
{
    InputDlg::Measure m;
    measure(text.data(), text.data() + text.size(), &m);
    return m;
}

// Reading a text from its start, a character begins at every byte that is not a continuation
// byte, and at a continuation byte with no such byte among the three before it (no
// well-formed character reaches it). The window [start, end) around an edit of [location,
// location + length) is bounded by such places that the edit cannot move: the text before
// and after the window reads the same before and after the edit, so the edit changes the
// measure only by the window's.
size_t windowStart(const std::string& text, size_t location)
{
    for (size_t back = 1; back <= 3 && back <= location; ++back) {
        if (!continuationByte(text[location - back])) {
            return location - back;
        }
    }
    return location;
}

size_t windowEnd(const std::string& text, size_t end)
{
    for (size_t at = end; at < text.size() && at < end + 3; ++at) {
        if (!continuationByte(text[at])) {
            return at;
        }
    }
    return std::min(text.size(), end + 3);
}

// The measures of the window around the edit, before and after it.
void measureEdit(const std::string& text, size_t location, size_t length, const std::string& replacement,
                 InputDlg::Measure* before, InputDlg::Measure* after)
{
    const size_t start = windowStart(text, location);
    const size_t end = windowEnd(text, location + length);
    measure(text.data() + start, text.data() + end, before);
    std::string edited;
    edited.reserve(location - start + replacement.size() + end - location - length);
    edited.append(text, start, location - start);
    edited += replacement;
    edited.append(text, location + length, end - location - length);
    measure(edited.data(), edited.data() + edited.size(), after);
}

bool withinLimit(const InputDlg::Measure& before, const InputDlg::Measure& after, int limit)
{
    const long long weightBefore = before.weight();
    const long long weightAfter = after.weight();
    return weightAfter <= weightBefore || weightAfter <= limit;
}

// Portrait status-bar orientations put the table lower; the game runs in landscape only.
constexpr bool kStatusBarPortrait = false;

} // namespace input_dlg_detail

long long InputDlg::Measure::weight() const
{
    return units + (bytes - units) / 2;
}

int InputDlg::GetNSStringBytesCount(const std::string& text)
{
    const long long weighted = input_dlg_detail::measureAll(text).weight();
    return weighted > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(weighted);
}

bool InputDlg::AcceptsEdit(const std::string& text, size_t location, size_t length, const std::string& replacement,
                           int limit)
{
    if (location > text.size() || length > text.size() - location) {
        return false;
    }
    const Measure whole = input_dlg_detail::measureAll(text);
    Measure before;
    Measure after;
    input_dlg_detail::measureEdit(text, location, length, replacement, &before, &after);
    return input_dlg_detail::withinLimit(whole, whole.plus(after).minus(before), limit);
}

bool InputDlg::AcceptsTypedEdit(const std::string& text, size_t location, size_t length,
                                const std::string& replacement)
{
    if (location > text.size() || length > text.size() - location) {
        return false;
    }
    if (!m_weighed || m_weighedSize != text.size()) {
        m_weighed = true;
        m_weighedSize = text.size();
        m_weight = input_dlg_detail::measureAll(text);
    }
    Measure before;
    Measure after;
    input_dlg_detail::measureEdit(text, location, length, replacement, &before, &after);
    const Measure edited = m_weight.plus(after).minus(before);
    if (!input_dlg_detail::withinLimit(m_weight, edited, charlimit)) {
        return false;
    }
    m_weight = edited;
    m_weighedSize = text.size() - length + replacement.size();
    return true;
}

unsigned long long InputDlg::BytesMeasured()
{
    return input_dlg_detail::bytesMeasured();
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
