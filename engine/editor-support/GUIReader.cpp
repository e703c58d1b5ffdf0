/*
 * Turns editor layout files, JSON or binary, into widget trees. GUIReader loads the file, checks
 * its version and makes a properties reader for that one file. The properties reader loads the
 * sprite sheets, stores the design size and then builds the tree recursively: the object factory
 * makes a widget from its class name, a matching widget reader applies the options, and the
 * children are built and attached. Animations are set up last, on the finished tree. A file that
 * yields no widget is reported as not read, and one that lost parts is reported once with the
 * gathered notes.
 */
#include "editor-support/GUIReader.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "2d/sprites/SpriteFrameCache.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/ObjectFactory.h"
#include "base/StringUtils.h"
#include "editor-support/ActionManagerEx.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/WidgetReader/ButtonReader.h"
#include "editor-support/WidgetReader/CheckBoxReader.h"
#include "editor-support/WidgetReader/ImageViewReader.h"
#include "editor-support/WidgetReader/LayoutReader.h"
#include "editor-support/WidgetReader/ListViewReader.h"
#include "editor-support/WidgetReader/LoadingBarReader.h"
#include "editor-support/WidgetReader/PageViewReader.h"
#include "editor-support/WidgetReader/ScrollViewReader.h"
#include "editor-support/WidgetReader/SliderReader.h"
#include "editor-support/WidgetReader/TextAtlasReader.h"
#include "editor-support/WidgetReader/TextBMFontReader.h"
#include "editor-support/WidgetReader/TextFieldReader.h"
#include "editor-support/WidgetReader/TextReader.h"
#include "platform/FileUtils.h"
#include "ui/UIButton.h"
#include "ui/UICheckBox.h"
#include "ui/UIImageView.h"
#include "ui/UILayout.h"
#include "ui/UIListView.h"
#include "ui/UILoadingBar.h"
#include "ui/UIPageView.h"
#include "ui/UIScrollView.h"
#include "ui/UISlider.h"
#include "ui/UIText.h"
#include "ui/UITextAtlas.h"
#include "ui/UITextBMFont.h"
#include "ui/UITextField.h"

namespace lystudio {

using namespace lyra;
using lyra::ui::Widget;

namespace {

// Holds the reference that came with new until destroyInstance releases it.
GUIReader* s_sharedGUIReader = nullptr;

const char* const kOlderBinaryMessage =
    "You current studio doesn't support binary format, please upgrade to the latest version!";

std::string directoryOf(const std::string& path)
{
    // The slash is kept so that a file name can be appended directly: "ui/menu.json" gives "ui/"
    // and "menu.json" gives an empty text.
    const size_t pos = path.find_last_of('/');
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

} // namespace

GUIReader* GUIReader::getInstance()
{
    if (!s_sharedGUIReader) {
        s_sharedGUIReader = new GUIReader();
    }
    return s_sharedGUIReader;
}

void GUIReader::destroyInstance()
{
    // The pointer is cleared before the release, so code that asks for the instance while this one
    // is being destroyed does not get the dying object.
    GUIReader* reader = s_sharedGUIReader;
    s_sharedGUIReader = nullptr;
    LY_SAFE_RELEASE(reader);
}

GUIReader::GUIReader()
{
    // Names the factory already knows keep their first registration; these calls also make
    // the linker keep every reader, whose own static registrations would otherwise be dropped.
    ObjectFactory* factory = ObjectFactory::getInstance();
    // These names follow the pattern getWidgetReaderClassName builds, the widget's factory name
    // plus "Reader". A reader registered under another pattern would not be found by class name.
    factory->registerType(ObjectFactory::TInfo("ButtonReader", &ButtonReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("CheckBoxReader", &CheckBoxReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("SliderReader", &SliderReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("ImageViewReader", &ImageViewReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("LoadingBarReader", &LoadingBarReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("TextAtlasReader", &TextAtlasReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("TextReader", &TextReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("TextBMFontReader", &TextBMFontReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("TextFieldReader", &TextFieldReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("LayoutReader", &LayoutReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("PageViewReader", &PageViewReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("ScrollViewReader", &ScrollViewReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("ListViewReader", &ListViewReader::createInstance));
    factory->registerType(ObjectFactory::TInfo("WidgetReader", &WidgetReader::createInstance));

    // These are the names getGUIClassName returns. An editor name such as "Panel" is turned into
    // "Layout" before the factory is asked, so it needs no entry here.
    factory->registerType(ObjectFactory::TInfo("Button", &ui::Button::createInstance));
    factory->registerType(ObjectFactory::TInfo("CheckBox", &ui::CheckBox::createInstance));
    factory->registerType(ObjectFactory::TInfo("ImageView", &ui::ImageView::createInstance));
    factory->registerType(ObjectFactory::TInfo("Text", &ui::Text::createInstance));
    factory->registerType(ObjectFactory::TInfo("TextAtlas", &ui::TextAtlas::createInstance));
    factory->registerType(ObjectFactory::TInfo("TextBMFont", &ui::TextBMFont::createInstance));
    factory->registerType(ObjectFactory::TInfo("LoadingBar", &ui::LoadingBar::createInstance));
    factory->registerType(ObjectFactory::TInfo("Slider", &ui::Slider::createInstance));
    factory->registerType(ObjectFactory::TInfo("TextField", &ui::TextField::createInstance));
    factory->registerType(ObjectFactory::TInfo("Layout", &ui::Layout::createInstance));
    factory->registerType(ObjectFactory::TInfo("ListView", &ui::ListView::createInstance));
    factory->registerType(ObjectFactory::TInfo("PageView", &ui::PageView::createInstance));
    factory->registerType(ObjectFactory::TInfo("ScrollView", &ui::ScrollView::createInstance));
}

GUIReader::~GUIReader() = default;

int GUIReader::getVersionInteger(const char* str)
{
    if (str == nullptr) {
        return 0;
    }
    const std::string version = str;
    if (version.length() < 7) {
        return 0;
    }
    // Parts that are missing stay 0 and parts after the fourth are ignored. A part may have
    // several digits: "1.0.1234" gives 1000 + 0 + 12340 = 13340.
    long long parts[4] = {0, 0, 0, 0};
    size_t start = 0;
    // A text ending in a dot leaves start equal to the length. substr allows that and returns an
    // empty part, which counts as 0; a larger start would make it throw.
    for (int i = 0; i < 4 && start <= version.length(); ++i) {
        const size_t dot = version.find('.', start);
        const std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        parts[i] = atoi(part.c_str());
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    // Wide arithmetic: a hostile version text must not overflow.
    const long long number = parts[0] * 1000 + parts[1] * 100 + parts[2] * 10 + parts[3];
    if (number > INT_MAX) {
        return INT_MAX;
    }
    if (number < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(number);
}

// Width and height are two entries in one map, keyed by the file name with a suffix: "menu.json"
// uses "menu.jsonwidth" and "menu.jsonheight". Storing the same name again overwrites both.
void GUIReader::storeFileDesignSize(const char* fileName, const Size& size)
{
    const std::string name = fileName ? fileName : "";
    _fileDesignSizes[name + "width"] = Value(size.width);
    _fileDesignSizes[name + "height"] = Value(size.height);
}

Size GUIReader::getFileDesignSize(const char* fileName) const
{
    const std::string name = fileName ? fileName : "";
    auto width = _fileDesignSizes.find(name + "width");
    auto height = _fileDesignSizes.find(name + "height");
    // A name that was not stored gives a zero size. The name has to be spelled as it was when
    // stored, because it is compared as text and not as a resolved path.
    if (width == _fileDesignSizes.end() || height == _fileDesignSizes.end()) {
        return Size::ZERO;
    }
    return Size(width->second.asFloat(), height->second.asFloat());
}

Widget* GUIReader::widgetFromJsonFile(const char* fileName)
{
    // noteIfMissing comes first so that a missing file is not also reported below as one with
    // broken JSON.
    if (fileName == nullptr || FileUtils::getInstance()->noteIfMissing(fileName)) {
        return nullptr;
    }
    m_strFilePath = directoryOf(fileName);
    const std::string content = FileUtils::getInstance()->getStringFromFile(fileName);
    rapidjson::Document document;
    std::string wrong;
    if (!parseJson(document, content.c_str(), content.size(), &wrong) || !document.IsObject()) {
        // The reason from parseJson is used when there is one; otherwise the fault lies in the
        // root, which has to be an object for the members below to be found.
        FileUtils::noteFileNotRead(fileName, wrong.empty() ? "its JSON is not an object" : wrong);
        return nullptr;
    }
    const char* fileVersion = DictionaryHelper::getInstance()->getStringValue_json(document, "version");
    WidgetPropertiesReader* pReader = nullptr;
    if (fileVersion == nullptr || getVersionInteger(fileVersion) < 250) {
        pReader = new WidgetPropertiesReader0250();
    } else {
        pReader = new WidgetPropertiesReader0300();
    }
    // The reader's autoreleased widgets stay alive past the reader's release.
    Widget* widget = pReader->createWidget(document, m_strFilePath.c_str(), fileName);
    if (widget == nullptr) {
        FileUtils::noteFileNotRead(fileName, "its widgetTree makes no widget (no known classname)");
    } else {
        // The notes are said only when a widget was made. A refused file has its own line, and its
        // notes go when the reader is released.
        pReader->sayReadInPart(fileName);
    }
    // A reader serves one file only, so its notes and its depth count start afresh with the next
    // file.
    pReader->release();
    return widget;
}

Widget* GUIReader::widgetFromBinaryFile(const char* fileName)
{
    if (fileName == nullptr || FileUtils::getInstance()->noteIfMissing(fileName)) {
        return nullptr;
    }
    // The resolved path is used to read the file and to find its directory. The name as the caller
    // gave it is still the one used for the reports, the design size and the animations.
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(fileName);
    m_strFilePath = directoryOf(fullPath);
    ssize_t size = 0;
    unsigned char* data = FileUtils::getInstance()->getFileData(fullPath, "rb", &size);
    if (data == nullptr || size <= 0) {
        delete[] data;
        FileUtils::noteFileNotRead(fileName, size <= 0 ? "the file is empty" : "it cannot be read");
        return nullptr;
    }
    // A null wrong means success: each branch that ends without a widget sets it. It may point
    // into olderVersion, which is therefore declared outside the block, so that the text is still
    // alive when the report is made.
    const char* wrong = nullptr;
    std::string olderVersion;
    Widget* widget = nullptr;
    {
        // The loader is handed the buffer itself, so the block ends the loader's life before the
        // buffer is deleted.
        CocoLoader loader;
        if (loader.ReadCocoBinBuff(reinterpret_cast<char*>(data), static_cast<size_t>(size))) {
            stExpCocoNode* root = loader.GetRootCocoNode();
            const int rootType = root->GetType(&loader);
            // An array root is accepted too, since the members are found by walking the child
            // nodes and comparing their names.
            if (rootType == static_cast<int>(CocoValueKind::Object)
                || rootType == static_cast<int>(CocoValueKind::Array)) {
                std::string version;
                const int count = root->GetChildNum();
                stExpCocoNode* children = root->GetChildArray(&loader);
                for (int i = 0; i < count; ++i) {
                    if (std::strcmp(children[i].GetName(&loader), "version") == 0) {
                        version = children[i].GetValue(&loader);
                        break;
                    }
                }
                // There is no 0250 reader for the binary form, so a version that is missing, too
                // short or below 250 refuses the file, where the JSON path would go on with the
                // older reader.
                if (getVersionInteger(version.c_str()) < 250) {
                    // A broken file, not a refused call: its line and nil, wherever the read
                    // was asked for.
                    olderVersion = "version \"" + version + "\": " + kOlderBinaryMessage;
                    wrong = olderVersion.c_str();
                } else {
                    auto* pReader = new WidgetPropertiesReader0300();
                    widget = pReader->createWidgetFromBinary(&loader, root, fileName);
                    if (widget == nullptr) {
                        wrong = "its widgetTree makes no widget (no known classname)";
                    } else {
                        pReader->sayReadInPart(fileName);
                    }
                    pReader->release();
                }
            } else {
                wrong = "its root is not an object";
            }
        } else {
            wrong = "it is not an editor container, or one cut short";
        }
    }
    delete[] data;
    if (wrong != nullptr) {
        FileUtils::noteFileNotRead(fileName, wrong);
    }
    return widget;
}

// WidgetPropertiesReader

void WidgetPropertiesReader::setAnchorPointForWidget(Widget* widget, const rapidjson::Value& options)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    // The two axes are independent, and an axis the options leave out keeps its value: at anchor
    // (0.5, 0.5), options with only anchorPointX 0 give (0, 0.5). The current value is also the
    // default, so a member that is not a number changes nothing.
    const bool hasX = !helper->getSubDictionary_json(options, "anchorPointX").IsNull();
    const bool hasY = !helper->getSubDictionary_json(options, "anchorPointY").IsNull();
    if (!hasX && !hasY) {
        return;
    }
    const Vec2 current = widget->getAnchorPoint();
    widget->setAnchorPoint(Vec2(hasX ? helper->getFloatValue_json(options, "anchorPointX", current.x) : current.x,
                                hasY ? helper->getFloatValue_json(options, "anchorPointY", current.y) : current.y));
}

// Maps editor names to the names the widgets are registered under. Other names pass through
// unchanged, which lets a custom class be made under its own name.
std::string WidgetPropertiesReader::getGUIClassName(const std::string& name)
{
    if (name == "Panel") {
        return "Layout";
    }
    if (name == "TextArea" || name == "Label") {
        return "Text";
    }
    if (name == "TextButton") {
        return "Button";
    }
    if (name == "LabelAtlas") {
        return "TextAtlas";
    }
    if (name == "LabelBMFont") {
        return "TextBMFont";
    }
    return name;
}

std::string WidgetPropertiesReader::getWidgetReaderClassName(const std::string& classname)
{
    // "Label" becomes "Text" and then "TextReader". A custom class "Foo" gives "FooReader"; if the
    // factory has no such reader, the callers fall back to the overload that goes by the widget's
    // type.
    return getGUIClassName(classname) + "Reader";
}

std::string WidgetPropertiesReader::getWidgetReaderClassName(Widget* widget)
{
    if (widget == nullptr) {
        return "";
    }
    if (dynamic_cast<ui::Button*>(widget)) {
        return "ButtonReader";
    }
    if (dynamic_cast<ui::CheckBox*>(widget)) {
        return "CheckBoxReader";
    }
    if (dynamic_cast<ui::ImageView*>(widget)) {
        return "ImageViewReader";
    }
    if (dynamic_cast<ui::TextAtlas*>(widget)) {
        return "TextAtlasReader";
    }
    if (dynamic_cast<ui::TextBMFont*>(widget)) {
        return "TextBMFontReader";
    }
    if (dynamic_cast<ui::Text*>(widget)) {
        return "TextReader";
    }
    if (dynamic_cast<ui::LoadingBar*>(widget)) {
        return "LoadingBarReader";
    }
    if (dynamic_cast<ui::Slider*>(widget)) {
        return "SliderReader";
    }
    if (dynamic_cast<ui::TextField*>(widget)) {
        return "TextFieldReader";
    }
    // dynamic_cast also matches derived classes, so a class has to be tested before its bases.
    // Testing ScrollView or Layout earlier would take list views and page views away from their
    // own readers if they derive from it.
    if (dynamic_cast<ui::ListView*>(widget)) {
        return "ListViewReader";
    }
    if (dynamic_cast<ui::PageView*>(widget)) {
        return "PageViewReader";
    }
    if (dynamic_cast<ui::ScrollView*>(widget)) {
        return "ScrollViewReader";
    }
    if (dynamic_cast<ui::Layout*>(widget)) {
        return "LayoutReader";
    }
    return "WidgetReader";
}

Widget* WidgetPropertiesReader::createGUI(const std::string& classname)
{
    Ref* object = ObjectFactory::getInstance()->createObject(getGUIClassName(classname));
    // A null object stays null through the cast, so an unknown name and a name that belongs to
    // something other than a widget both give null.
    return dynamic_cast<Widget*>(object);
}

WidgetReaderProtocol* WidgetPropertiesReader::createWidgetReaderProtocol(const std::string& classname)
{
    Ref* object = ObjectFactory::getInstance()->createObject(classname);
    // The factory returns a plain Ref, so the cast also checks that the object really is a widget
    // reader. Null makes the caller try its fallback.
    return dynamic_cast<WidgetReaderProtocol*>(object);
}

void WidgetPropertiesReader::attachChild(Widget* widget, Widget* child)
{
    if (auto* pageView = dynamic_cast<ui::PageView*>(widget)) {
        // Only a panel can be a page; any other child of a page view is left out rather than
        // sitting among the pages unpaged.
        if (auto* page = dynamic_cast<ui::Layout*>(child)) {
            pageView->addPage(page);
        }
        return;
    }
    // Lists and pages are tested before Layout because they take children through calls of their
    // own; a plain addChild would bypass those.
    if (auto* listView = dynamic_cast<ui::ListView*>(widget)) {
        listView->pushBackCustomItem(child);
        return;
    }
    // A layout takes the child with its position unchanged. The shift below is for parents that
    // are not layouts.
    if (dynamic_cast<ui::Layout*>(widget)) {
        widget->addChild(child);
        return;
    }
    // Moves the child by the parent's anchor, turning a position counted from the anchor into one
    // counted from the parent's corner. For a parent of 100 by 40 with anchor (0.5, 0.5), a child
    // at (10, -5) goes to (60, 15), and a percent position of (0.1, 0) becomes (0.6, 0.5).
    if (child->getPositionType() == Widget::PositionType::PERCENT) {
        const Vec2 percent = child->getPositionPercent();
        const Vec2 anchor = widget->getAnchorPoint();
        child->setPositionPercent(Vec2(percent.x + anchor.x, percent.y + anchor.y));
    }
    const Vec2 anchorInPoints = widget->getAnchorPointInPoints();
    const Vec2 position = child->getPosition();
    child->setPosition(Vec2(position.x + anchorInPoints.x, position.y + anchorInPoints.y));
    widget->addChild(child);
}

bool WidgetPropertiesReader::withinDepth()
{
    // _depth is the number of ancestors being built, 0 for the root, so exactly kMaxWidgetDepth
    // levels pass. The limit keeps a deeply nested file from exhausting the stack through
    // recursion. Many widgets may be refused here, but equal texts are noted once.
    if (_depth < kMaxWidgetDepth) {
        return true;
    }
    _notes.note("widgets nested deeper than " + std::to_string(kMaxWidgetDepth) +
                " levels are left out with their children");
    return false;
}

bool WidgetPropertiesReader::optionsReadable(const rapidjson::Value& data, const std::string& classname)
{
    // Options that are missing or null are fine and the widget is built without them. Only a
    // present value of the wrong kind costs the widget and its subtree.
    const char* kind = FileNotes::wrongKind(data, "options", true);
    if (kind != nullptr) {
        _notes.note("a " + classname + " whose \"options\" is " + kind +
                    ", not an object, is left out with its children");
    }
    return kind == nullptr;
}

bool WidgetPropertiesReader::childrenReadable(const rapidjson::Value& data, const std::string& classname)
{
    // Milder than the options rule: children of the wrong kind are dropped, but the widget itself
    // stays.
    const char* kind = FileNotes::wrongKind(data, "children", false);
    if (kind != nullptr) {
        _notes.note("a " + classname + "'s \"children\" is " + kind + ", not an array: left out");
    }
    return kind == nullptr;
}

Widget* WidgetPropertiesReader::createWidgetFromDocument(const rapidjson::Value& data, const char* fullPath,
                                                         const char* fileName)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    GUIReader* guiReader = GUIReader::getInstance();
    m_strFilePath = fullPath ? fullPath : "";
    const int texturesCount = helper->getArrayCount_json(data, "textures");
    for (int i = 0; i < texturesCount; ++i) {
        if (const char* file = helper->getStringValueFromArray_json(data, "textures", i)) {
            // The sheets are loaded before the tree is built, so that widgets which refer to
            // frames by name can find them. An entry that is not a string is skipped.
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(m_strFilePath + file);
        }
    }
    const float fileDesignWidth = helper->getFloatValue_json(data, "designWidth");
    const float fileDesignHeight = helper->getFloatValue_json(data, "designHeight");
    // Both numbers have to be positive, or the window size replaces the pair: a width of 960
    // without a height stores the window size, not a mix. It is stored before the tree is built so
    // that it can be looked up while the widgets are made.
    if (fileDesignWidth <= 0 || fileDesignHeight <= 0) {
        guiReader->storeFileDesignSize(fileName, Director::getInstance()->getWinSize());
    } else {
        guiReader->storeFileDesignSize(fileName, Size(fileDesignWidth, fileDesignHeight));
    }
    Widget* widget = widgetFromJsonDictionary(helper->getSubDictionary_json(data, "widgetTree"));
    if (widget == nullptr) {
        return nullptr;
    }
    // A root layout without a size of its own takes the design size written in the file, not the
    // window size that may have been stored in its place.
    if (widget->getContentSize().equals(Size::ZERO) && dynamic_cast<ui::Layout*>(widget)) {
        widget->setContentSize(Size(fileDesignWidth, fileDesignHeight));
    }
    // This runs last because it is given the finished root widget. A file without a widget has
    // returned by now and sets up no animations.
    ActionManagerEx::getInstance()->initWithDictionary(fileName, helper->getSubDictionary_json(data, "animation"),
                                                       widget);
    return widget;
}

// WidgetPropertiesReader0300

Widget* WidgetPropertiesReader0300::createWidget(const rapidjson::Value& data, const char* fullPath,
                                                 const char* fileName)
{
    return createWidgetFromDocument(data, fullPath, fileName);
}

Widget* WidgetPropertiesReader0300::widgetFromJsonDictionary(const rapidjson::Value& data)
{
    if (!withinDepth()) {
        return nullptr;
    }
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const char* classname = helper->getStringValue_json(data, "classname");
    const std::string classType = classname ? classname : "";
    const rapidjson::Value& uiOptions = helper->getSubDictionary_json(data, "options");
    Widget* widget = createGUI(classType);
    // An unknown class drops the whole subtree, because its children are not visited, and the
    // parent goes on with the next sibling. The null test comes first, so bad options are noted
    // only for a class that could be made.
    if (widget == nullptr || !optionsReadable(data, classType)) {
        return nullptr;
    }
    WidgetReaderProtocol* reader = createWidgetReaderProtocol(getWidgetReaderClassName(classType));
    if (reader) {
        setPropsForAllWidgetFromJsonDictionary(reader, widget, uiOptions);
    } else {
        // No reader is registered under the class's own name, as for a custom class. The reader
        // for its built-in type sets the standard options first, then the callback registered for
        // the class gets the custom ones and can override them.
        reader = createWidgetReaderProtocol(getWidgetReaderClassName(widget));
        if (reader) {
            setPropsForAllWidgetFromJsonDictionary(reader, widget, uiOptions);
            rapidjson::Document customJsonDict;
            if (const char* customProperty = helper->getStringValue_json(uiOptions, "customProperty")) {
                // customProperty is a string that itself contains JSON, hence the second parse.
                // Without it the document stays JSON null, and the callback is still called with
                // that.
                parseJson(customJsonDict, customProperty);
            }
            setPropsForAllCustomWidgetFromJsonDictionary(classType, widget, customJsonDict);
        }
    }
    // Raised only while the children are built and lowered right after. A return added in between
    // would leave the count too high and cut off later widgets too early.
    ++_depth;
    const int childrenCount = childrenReadable(data, classType) ? helper->getArrayCount_json(data, "children") : 0;
    for (int i = 0; i < childrenCount; ++i) {
        const rapidjson::Value& subData = helper->getDictionaryFromArray_json(data, "children", i);
        if (Widget* child = widgetFromJsonDictionary(subData)) {
            attachChild(widget, child);
        }
    }
    --_depth;
    return widget;
}

void WidgetPropertiesReader0300::setPropsForAllWidgetFromJsonDictionary(WidgetReaderProtocol* reader, Widget* widget,
                                                                       const rapidjson::Value& options)
{
    reader->setPropsFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader0300::setPropsForAllCustomWidgetFromJsonDictionary(const std::string& classType,
                                                                             Widget* widget,
                                                                             const rapidjson::Value& customOptions)
{
    GUIReader* guiReader = GUIReader::getInstance();
    // Both maps are copied, so the iterators stay valid even if the callback registers another
    // class.
    const GUIReader::ParseObjectMap objects = guiReader->getParseObjectMap();
    const GUIReader::ParseCallBackMap selectors = guiReader->getParseCallBackMap();
    auto object = objects.find(classType);
    auto selector = selectors.find(classType);
    // The callback needs an object and a method registered under the same class name. If either is
    // missing or null, the widget keeps just what its reader set.
    if (object != objects.end() && selector != selectors.end() && object->second && selector->second) {
        (object->second->*(selector->second))(classType, widget, customOptions);
    }
}

Widget* WidgetPropertiesReader0300::createWidgetFromBinary(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode,
                                                           const char* fileName)
{
    GUIReader* guiReader = GUIReader::getInstance();
    float fileDesignWidth = 0.0f;
    float fileDesignHeight = 0.0f;
    Widget* widget = nullptr;
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    // Members are handled in the order the file holds them, so textures and design sizes count for
    // the tree only when they stand before widgetTree.
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        if (key == "textures") {
            const int texturesCount = children[i].GetChildNum();
            stExpCocoNode* textures = children[i].GetChildArray(cocoLoader);
            for (int j = 0; j < texturesCount; ++j) {
                SpriteFrameCache::getInstance()->addSpriteFramesWithFile(textures[j].GetValue(cocoLoader));
            }
        } else if (key == "designWidth") {
            // The container hands out values as text, so numbers are converted here; the JSON path
            // reads them as numbers.
            fileDesignWidth = static_cast<float>(utils::atof(children[i].GetValue(cocoLoader)));
        } else if (key == "designHeight") {
            fileDesignHeight = static_cast<float>(utils::atof(children[i].GetValue(cocoLoader)));
        } else if (key == "widgetTree") {
            if (fileDesignWidth <= 0 || fileDesignHeight <= 0) {
                guiReader->storeFileDesignSize(fileName, Director::getInstance()->getWinSize());
            } else {
                guiReader->storeFileDesignSize(fileName, Size(fileDesignWidth, fileDesignHeight));
            }
            // A widgetTree that is not an object leaves widget null, and the caller then reports
            // the file as not read.
            if (children[i].GetType(cocoLoader) == static_cast<int>(CocoValueKind::Object)) {
                widget = widgetFromBinary(cocoLoader, &children[i]);
            }
            if (widget && widget->getContentSize().equals(Size::ZERO) && dynamic_cast<ui::Layout*>(widget)) {
                widget->setContentSize(Size(fileDesignWidth, fileDesignHeight));
            }
        }
    }
    if (widget == nullptr) {
        return nullptr;
    }
    // A second pass, so that the animations get the finished widget wherever their member stands
    // in the file.
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(children[i].GetName(cocoLoader), "animation") == 0) {
            ActionManagerEx::getInstance()->initWithBinary(fileName, widget, cocoLoader, &children[i]);
            break;
        }
    }
    return widget;
}

Widget* WidgetPropertiesReader0300::widgetFromBinary(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    if (!withinDepth()) {
        return nullptr;
    }
    std::string classname;
    Widget* widget = nullptr;
    stExpCocoNode* optionsNode = nullptr;
    stExpCocoNode* childrenNode = nullptr;
    const int count = pCocoNode->GetChildNum();
    stExpCocoNode* children = pCocoNode->GetChildArray(cocoLoader);
    // The options and children nodes are only remembered in this pass. They can stand before
    // classname, and they are of no use until the widget exists and its class is known.
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (key == "classname") {
            if (value[0] != '\0') {
                classname = value;
                widget = createGUI(classname);
            }
        } else if (key == "options") {
            optionsNode = &children[i];
        } else if (key == "children") {
            childrenNode = &children[i];
        }
    }
    if (widget == nullptr) {
        return nullptr;
    }
    // A missing node is treated as null, so both are accepted. As in the JSON form, options of a
    // wrong kind drop the widget with its subtree, while children of a wrong kind are only noted
    // and skipped.
    const int nullKind = static_cast<int>(CocoValueKind::Null);
    const int optionsKind = optionsNode ? optionsNode->GetType(cocoLoader) : nullKind;
    if (optionsKind != nullKind && optionsKind != static_cast<int>(CocoValueKind::Object)) {
        _notes.note("a " + classname + " whose \"options\" is not an object is left out with its children");
        return nullptr;
    }
    const int childrenKind = childrenNode ? childrenNode->GetType(cocoLoader) : nullKind;
    if (childrenKind != nullKind && childrenKind != static_cast<int>(CocoValueKind::Array)) {
        _notes.note("a " + classname + "'s \"children\" is not an array: left out");
    }
    WidgetReaderProtocol* reader = createWidgetReaderProtocol(getWidgetReaderClassName(classname));
    if (reader) {
        // Without an options node no reader is called and the widget keeps the state it was
        // created with. The JSON form calls its reader even then, with the null value.
        if (optionsNode) {
            setPropsForAllWidgetFromBinary(reader, widget, cocoLoader, optionsNode);
        }
    } else {
        // The same fallback as in widgetFromJsonDictionary: the reader for the built-in type
        // first, the custom callback after it.
        reader = createWidgetReaderProtocol(getWidgetReaderClassName(widget));
        if (reader && optionsNode) {
            setPropsForAllWidgetFromBinary(reader, widget, cocoLoader, optionsNode);
            rapidjson::Document customJsonDict;
            const int optionCount = optionsNode->GetChildNum();
            stExpCocoNode* options = optionsNode->GetChildArray(cocoLoader);
            for (int i = 0; i < optionCount; ++i) {
                if (std::strcmp(options[i].GetName(cocoLoader), "customProperty") == 0) {
                    // The custom text is JSON in the binary form too, so one callback serves both
                    // formats. The first customProperty found is used.
                    parseJson(customJsonDict, options[i].GetValue(cocoLoader));
                    break;
                }
            }
            setPropsForAllCustomWidgetFromJsonDictionary(classname, widget, customJsonDict);
        }
    }
    // The kind is tested again because a wrong one was only noted above; its nodes must not be
    // walked as widgets.
    if (childrenNode && childrenNode->GetType(cocoLoader) == static_cast<int>(CocoValueKind::Array)) {
        ++_depth;
        const int childCount = childrenNode->GetChildNum();
        stExpCocoNode* childArray = childrenNode->GetChildArray(cocoLoader);
        for (int i = 0; i < childCount; ++i) {
            // An element that is not an object cannot describe a widget. It is passed over and its
            // siblings are still built.
            if (childArray[i].GetType(cocoLoader) != static_cast<int>(CocoValueKind::Object)) {
                continue;
            }
            if (Widget* child = widgetFromBinary(cocoLoader, &childArray[i])) {
                attachChild(widget, child);
            }
        }
        // Matches the increment above on every path through the loop, so a sibling of this widget
        // starts at the same depth.
        --_depth;
    }
    return widget;
}

void WidgetPropertiesReader0300::setPropsForAllWidgetFromBinary(WidgetReaderProtocol* reader, Widget* widget,
                                                               CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
{
    reader->setPropsFromBinary(widget, cocoLoader, pCocoNode);
}

} // namespace lystudio
