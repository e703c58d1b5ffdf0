/*
 * A getter looks in two stores in turn: _dict, which the setters fill, and then _doc, the JSON
 * document that parse fills. If neither holds the key, the caller's default comes back. A value
 * set at run time therefore hides a file member of the same name without changing the document.
 * When a scene is read, serialize takes the file path from the component record and hands it to
 * parse, whose result becomes its own.
 */
#include "editor-support/scene/ComAttribute.h"

#include "editor-support/scene/ComBase.h"
#include "editor-support/DictionaryHelper.h"
#include "platform/FileUtils.h"

using namespace lyra;

namespace lystudio {

ObjectFactory::TInfo ComAttribute::Type("ComAttribute", &ComAttribute::createInstance);

ComAttribute::ComAttribute()
{
    _name = "LYComAttribute";
}

ComAttribute::~ComAttribute() = default;

ComAttribute* ComAttribute::create()
{
    auto* com = new ComAttribute();
    if (com->init()) {
        com->autorelease();
        return com;
    }
    delete com;
    return nullptr;
}

Ref* ComAttribute::createInstance()
{
    return create();
}

bool ComAttribute::init()
{
    return true;
}

void ComAttribute::setInt(const std::string& key, int value)
{
    // Indexing creates the entry or overwrites it, so the last setter called for a key wins,
    // whatever type the earlier value had.
    _dict[key] = Value(value);
}

void ComAttribute::setFloat(const std::string& key, float value)
{
    _dict[key] = Value(value);
}

void ComAttribute::setBool(const std::string& key, bool value)
{
    _dict[key] = Value(value);
}

void ComAttribute::setString(const std::string& key, const std::string& value)
{
    _dict[key] = Value(value);
}

bool ComAttribute::inDocument(const std::string& key) const
{
    // The IsObject test has to come first: a lookup by name is valid only on a JSON object, while
    // _doc is null before the first parse and may be an array or a number after one.
    return _doc.IsObject() && DictionaryHelper::getInstance()->checkObjectExist_json(_doc, key.c_str());
}

int ComAttribute::getInt(const std::string& key, int def) const
{
    auto it = _dict.find(key);
    // A key found here settles the result. The stored value is converted even if another setter
    // wrote it, and def is not used.
    if (it != _dict.end()) {
        return it->second.asInt();
    }
    if (inDocument(key)) {
        return DictionaryHelper::getInstance()->getIntValue_json(_doc, key.c_str());
    }
    return def;
}

float ComAttribute::getFloat(const std::string& key, float def) const
{
    auto it = _dict.find(key);
    if (it != _dict.end()) {
        return it->second.asFloat();
    }
    if (inDocument(key)) {
        return DictionaryHelper::getInstance()->getFloatValue_json(_doc, key.c_str());
    }
    return def;
}

bool ComAttribute::getBool(const std::string& key, bool def) const
{
    auto it = _dict.find(key);
    if (it != _dict.end()) {
        return it->second.asBool();
    }
    if (inDocument(key)) {
        return DictionaryHelper::getInstance()->getBooleanValue_json(_doc, key.c_str());
    }
    return def;
}

std::string ComAttribute::getString(const std::string& key, const std::string& def) const
{
    auto it = _dict.find(key);
    if (it != _dict.end()) {
        return it->second.asString();
    }
    if (inDocument(key)) {
        const char* text = DictionaryHelper::getInstance()->getStringValue_json(_doc, key.c_str());
        // A member can exist and still give no text. Building a std::string from a null pointer is
        // undefined, so that case falls through to def.
        if (text != nullptr) {
            return text;
        }
    }
    return def;
}

bool ComAttribute::serialize(void* r)
{
    auto* data = static_cast<ComponentSerializeData*>(r);
    ComponentFields fields;
    // Child 3 holds the file data in the binary form here; the other components pass 4. A file
    // that gives no resource type leaves it at -1, so it is refused like any other nonzero type.
    if (!fields.read(data, 3) || !fields.hasClassName || !fields.hasFileData || !fields.hasPath ||
        fields.resourceType != 0) {
        return false;
    }
    // The name is set before the file is read, so it stays changed even when parse fails.
    setName(fields.name);
    return parse(FileUtils::getInstance()->fullPathForFilename(fields.path));
}

bool ComAttribute::parse(const std::string& jsonFile)
{
    if (FileUtils::getInstance()->noteIfMissing(jsonFile)) {
        return false;
    }
    const std::string text = FileUtils::getInstance()->getStringFromFile(jsonFile);
    std::string wrong;
    if (!parseJson(_doc, text.c_str(), text.size(), &wrong)) {
        FileUtils::noteFileNotRead(jsonFile, wrong);
        return false;
    }
    return true;
}

} // namespace lystudio
