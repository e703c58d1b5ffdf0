// The one-line input alert: the alert with its text field and the length rule under which
// Chinese characters count double.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class DeviceView;
namespace device_services {
struct Alert;
}

class InputDlg
{
public:
    // A text's length as the device counts it: UTF-16 units and UTF-8 bytes.
    struct Measure
    {
        long long units = 0;
        long long bytes = 0;
        // Units plus half the bytes beyond them (GetNSStringBytesCount).
        long long weight() const;
        Measure plus(const Measure& other) const { return Measure{units + other.units, bytes + other.bytes}; }
        Measure minus(const Measure& other) const { return Measure{units - other.units, bytes - other.bytes}; }
    };

    // The weighted length: characters (UTF-16 units, as the device counts them) plus half the
    // difference between the UTF-8 byte count and that, so one-byte characters count 1 and
    // Chinese characters 2. A byte that is not part of well-formed UTF-8 counts as one
    // replacement character (weight 2).
    static int GetNSStringBytesCount(const std::string& text);
    // Whether an edit of text (replacing the byte range [location, location + length) by
    // replacement) keeps within limit: it must not lengthen the text, or the weighted length
    // after it must not pass the limit. A range outside the text is refused.
    static bool AcceptsEdit(const std::string& text, size_t location, size_t length, const std::string& replacement,
                            int limit);
    // AcceptsEdit for the dialog's own field under its char limit, one typed character at a
    // time: the field's weighted length is kept from edit to edit, so each edit reads only
    // the bytes around it and typing a line costs time in proportion to its length. The kept
    // length holds while the field changes only by the edits this accepted; a text of
    // another length (cleared, or set from outside) is weighed again whole.
    bool AcceptsTypedEdit(const std::string& text, size_t location, size_t length, const std::string& replacement);
    // Bytes the length rule has read so far in this process: what typing costs.
    static unsigned long long BytesMeasured();
    // "%d个汉字或%d个字母和数字" with limit / 2 and limit.
    static std::string PlaceHolderFor(int limit);

    // Builds the alert titled "输入" with "取消" and "确定"; from system version 5 the alert's
    // own text field, below it a one-row table holding the dialog's field.
    explicit InputDlg(float systemVersion);

    void SetCharLimit(int limit) { charlimit = limit; }
    int GetCharLimit() const { return charlimit; }
    void SetPlaceHolder(const std::string& text);

    // The alert (null once it closed). The screen holds a shown alert, the dialog only
    // watches it: the alert holds the delegate that holds this dialog.
    std::shared_ptr<device_services::Alert> alert() const { return m_unshown ? m_unshown : m_alert.lock(); }
    void show();
    // The field the player types into (the alert's from version 5, the dialog's own below).
    std::shared_ptr<DeviceView> textField() const;

    std::shared_ptr<DeviceView> tableView;
    std::shared_ptr<DeviceView> plainTextField;

private:
    std::shared_ptr<device_services::Alert> m_unshown;
    std::weak_ptr<device_services::Alert> m_alert;
    int charlimit = 0;
    bool m_weighed = false;
    size_t m_weighedSize = 0;
    Measure m_weight;
    bool m_systemField = false;
    std::shared_ptr<DeviceView> m_systemTextField;
};
