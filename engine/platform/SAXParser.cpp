/*
 * Feeds XML to callback-style readers by building a whole tinyxml2 tree first and walking it
 * afterwards. The file overload of parse loads the bytes and hands them to the byte overload,
 * which records any error text and then lets a visitor walk the tree. The visitor calls the static
 * handlers with the parser as ctx, and these pass each event on to the delegator, so the delegator
 * has to be set before parse.
 */
#include "platform/SAXParser.h"

#include "platform/FileUtils.h"

#include <tinyxml2.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace lyra {

namespace {

// Turns a tinyxml2 walk into the parser's callbacks. Every visit answers true so that the
// walk covers the whole document.
class XmlSaxHander : public tinyxml2::XMLVisitor
{
public:
    explicit XmlSaxHander(SAXParser* parser) : _parser(parser) {}

    // Answering false would make tinyxml2 skip the element's children.
    bool VisitEnter(const tinyxml2::XMLElement& element,
                    const tinyxml2::XMLAttribute* firstAttribute) override
    {
        // Flat name and value pairs: x="1" y="2" becomes x, 1, y, 2, null. An element without
        // attributes gives just the null, so atts itself is never null. The strings belong to the
        // document and die with it.
        std::vector<const char*> attributes;
        for (const tinyxml2::XMLAttribute* attribute = firstAttribute; attribute;
             attribute = attribute->Next()) {
            attributes.push_back(attribute->Name());
            attributes.push_back(attribute->Value());
        }
        attributes.push_back(nullptr);
        SAXParser::startElement(_parser, element.Value(), attributes.data());
        return true;
    }

    bool VisitExit(const tinyxml2::XMLElement& element) override
    {
        SAXParser::endElement(_parser, element.Value());
        return true;
    }

    bool Visit(const tinyxml2::XMLText& text) override
    {
        const char* value = text.Value();
        size_t length = std::strlen(value);
        // The handler takes an int, so a longer text is reported only up to INT_MAX bytes.
        SAXParser::textHandler(_parser, value, length > INT_MAX ? INT_MAX : static_cast<int>(length));
        return true;
    }

    bool Visit(const tinyxml2::XMLUnknown&) override { return true; }

private:
    SAXParser* _parser;
};

} // namespace

SAXParser::SAXParser() : _delegator(nullptr) {}

SAXParser::~SAXParser() = default;

bool SAXParser::init(const char*)
{
    return true;
}

bool SAXParser::parse(const char* xmlData, size_t dataLength)
{
    // Entities are decoded, and whitespace within text is kept rather than collapsed.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    _errorText.clear();
    // Null data skips Parse, so the walk below covers an empty document and reports no events.
    if (xmlData) {
        document.Parse(xmlData, dataLength);
    }
    if (!xmlData || document.Error()) {
        _errorText = xmlData ? std::string("the XML does not parse (") + document.ErrorName() + " at line " +
                                   std::to_string(document.ErrorLineNum()) + ")"
                             : std::string("no XML");
    }
    XmlSaxHander handler(this);
    return document.Accept(&handler);
}

bool SAXParser::parse(const std::string& filename)
{
    FileUtils* utils = FileUtils::getInstance();
    if (!utils) {
        return false;
    }
    Data data = utils->getDataFromFile(filename, false, kFileSizeHint);
    if (data.isNull()) {
        return false;
    }
    return parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

void SAXParser::setDelegator(SAXDelegator* delegator)
{
    _delegator = delegator;
}

void SAXParser::startElement(void* ctx, const char* name, const char** atts)
{
    // ctx must have been a SAXParser pointer when it became void*, as the cast cannot check it.
    auto* parser = static_cast<SAXParser*>(ctx);
    if (parser && parser->_delegator) {
        parser->_delegator->startElement(ctx, name, atts);
    }
}

void SAXParser::endElement(void* ctx, const char* name)
{
    auto* parser = static_cast<SAXParser*>(ctx);
    if (parser && parser->_delegator) {
        parser->_delegator->endElement(ctx, name);
    }
}

void SAXParser::textHandler(void* ctx, const char* name, int len)
{
    auto* parser = static_cast<SAXParser*>(ctx);
    if (parser && parser->_delegator) {
        parser->_delegator->textHandler(ctx, name, len);
    }
}

} // namespace lyra
