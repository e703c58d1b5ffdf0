// Turns a GUI layout exported by the editor into a tree of widgets. Reads the JSON form and
// the binary .lsb container, picks the format generation from the file's version (files
// before 250 go to the legacy reader), registers the layout's sprite sheets, records its
// design size, builds the widget tree through the object factory and each widget's reader,
// and hands the layout's "animation" section to the UI action manager.
//
// A file that cannot be read or parsed, a null root, or a binary file older than 250 gives
// null, said in a line naming the file; unknown classes are skipped. What a read leaves out
// (a widget whose options are not an object, children that are not an array, widgets nested
// too deep) is said once per read in a line naming the file. Widget trees nested deeper than
// kMaxWidgetDepth are cut there: a widget's resize refits its subtree twice per level, so the
// cost of one resize doubles with every level, and a hostile file must not stall the reader
// (or exhaust the stack). Main thread only; reads never nest.
#pragma once

#include <map>
#include <string>

#include "base/Ref.h"
#include "base/Value.h"
#include "editor-support/FileNotes.h"
#include "editor-support/StudioJson.h"
#include "math/Geometry.h"

namespace lyra::ui {
class Widget;
}

namespace lystudio {

using lyra::Ref;

class CocoLoader;
struct stExpCocoNode;
class WidgetReaderProtocol;

using SEL_ParseEvent = void (Ref::*)(const std::string&, Ref*, const rapidjson::Value&);

class GUIReader : public Ref
{
public:
    using ParseObjectMap = std::map<std::string, Ref*>;
    using ParseCallBackMap = std::map<std::string, SEL_ParseEvent>;

    static GUIReader* getInstance();
    static void destroyInstance();

    // The root widget (autoreleased), or null.
    lyra::ui::Widget* widgetFromJsonFile(const char* fileName);
    lyra::ui::Widget* widgetFromBinaryFile(const char* fileName);

    // a.b.c.d as a*1000 + b*100 + c*10 + d; 0 for a text shorter than 7 characters.
    int getVersionInteger(const char* str);
    void storeFileDesignSize(const char* fileName, const lyra::Size& size);
    // The design size stored for the file, zero when none was.
    lyra::Size getFileDesignSize(const char* fileName) const;

    void setFilePath(const std::string& strFilePath) { m_strFilePath = strFilePath; }
    const std::string& getFilePath() const { return m_strFilePath; }

    ParseObjectMap getParseObjectMap() { return _mapObject; }
    ParseCallBackMap getParseCallBackMap() { return _mapParseSelector; }

    ~GUIReader() override;

protected:
    GUIReader();

    std::string m_strFilePath;
    lyra::ValueMap _fileDesignSizes;
    ParseObjectMap _mapObject;
    ParseCallBackMap _mapParseSelector;
};

class WidgetPropertiesReader : public Ref
{
public:
    static constexpr int kMaxWidgetDepth = 16;

    ~WidgetPropertiesReader() override = default;

    virtual lyra::ui::Widget* createWidget(const rapidjson::Value& dic, const char* fullPath, const char* fileName) = 0;
    virtual lyra::ui::Widget* widgetFromJsonDictionary(const rapidjson::Value& dic) = 0;
    virtual void setPropsForAllWidgetFromJsonDictionary(WidgetReaderProtocol* reader, lyra::ui::Widget* widget,
                                                        const rapidjson::Value& options) = 0;
    virtual void setPropsForAllCustomWidgetFromJsonDictionary(const std::string& classType, lyra::ui::Widget* widget,
                                                              const rapidjson::Value& customOptions) = 0;
    virtual lyra::ui::Widget* createWidgetFromBinary(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode,
                                                     const char* fileName) = 0;
    virtual lyra::ui::Widget* widgetFromBinary(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) = 0;
    virtual void setPropsForAllWidgetFromBinary(WidgetReaderProtocol* reader, lyra::ui::Widget* widget,
                                                CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) = 0;

    void setAnchorPointForWidget(lyra::ui::Widget* widget, const rapidjson::Value& options);
    // Says what this read left out of the file, if anything, in one line naming it.
    void sayReadInPart(const std::string& fileName) { _notes.sayReadInPart(fileName); }

protected:
    std::string getWidgetReaderClassName(const std::string& classname);
    std::string getWidgetReaderClassName(lyra::ui::Widget* widget);
    std::string getGUIClassName(const std::string& name);
    lyra::ui::Widget* createGUI(const std::string& classname);
    WidgetReaderProtocol* createWidgetReaderProtocol(const std::string& classname);
    // The sprite sheets, design size, root widget and actions of a JSON document, through
    // this reader's widgetFromJsonDictionary.
    lyra::ui::Widget* createWidgetFromDocument(const rapidjson::Value& data, const char* fullPath,
                                               const char* fileName);
    // Attaches a built child by the parent's kind: page views take it as a page, list views as an
    // item, layouts as a child; other widgets shift it by their anchor point first.
    void attachChild(lyra::ui::Widget* widget, lyra::ui::Widget* child);
    // Whether a widget at the current depth may be read; notes the limit when it may not.
    bool withinDepth();
    // Whether a widget's JSON may be read: its options an object (or none) and its children
    // an array (or none); notes what is not. A widget whose options are of another kind is
    // left out with its children; children of another kind are left out.
    bool optionsReadable(const rapidjson::Value& data, const std::string& classname);
    bool childrenReadable(const rapidjson::Value& data, const std::string& classname);

    std::string m_strFilePath;
    int _depth = 0;
    FileNotes _notes;
};

class WidgetPropertiesReader0250 : public WidgetPropertiesReader
{
public:
    lyra::ui::Widget* createWidget(const rapidjson::Value& dic, const char* fullPath, const char* fileName) override;
    lyra::ui::Widget* widgetFromJsonDictionary(const rapidjson::Value& dic) override;
    void setPropsForAllWidgetFromJsonDictionary(WidgetReaderProtocol* reader, lyra::ui::Widget* widget,
                                                const rapidjson::Value& options) override
    {
    }
    void setPropsForAllCustomWidgetFromJsonDictionary(const std::string& classType, lyra::ui::Widget* widget,
                                                      const rapidjson::Value& customOptions) override
    {
    }
    lyra::ui::Widget* createWidgetFromBinary(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode,
                                             const char* fileName) override
    {
        return nullptr;
    }
    lyra::ui::Widget* widgetFromBinary(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override { return nullptr; }
    void setPropsForAllWidgetFromBinary(WidgetReaderProtocol* reader, lyra::ui::Widget* widget, CocoLoader* cocoLoader,
                                        stExpCocoNode* pCocoNode) override
    {
    }

    virtual void setPropsForWidgetFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setColorPropsForWidgetFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForButtonFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForCheckBoxFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForImageViewFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLabelFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLabelAtlasFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLabelBMFontFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLoadingBarFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForSliderFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForTextFieldFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForLayoutFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);
    virtual void setPropsForScrollViewFromJsonDictionary(lyra::ui::Widget* widget, const rapidjson::Value& options);

private:
    // A legacy texture name: a sprite-frame name when the widget uses merged textures, else
    // a local file under the layout's directory (an empty name stays empty).
    std::string textureName(const rapidjson::Value& options, const char* key, bool merged);
};

class WidgetPropertiesReader0300 : public WidgetPropertiesReader
{
public:
    lyra::ui::Widget* createWidget(const rapidjson::Value& dic, const char* fullPath, const char* fileName) override;
    lyra::ui::Widget* widgetFromJsonDictionary(const rapidjson::Value& dic) override;
    void setPropsForAllWidgetFromJsonDictionary(WidgetReaderProtocol* reader, lyra::ui::Widget* widget,
                                                const rapidjson::Value& options) override;
    void setPropsForAllCustomWidgetFromJsonDictionary(const std::string& classType, lyra::ui::Widget* widget,
                                                      const rapidjson::Value& customOptions) override;
    lyra::ui::Widget* createWidgetFromBinary(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode,
                                             const char* fileName) override;
    lyra::ui::Widget* widgetFromBinary(CocoLoader* cocoLoader, stExpCocoNode* pCocoNode) override;
    void setPropsForAllWidgetFromBinary(WidgetReaderProtocol* reader, lyra::ui::Widget* widget, CocoLoader* cocoLoader,
                                        stExpCocoNode* pCocoNode) override;
    virtual void setPropsForAllCustomWidgetFromBinary(const std::string& classType, lyra::ui::Widget* widget,
                                                      CocoLoader* cocoLoader, stExpCocoNode* pCocoNode)
    {
    }
};

} // namespace lystudio
