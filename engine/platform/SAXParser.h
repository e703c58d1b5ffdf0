// An event interface over XML for readers that want callbacks rather than a tree.
//
// SAXParser parses the bytes into a tinyxml2 document, then walks it once and reports each
// element's start (with its attributes) and end, and each text node, to its SAXDelegator,
// in document order. The delegator is not owned. The parse status is not consulted: a
// document with a syntax error yields whatever nodes were built before it (possibly
// none), so delegators must tolerate a truncated or empty stream of events.
#pragma once

#include <cstddef>
#include <string>

namespace lyra {

class SAXDelegator
{
public:
    virtual ~SAXDelegator() {}
    // ctx is the reporting SAXParser. atts holds name, value, name, value, ... and ends with
    // a null pointer; the pointers are valid only during the call.
    virtual void startElement(void* ctx, const char* name, const char** atts) = 0;
    virtual void endElement(void* ctx, const char* name) = 0;
    // len is the text's length in bytes.
    virtual void textHandler(void* ctx, const char* s, int len) = 0;
};

class SAXParser
{
public:
    SAXParser();
    ~SAXParser();

    // The encoding is ignored (tinyxml2 reads UTF-8). Returns true.
    bool init(const char* encoding);

    // Walks the document in the bytes. Returns true (a syntax error is not reported here; see
    // getErrorText).
    bool parse(const char* xmlData, size_t dataLength);
    // Reads the file through FileUtils first. Returns false only when it cannot be read.
    bool parse(const std::string& filename);

    void setDelegator(SAXDelegator* delegator);

    // What was wrong with the last document parsed, for a reader's line naming the file ("the
    // XML does not parse (XML_ERROR_MISMATCHED_ELEMENT at line 12)"); empty when it parsed whole.
    const std::string& getErrorText() const { return _errorText; }

    // Called during a walk; each forwards to the delegator of the parser in ctx (if any).
    static void startElement(void* ctx, const char* name, const char** atts);
    static void endElement(void* ctx, const char* name);
    static void textHandler(void* ctx, const char* name, int len);

private:
    SAXDelegator* _delegator;
    std::string _errorText;
};

} // namespace lyra
