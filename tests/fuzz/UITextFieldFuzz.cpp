// Keyboard and script bytes reaching the text field widget: typed insertions, backspaces,
// replaced texts and mask characters, under a random maximum length and password mode.
//
// Input layout: a header byte (low four bits: the maximum length; bit 4: maximum length on;
// bit 5: password mode), then operations, each one byte (top two bits: 0 type, 1 backspace,
// 2 set the text, 3 set the mask; low six bits: the byte count) followed by its bytes. What
// must hold after every operation: with the maximum on, the text has at most that many
// characters (bytes that are not continuation bytes); the field shows its placeholder for an
// empty text, the mask character once per character (up to the maximum) in password mode, or
// the text itself; the mask is one printable ASCII character.
#include "FuzzSupport.h"

#include "base/AutoreleasePool.h"
#include "ui/UITextField.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace uitextfield_fuzz {

int countCharacters(const std::string& text)
{
    int count = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

void check(lyra::ui::TextField* field, bool maxOn, int max, bool password)
{
    lyra::ui::UILYTextField* renderer = field->getTextFieldRenderer();
    const std::string& text = field->getStringValue();
    const int count = countCharacters(text);
    if (maxOn) {
        FUZZ_CHECK(count <= max);
    }
    const std::string& mask = renderer->getPasswordStyleText();
    FUZZ_CHECK(mask.size() == 1 && mask[0] > ' ' && mask[0] < 127);
    const std::string& shown = renderer->lyra::Label::getString();
    if (text.empty()) {
        FUZZ_CHECK(shown == field->getPlaceHolder());
    } else if (password) {
        const int n = maxOn ? std::min(count, max) : count;
        FUZZ_CHECK(shown == std::string(static_cast<size_t>(n), mask[0]));
    } else {
        FUZZ_CHECK(shown == text);
    }
}

} // namespace uitextfield_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    lyra::AutoreleasePool pool("ui text field fuzz");
    lyra::ui::TextField* field = lyra::ui::TextField::create("name", "sans-serif", 20);
    FUZZ_CHECK(field != nullptr);
    // The field is its own delegate once in a scene; be that here without one.
    field->getTextFieldRenderer()->onEnter();
    const int max = data[0] & 0x0F;
    const bool maxOn = (data[0] & 0x10) != 0;
    const bool password = (data[0] & 0x20) != 0;
    field->setMaxLengthEnabled(maxOn);
    field->setMaxLength(max);
    field->setPasswordEnabled(password);
    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        const size_t count = std::min<size_t>(op & 0x3F, size - at);
        const std::string bytes(reinterpret_cast<const char*>(data + at), count);
        at += count;
        switch (op >> 6) {
        case 0:
            field->getTextFieldRenderer()->insertText(bytes.data(), bytes.size());
            break;
        case 1:
            field->getTextFieldRenderer()->deleteBackward();
            break;
        case 2:
            field->setText(bytes);
            break;
        default:
            field->setPasswordStyleText(bytes.c_str());
            break;
        }
        uitextfield_fuzz::check(field, maxOn, max, password);
    }
    field->update(0.0f);
    // Entered by hand above, so left by hand: a node must not be freed while it runs.
    field->getTextFieldRenderer()->onExit();
    return 0;
}
