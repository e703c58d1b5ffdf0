// Keyboard bytes typed into a text field: whatever the device's keyboard (or a pasted text)
// delivers, cut into insertions, backspaces, replaced texts and secure-entry switches.
//
// Input layout: a list of operations, each one byte (top two bits: 0 insert, 1 backspace, 2
// switch secure entry, 3 replace the text; low six bits: the byte count of an insert or
// replace) followed by its bytes. What must hold after every operation: typing appends
// exactly the bytes before the first newline, a backspace removes the last lead byte and the
// continuation bytes after it (all of a text without a lead byte), the character count is
// the number of bytes that are not continuation bytes, and the label shows the placeholder
// for an empty text, one bullet per byte for secure text, or the text itself.
#include "FuzzSupport.h"

#include "2d/text/TextFieldTTF.h"
#include "base/AutoreleasePool.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace lyra;

namespace {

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

// The text without its last character, found from the end without reading before the start.
std::string withoutLastCharacter(const std::string& text)
{
    size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) {
        --end;
    }
    return end > 0 ? text.substr(0, end - 1) : std::string();
}

void checkField(TextFieldTTF* field)
{
    const std::string& text = field->getString();
    FUZZ_CHECK(field->getCharCount() == countCharacters(text));
    FUZZ_CHECK(field->getContentText() == text);
    const std::string& shown = field->Label::getString();
    if (text.empty()) {
        FUZZ_CHECK(shown == field->getPlaceHolder());
    } else if (field->isSecureTextEntry()) {
        FUZZ_CHECK(shown.size() == text.size() * 3);
        for (size_t i = 0; i < shown.size(); i += 3) {
            FUZZ_CHECK(shown.compare(i, 3, "\xe2\x80\xa2") == 0);
        }
    } else {
        FUZZ_CHECK(shown == text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AutoreleasePool pool("text field fuzz");
    TextFieldTTF* field = TextFieldTTF::textFieldWithPlaceHolder("名字", "sans-serif", 20);
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        const size_t count = std::min<size_t>(op & 0x3F, size - at);
        const char* bytes = reinterpret_cast<const char*>(data + at);
        const std::string before = field->getString();
        switch (op >> 6) {
        case 0: {
            field->insertText(bytes, count);
            const std::string typed(bytes, count);
            FUZZ_CHECK(field->getString() == before + typed.substr(0, typed.find('\n')));
            at += count;
            break;
        }
        case 1:
            field->deleteBackward();
            FUZZ_CHECK(field->getString() == withoutLastCharacter(before));
            break;
        case 2: field->setSecureTextEntry(!field->isSecureTextEntry()); break;
        default:
            field->setString(std::string(bytes, count));
            at += count;
            break;
        }
        checkField(field);
    }
    return 0;
}
