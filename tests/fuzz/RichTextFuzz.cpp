// Rich text of any bytes laid out at any width: chat lines, names and server texts reach the
// rich text as runs of arbitrary bytes, UTF-8 or not, in whatever font and size a script asks.
//
// Input layout: four header bytes (flags: bit 0 wrapped lines, bits 1-2 the font: DejaVu Sans
// as a file, the system's Chinese font by name, a name no font has; then the width, the
// vertical space as a signed byte, the font size), then the elements, separated by 0x01: an
// element starting with 0x02 is the 8 × 8 image, one starting with 0x03 a node whose width and
// height are its next two bytes, any other a text run of its bytes. Each element gets its own
// colour, so that the fragments of a run can be told apart after the layout.
//
// What must hold: the layout ends; every renderer is placed at finite coordinates, never
// left of the line's start; the fragments of each run, in order, make a prefix of its text,
// and the whole text when the text is valid UTF-8; the content size is finite and, wrapped,
// the width asked for. One frame is then drawn.
#include "FuzzSupport.h"
#include "FuzzStage.h"

#include "2d/text/Label.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/Image.h"
#include "ui/UIRichText.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace richtext_fuzz {

using namespace lyra;

Scene* g_scene = nullptr;
std::string g_image;

void stage()
{
    static bool ready = [] {
        g_scene = fuzz::headlessStage(96, 64, 2);
        std::vector<unsigned char> rgba(8 * 8 * 4, 200);
        auto* image = new Image();
        FUZZ_CHECK(image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), 8, 8, 8));
        g_image = fuzz::scratchDirectory() + "gem.png";
        FUZZ_CHECK(image->saveToFile(g_image, false));
        image->release();
        return true;
    }();
    (void)ready;
}

bool validUTF8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

struct Element
{
    int kind; // 0 text, 1 image, 2 node
    std::string bytes;
};

} // namespace richtext_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace richtext_fuzz;
    stage();
    // Long inputs only make a run split into more lines; they add nothing but time.
    if (size < 4 || size > 600) {
        return 0;
    }
    const bool wrapped = (data[0] & 1) != 0;
    static const char* const fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "WenQuanYi Micro Hei",
                                        "no such font", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    const std::string font = fonts[(data[0] >> 1) & 3];
    const float width = static_cast<float>(data[1]);
    const float space = static_cast<float>(static_cast<int8_t>(data[2]));
    const float fontSize = static_cast<float>(1 + data[3] % 40);

    std::vector<Element> elements;
    std::string current;
    auto flush = [&] {
        if (!current.empty() && current[0] == '\x02') {
            elements.push_back({1, ""});
        } else if (!current.empty() && current[0] == '\x03') {
            elements.push_back({2, current.substr(1)});
        } else {
            elements.push_back({0, current});
        }
        current.clear();
    };
    for (size_t i = 4; i < size; ++i) {
        if (data[i] == 0x01) {
            flush();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    flush();
    if (elements.size() > 60) {
        return 0;
    }

    {
        ui::RichText* text = ui::RichText::create();
        FUZZ_CHECK(text != nullptr);
        if (wrapped) {
            text->ignoreContentAdaptWithSize(false);
            text->setContentSize(Size(width, 64));
        }
        text->setVerticalSpace(space);
        for (size_t i = 0; i < elements.size(); ++i) {
            const Color3B colour(static_cast<uint8_t>(i), 0, 0);
            const Element& e = elements[i];
            if (e.kind == 0) {
                text->pushBackElement(ui::RichElementText::create(static_cast<int>(i), colour, 255, e.bytes, font, fontSize));
            } else if (e.kind == 1) {
                text->pushBackElement(ui::RichElementImage::create(static_cast<int>(i), colour, 255, g_image));
            } else {
                Node* node = Node::create();
                const float w = e.bytes.size() > 0 ? static_cast<uint8_t>(e.bytes[0]) : 0;
                const float h = e.bytes.size() > 1 ? static_cast<uint8_t>(e.bytes[1]) : 0;
                node->setContentSize(Size(w, h));
                text->pushBackElement(ui::RichElementCustomNode::create(static_cast<int>(i), colour, 255, node));
            }
        }
        text->formatText();

        const Size content = text->getContentSize();
        FUZZ_CHECK(std::isfinite(content.width) && std::isfinite(content.height));
        if (wrapped) {
            FUZZ_CHECK(content.width == width);
        }
        std::vector<std::string> fragments(elements.size());
        for (Node* child : text->getRendererContainer()->getChildren()) {
            const Vec2 at = child->getPosition();
            FUZZ_CHECK(std::isfinite(at.x) && std::isfinite(at.y));
            FUZZ_CHECK(at.x >= 0.0f);
            if (auto* label = dynamic_cast<Label*>(child)) {
                const size_t index = label->getColor().r;
                FUZZ_CHECK(index < elements.size() && elements[index].kind == 0);
                fragments[index] += label->getString();
            }
        }
        for (size_t i = 0; i < elements.size(); ++i) {
            if (elements[i].kind != 0) {
                continue;
            }
            const std::string& whole = elements[i].bytes;
            FUZZ_CHECK(whole.compare(0, fragments[i].size(), fragments[i]) == 0);
            if (validUTF8(whole)) {
                FUZZ_CHECK(fragments[i] == whole);
            }
        }

        g_scene->addChild(text);
        Director::getInstance()->mainLoop();
        text->removeFromParent();
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}
