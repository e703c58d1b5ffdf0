// Text typed or pasted into the input dialog's field under its length limit, where Chinese
// characters count double.
//
// Input layout: the first byte is the limit; then operations, each one byte (top two bits:
// 0 type at the end, 1 replace a range, 2 delete a range, 3 measure raw bytes; low six bits:
// the byte count of the text that follows), a range being two more bytes read as fractions
// of the current text. What must hold: the weighted length of any bytes lies between the
// byte count's third and twice the byte count, and the rule answers for any edit of them as
// weighing the whole text would; the field's text stays well-formed UTF-8; an
// accepted edit never leaves the text longer than the limit unless it made it no longer; and
// once within the limit the text stays within it.
#include "FuzzSupport.h"

#include "game/Interface/DeviceViewTree.h"
#include "game/Interface/InputDlg.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int limit = data[0];
    auto field = std::make_shared<DeviceView>("textfield");
    field->shouldChange = [&field, limit](size_t location, size_t length, const std::string& replacement) {
        return InputDlg::AcceptsEdit(field->text, location, length, replacement, limit);
    };
    size_t i = 1;
    while (i < size) {
        const uint8_t op = data[i++];
        const int kind = op >> 6;
        size_t location = field->text.size();
        size_t length = 0;
        if (kind == 1 || kind == 2) {
            if (i + 2 > size) {
                break;
            }
            location = field->text.size() * data[i] / 255;
            length = (field->text.size() - location) * data[i + 1] / 255;
            i += 2;
        }
        const size_t count = kind == 2 ? 0 : (op & 0x3F);
        const std::string bytes(reinterpret_cast<const char*>(data + i), count <= size - i ? count : size - i);
        i += bytes.size();
        if (kind == 3) {
            const int weight = InputDlg::GetNSStringBytesCount(bytes);
            FUZZ_CHECK(weight >= 0);
            FUZZ_CHECK(static_cast<size_t>(weight) * 3 >= bytes.size());
            FUZZ_CHECK(static_cast<size_t>(weight) <= bytes.size() * 2);
            // The rule weighs only the bytes around an edit; on raw bytes too, where an edit
            // may join or split a character at its ends, it must answer as weighing the whole
            // text before and after would.
            static const char* const kReplacements[] = {"", "a", "\x80", "\xA9", "\xC3", "\xE6\xB1", "\xE6\xB1\x89"};
            for (size_t at = 0; at <= bytes.size(); ++at) {
                for (size_t length : {size_t(0), size_t(1), size_t(2), bytes.size() - at}) {
                    if (length > bytes.size() - at) {
                        continue;
                    }
                    for (const char* replacement : kReplacements) {
                        std::string edited = bytes;
                        edited.replace(at, length, replacement);
                        const int after = InputDlg::GetNSStringBytesCount(edited);
                        FUZZ_CHECK(InputDlg::AcceptsEdit(bytes, at, length, replacement, limit) ==
                                   (after <= weight || after <= limit));
                    }
                }
            }
            continue;
        }
        const std::string before = field->text;
        const int weightBefore = InputDlg::GetNSStringBytesCount(before);
        const bool changed = device_view_tree::editField(*field, location, length, bytes);
        const int weightAfter = InputDlg::GetNSStringBytesCount(field->text);
        FUZZ_CHECK(device_view_tree::isUtf8(field->text));
        if (changed) {
            FUZZ_CHECK(weightAfter <= limit || weightAfter <= weightBefore);
            std::string expected = before;
            expected.replace(location, length, bytes);
            FUZZ_CHECK(field->text == expected);
        } else {
            FUZZ_CHECK(field->text == before);
        }
        if (weightBefore <= limit) {
            FUZZ_CHECK(weightAfter <= limit);
        }
    }
    return 0;
}
