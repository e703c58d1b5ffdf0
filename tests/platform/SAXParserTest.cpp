/*
 * Feeds small XML texts to SAXParser and checks the callbacks it makes. RecordingDelegator turns
 * each callback into a line of text and keeps the context pointer that came with it. parseEvents
 * runs one in-memory parse with a fresh parser and recorder, checks the result and the contexts,
 * and hands back the lines for comparison. The file test records through its own parser, since it
 * needs a path and expects some parses to fail.
 */
#include <gtest/gtest.h>

#include "FileFixtures.h"
#include "platform/SAXParser.h"

#include <cstring>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

// Records every callback as one line of text.
class RecordingDelegator : public SAXDelegator
{
public:
    std::vector<std::string> events;
    std::vector<void*> contexts;

    void startElement(void* ctx, const char* name, const char** atts) override
    {
        std::string line = std::string("start ") + name + " [";
        // The attributes come as one flat list, name then value, ended by a null pointer: x="1"
        // y="2" is recorded as x,1,y,2. An element without attributes must still pass a list
        // holding just that null, because the loop reads *atts at once.
        for (const char** p = atts; *p; ++p) {
            line += std::string(p == atts ? "" : ",") + *p;
        }
        events.push_back(line + "]");
        contexts.push_back(ctx);
    }
    void endElement(void* ctx, const char* name) override
    {
        events.push_back(std::string("end ") + name);
        contexts.push_back(ctx);
    }
    void textHandler(void* ctx, const char* s, int len) override
    {
        events.push_back("text " + std::string(s, len) + " " + std::to_string(len));
        // The length counts bytes, so 登录 gives 6 in UTF-8. The text must also end in a zero byte
        // exactly there, for handlers that ignore the length.
        EXPECT_EQ(static_cast<size_t>(len), std::strlen(s));
        contexts.push_back(ctx);
    }
};

std::vector<std::string> parseEvents(const std::string& xml)
{
    SAXParser parser;
    RecordingDelegator delegator;
    EXPECT_TRUE(parser.init("UTF-8"));
    parser.setDelegator(&delegator);
    EXPECT_TRUE(parser.parse(xml.data(), xml.size()));
    // Each callback must carry the parser itself as its context.
    for (void* ctx : delegator.contexts) {
        EXPECT_EQ(ctx, &parser);
    }
    return delegator.events;
}

TEST(SAXParserTest, EventsFollowTheDocumentOrder)
{
    struct Case
    {
        const char* xml;
        std::vector<std::string> events;
    };
    // Comments, the XML declaration and the DOCTYPE give no event. Entities arrive decoded, and a
    // CDATA section is a text event separate from its neighbours.
    const std::vector<Case> cases = {
        {R"(<a x="1" y="2">hi</a>)", {"start a [x,1,y,2]", "text hi 2", "end a"}},
        {"<a/>", {"start a []", "end a"}},
        {"<!-- note --><a><!-- inside -->t</a>", {"start a []", "text t 1", "end a"}},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a>&amp;&lt;</a>", {"start a []", "text &< 2", "end a"}},
        {"<map><layer name=\"g\"><tile gid=\"3\"/></layer></map>",
         {"start map []", "start layer [name,g]", "start tile [gid,3]", "end tile", "end layer", "end map"}},
        {"<a>x<![CDATA[<raw>]]>y</a>", {"start a []", "text x 1", "text <raw> 5", "text y 1", "end a"}},
        // Whitespace inside text is kept; whitespace alone between elements is no node.
        {"<a> x <b/>\n</a>", {"start a []", "text  x  3", "start b []", "end b", "end a"}},
        {"<a>登录</a>", {"start a []", "text 登录 6", "end a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseEvents(c.xml), c.events) << c.xml;
    }
}

TEST(SAXParserTest, SyntaxErrorsAreNotReported)
{
    for (const char* broken : {"<a><b></a>", "<a", "", "not xml at all", "<a x=1/>"}) {
        std::vector<std::string> events = parseEvents(broken);
        // Whatever comes must still be balanced element by element.
        int depth = 0;
        for (const auto& event : events) {
            // rfind at position 0 is a prefix test; text events count as 0.
            depth += event.rfind("start", 0) == 0 ? 1 : event.rfind("end", 0) == 0 ? -1 : 0;
            // Checked at each step, since an end before its start would still sum to 0.
            EXPECT_GE(depth, 0) << broken;
        }
        EXPECT_EQ(depth, 0) << broken;
    }
    SAXParser parser;
    EXPECT_TRUE(parser.parse(nullptr, 0));
}

TEST(SAXParserTest, ParsesWithoutDelegator)
{
    SAXParser parser;
    const std::string xml = "<a b=\"c\">text</a>";
    EXPECT_TRUE(parser.parse(xml.data(), xml.size()));
}

TEST(SAXParserTest, FileParseGoesThroughFileUtils)
{
    DeviceDirs dirs;
    writeFile(dirs.bundle + "/maps/level.tmx", "<map version=\"1.0\"><layer/></map>");
    SAXParser parser;
    RecordingDelegator delegator;
    parser.setDelegator(&delegator);
    EXPECT_TRUE(parser.parse(std::string("maps/level.tmx")));
    EXPECT_EQ(delegator.events, (std::vector<std::string>{"start map [version,1.0]", "start layer []",
                                                          "end layer", "end map"}));

    // Emptied so the last check proves that neither failed parse sent an event.
    delegator.events.clear();
    EXPECT_FALSE(parser.parse(std::string("maps/absent.tmx")));
    writeFile(dirs.bundle + "/maps/empty.tmx", "");
    // An empty file fails, whereas an empty buffer parses as true in the syntax error test.
    EXPECT_FALSE(parser.parse(std::string("maps/empty.tmx")));
    EXPECT_TRUE(delegator.events.empty());
}

} // namespace
} // namespace lyra::test
