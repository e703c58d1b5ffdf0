// Game messages (CMsg): the wire layout, integer widths, cursor moves, bounded access and
// inflation; the layout-text normaliser and the protocol table of "network/Protocol.xml";
// the frame cutter and the delivery of frames to PressNetWorkMsg without a socket.
#include <gtest/gtest.h>

#include "NetTestSupport.h"

#include "network/CMsg.h"
#include "network/MyZipUtils.h"
#include "network/sNetWork.h"

#include "BaseLib/Log.h"

#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace game::test;

namespace {

using Bytes = std::vector<unsigned char>;

// Messages are ended through CMsg::Release, so a plain delete in the smart pointer would bypass
// it. With this deleter a message is also released when an assertion leaves the test early.
struct MsgDeleter
{
    void operator()(CMsg* msg) const { CMsg::Release(msg); }
};
using MsgPtr = std::unique_ptr<CMsg, MsgDeleter>;

Bytes bytesOf(const CMsg& msg)
{
    return Bytes(msg.GetBuffer(), msg.GetBuffer() + msg.GetSize());
}

// Packs a body in one call. Window bits of 15 give a zlib stream, and 16 more give a gzip one. The
// output has room for the worst case, so a single Z_FINISH is enough to end the stream.
Bytes deflate(const std::string& body, bool gzip)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, gzip ? 16 + 15 : 15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, body.size()) + 32);
    // zlib declares its input pointer without const but does not write through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // This reaches zlib's function and not the one being defined: the argument types choose it.
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A received frame: length, the 0x78 0x9C marker, then the stream.
Bytes compressedFrame(const Bytes& stream)
{
    // The length is big-endian and leaves out its own two bytes, hence stream size + 2 for the
    // marker. A stream of 300 bytes gives 302, written as 0x01 0x2E. The marker stands where other
    // frames have mode and action, so this frame reads as mode 120, action 156.
    Bytes frame = {static_cast<unsigned char>((stream.size() + 2) >> 8), static_cast<unsigned char>(stream.size() + 2),
                   0x78, 0x9C};
    frame.insert(frame.end(), stream.begin(), stream.end());
    return frame;
}

// A new message has five header bytes: two for the length, then mode, action and a zero. The
// length field is the size less 2 and follows each write: 5 bytes show 3, and after integers of 1,
// 2 and 4 bytes the size is 12 and the field 0x0A.
TEST(CMsgTest, OutgoingMessageLayout)
{
    MsgPtr msg(CMsg::CreateMsgByType(3, 7));
    EXPECT_EQ((Bytes{0x00, 0x03, 0x03, 0x07, 0x00}), bytesOf(*msg));
    EXPECT_EQ(5, msg->GetCursor());
    msg->WriteInt(1, 1);
    msg->WriteInt(258, 2);
    msg->WriteInt(1, 4);
    EXPECT_EQ((Bytes{0x00, 0x0A, 0x03, 0x07, 0x00, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01}), bytesOf(*msg));
    EXPECT_EQ(12u, msg->GetSize());
    EXPECT_EQ(3, msg->GetMode());
    EXPECT_EQ(7, msg->GetAction());
    EXPECT_FALSE(msg->needunzip());

    msg->WriteStr("ab", 2);
    // A null text still takes its full width, as zero bytes: 12 + 2 + 3 = 17, so the length field
    // becomes 15.
    msg->WriteStr(nullptr, 3);
    EXPECT_EQ(17u, msg->GetSize());
    EXPECT_EQ((Bytes{0x00, 0x0F}), Bytes(msg->GetBuffer(), msg->GetBuffer() + 2));
    EXPECT_EQ((Bytes{'a', 'b', 0, 0, 0}), Bytes(msg->GetBuffer() + 12, msg->GetBuffer() + 17));
    msg->WritePackSize(0x1234);
    EXPECT_EQ((Bytes{0x12, 0x34}), Bytes(msg->GetBuffer(), msg->GetBuffer() + 2));
    EXPECT_EQ(17u, msg->GetSize()) << "the length field alone changes";
}

// Widths 1, 2, 4 and 8 are written high byte first, widths 3, 5, 6 and 7 low byte first. Reading
// gives the sign back at width 8 alone: -1 written in two bytes returns as 65535. A change to
// either rule would alter the wire format.
TEST(CMsgTest, IntegerWidthsWriteAndRead)
{
    struct Case
    {
        int64_t value;
        int width;
        Bytes written;
        int64_t readBack;
    };
    const Case cases[] = {
        {-2, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2},
        {2147483648LL, 8, {0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}, 2147483648LL},
        {-1, 2, {0xFF, 0xFF}, 65535},
        {-1, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295LL},
        {0x1234567, 4, {0x01, 0x23, 0x45, 0x67}, 0x1234567},
        {0x10203, 3, {0x03, 0x02, 0x01}, 0x10203},
        {-1, 1, {0xFF}, 255},
        {0x0102030405LL, 5, {0x05, 0x04, 0x03, 0x02, 0x01}, 0x0102030405LL},
        {0x010203040506LL, 6, {0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x010203040506LL},
        {0x01020304050607LL, 7, {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, 0x01020304050607LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        MsgPtr msg(CMsg::CreateMsgByType(1, 1));
        ASSERT_TRUE(msg->WriteInt(c.value, c.width));
        EXPECT_EQ(c.written, Bytes(msg->GetBuffer() + 5, msg->GetBuffer() + 5 + c.width));
        const Bytes frame = bytesOf(*msg);
        // The value is read from a copy of the frame because the writer's cursor already stands
        // behind it, while a received message starts at the first field, byte 5.
        MsgPtr received(CMsg::CreateMsg(frame.data(), static_cast<int>(frame.size())));
        EXPECT_EQ(c.readBack, received->ReadInt(c.width));
        EXPECT_EQ(5 + c.width, received->GetCursor());
    }
}

// With false, Jump moves the reading cursor and holds it between the first field and the end of
// the message. With true, it also sets the message's end and its length field.
TEST(CMsgTest, JumpKeepsReadingCursorInsideAndEndsWrittenMessages)
{
    Bytes frame(20, 0);
    // A frame of 20 bytes carries the length 18.
    frame[1] = 18;
    MsgPtr received(CMsg::CreateMsg(frame.data(), 20));
    received->Jump(-10, false);
    EXPECT_EQ(5, received->GetCursor());
    received->Jump(100, false);
    EXPECT_EQ(20, received->GetCursor());
    // The cursor stands at 20 here, so the sum is 9,000,020. This limit sends it back to 5 instead
    // of stopping at the end as the jump before did.
    received->Jump(9000000, false);
    EXPECT_EQ(5, received->GetCursor()) << "a cursor at or past 8,388,608 goes back to the first field";

    MsgPtr sent(CMsg::CreateMsgByType(1, 2));
    // From 5 the end moves to 8, so the length field becomes 6.
    sent->Jump(3, true);
    EXPECT_EQ(8u, sent->GetSize());
    EXPECT_EQ((Bytes{0x00, 0x06}), Bytes(sent->GetBuffer(), sent->GetBuffer() + 2));
    sent->Jump(-100, true);
    EXPECT_EQ(0u, sent->GetSize()) << "a written message cannot end before its start";
    sent->Jump(CMsg::kBufferSize + 10, true);
    EXPECT_EQ(static_cast<uint32_t>(CMsg::kBufferSize), sent->GetSize()) << "nor past its buffer";
}

// Integer widths run from 1 to 8. A call outside them returns false or 0 and moves neither cursor
// nor size, so the message still has its five header bytes after the loop.
TEST(CMsgTest, AccessPastTheBufferOrWithBadWidthsIsRefused)
{
    MsgPtr msg(CMsg::CreateMsgByType(1, 2));
    EXPECT_FALSE(msg->IsSpoilt());
    for (int width : {0, 9, 16, -1}) {
        EXPECT_FALSE(msg->WriteInt(1, width)) << width;
        EXPECT_EQ(0, msg->ReadInt(width)) << width;
    }
    EXPECT_EQ(5u, msg->GetSize());
    EXPECT_EQ(5, msg->GetCursor());

    // The cursor starts at 5, so this jump leaves it three bytes before the buffer's end. After
    // the two-byte integer one byte is left: two-byte texts can then be neither written nor read,
    // and the size stays at one below the buffer.
    msg->Jump(CMsg::kBufferSize - 5 - 3, true);
    EXPECT_EQ(CMsg::kBufferSize - 3, msg->GetCursor());
    EXPECT_FALSE(msg->WriteInt(7, 4)) << "four bytes do not fit in the last three";
    EXPECT_TRUE(msg->WriteInt(7, 2));
    EXPECT_FALSE(msg->WriteStr("xy", 2));
    EXPECT_EQ(nullptr, msg->ReadStr(2));
    EXPECT_EQ(nullptr, msg->ReadStr(-1));
    EXPECT_FALSE(msg->WriteStr("xy", -1));
    EXPECT_EQ(static_cast<uint32_t>(CMsg::kBufferSize - 1), msg->GetSize());
    EXPECT_TRUE(msg->IsSpoilt()) << "a refused write marks the message, never to be sent";

    // Reads past what was received give the zero bytes behind it.
    const unsigned char frame[] = {0x00, 0x04, 0x01, 0x02, 0x00, 0x41};
    MsgPtr received(CMsg::CreateMsg(frame, sizeof frame));
    // The single body byte is read here, and the cursor then stands at the message's end. The next
    // reads go past it and give 0 and an empty text instead of failing.
    EXPECT_EQ(0x41, received->ReadInt(1));
    EXPECT_EQ(0, received->ReadInt(4));
    EXPECT_STREQ("", received->ReadStr(3));

    EXPECT_EQ(nullptr, CMsg::CreateMsg(frame, -1));
    // A frame as large as the buffer itself is already refused.
    EXPECT_EQ(nullptr, CMsg::CreateMsg(frame, CMsg::kBufferSize));
    // Releasing null must do nothing.
    CMsg::Release(nullptr);
}

// The ended message fills bytes 1005 to 1804 with 0xFF. The next ones look at more than that
// range, by reading 2,400 bytes or by stretching their end over 2,000 bytes they never wrote, and
// must find zeros. Repeating the round lets buffers released in one be taken up in the next.
TEST(CMsgTest, NewMessagesShowNoBytesOfEndedOnes)
{
    for (int round = 0; round < 3; ++round) {
        CMsg* old = CMsg::CreateMsgByType(0xEE, 0xEE);
        old->Jump(1000, true);
        for (int i = 0; i < 100; ++i) {
            old->WriteInt(-1, 8);
        }
        CMsg::Release(old);
        const unsigned char frame[] = {0x00, 0x03, 0x01, 0x02, 0x00};
        MsgPtr received(CMsg::CreateMsg(frame, sizeof frame));
        // The message is five bytes long, so the cursor is held at 5 and the reads below begin
        // there.
        received->Jump(1000, false);
        EXPECT_EQ(5, received->GetCursor());
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(0, received->ReadInt(8)) << i;
        }
        MsgPtr fresh(CMsg::CreateMsgByType(1, 1));
        fresh->Jump(2000, true);
        EXPECT_EQ(std::string(2000, '\0'), std::string(reinterpret_cast<const char*>(fresh->GetBuffer()) + 5, 2000));
    }
}

// A message ended with a secret in it hands its buffer to the next one: whatever the next
// one does with its cursor, every byte up to its size, and every text a read returns, holds
// nothing of the secret.
TEST(CMsgTest, BytesOfAnEndedMessageNeverShowAfterBackwardMoves)
{
    // The bytes a case lets out are searched for this text, and then for any byte the case itself
    // could not have written.
    const std::string secret = "SECRET-PASSWORD-XYZ";
    struct Case
    {
        const char* name;
        std::function<std::string(CMsg&)> build; // the bytes the case lets out
    };
    const Case cases[] = {
        {"integers written over one byte grow the size past the cursor",
         [](CMsg& m) {
             // A write adds its width to the size even when the cursor has gone back, so the size
             // ends at 5 + 1100 = 1105 while byte 5 alone was written. The bytes between must be
             // zeros.
             for (int i = 0; i < 1100; ++i) {
                 m.WriteInt(0x41, 1);
                 m.Jump(-1, false);
             }
             return std::string(reinterpret_cast<const char*>(m.GetBuffer()), m.GetSize());
         }},
        {"texts written over one place",
         [](CMsg& m) {
             // The same with texts: 300 writes of two bytes give a size of 605 with two body bytes
             // written.
             for (int i = 0; i < 300; ++i) {
                 m.WriteStr("ab", 2);
                 m.Jump(-2, false);
             }
             return std::string(reinterpret_cast<const char*>(m.GetBuffer()), m.GetSize());
         }},
        {"a text read over what was written runs on to the first zero",
         [](CMsg& m) {
             // The cursor goes to byte 1000, the text is written there and read again. The
             // returned text may run past the two bytes asked for, so the byte behind "ABCD" has
             // to be zero.
             m.Jump(1000 - 5, true);
             m.WriteStr("ABCD", 4);
             m.Jump(-4, false);
             const char* text = m.ReadStr(2);
             return std::string(text ? text : "");
         }},
        {"a text read in a received message",
         [](CMsg&) {
             std::vector<unsigned char> frame(1000, 'r');
             frame[0] = static_cast<unsigned char>((1000 - 2) >> 8);
             frame[1] = static_cast<unsigned char>(1000 - 2);
             MsgPtr received(CMsg::CreateMsg(frame.data(), static_cast<int>(frame.size())));
             // The cursor lands on 995, five bytes before the end, so the text may hold those five
             // letters and nothing behind them.
             received->Jump(990, false);
             const char* text = received->ReadStr(0);
             return std::string(text ? text : "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMsg* old = CMsg::CreateMsgByType(0xEE, 0xEE);
        // The copies of the secret reach past byte 3000, further than the 1,105 bytes that the
        // longest case lets out.
        for (int at = 5; at < 3000; at += static_cast<int>(secret.size())) {
            old->WriteStr(secret.data(), static_cast<int>(secret.size()));
        }
        CMsg::Release(old);
        MsgPtr msg(CMsg::CreateMsgByType(1, 2));
        const std::string out = c.build(*msg);
        EXPECT_EQ(std::string::npos, out.find("SECRET")) << out.size();
        // The literal is split because a hex escape takes in following hex digits: joined, "A" to
        // "D" would become part of \x02. The zero byte is added separately since a C string would
        // end at it.
        const std::string allowed = std::string(1, '\0') + "\x01\x02" "ABCDabr";
        // The search starts at 2 because the length field may hold other values.
        EXPECT_EQ(std::string::npos, out.find_first_not_of(allowed, 2))
            << "only what this message wrote or zero bytes";
    }
    // Written integers keep the size inside the buffer however often the cursor goes back.
    MsgPtr msg(CMsg::CreateMsgByType(1, 2));
    // The cursor and the end stand 8 bytes before the buffer's end. Going back 8 and writing 8
    // brings the size to the full buffer while the cursor still has 8 bytes ahead, so the next
    // write is refused because of the size and not the cursor.
    msg->Jump(CMsg::kBufferSize - 5 - 8, true);
    msg->Jump(-8, false);
    EXPECT_TRUE(msg->WriteInt(1, 8));
    EXPECT_FALSE(msg->WriteInt(1, 8)) << "the size would pass the buffer";
    EXPECT_FALSE(msg->WriteStr("x", 1));
    EXPECT_EQ(static_cast<uint32_t>(CMsg::kBufferSize), msg->GetSize());
}

// Offset 4 is where the stream begins, behind the length field and the marker. The inflated body
// replaces the stream in place, so size and content change while the marker bytes remain. The
// cursor still starts at 5, one byte into the body.
TEST(CMsgTest, UnzipInflatesZlibAndGzipAndRefusesTheRest)
{
    const std::string body = "\x01\x02hello 登录 " + std::string(3000, 'z');
    for (bool gzip : {false, true}) {
        SCOPED_TRACE(gzip);
        const Bytes frame = compressedFrame(deflate(body, gzip));
        MsgPtr msg(CMsg::CreateMsg(frame.data(), static_cast<int>(frame.size())));
        msg->unzip(4);
        EXPECT_EQ(4 + body.size(), msg->GetSize());
        EXPECT_EQ(0x78, msg->GetMode()) << "mode and action are left as they are";
        EXPECT_EQ(0x9C, msg->GetAction());
        EXPECT_EQ(5, msg->GetCursor());
        EXPECT_EQ(body, std::string(reinterpret_cast<const char*>(msg->GetBuffer()) + 4, body.size()));
        EXPECT_EQ(0, msg->GetBuffer()[msg->GetSize()]) << "a zero byte follows";
        // The body is now plain text, so a second call finds no stream and leaves the message
        // empty. Callers must inflate a message once.
        msg->unzip(4);
        EXPECT_EQ(4u, msg->GetSize()) << "the body is no longer a stream";
    }

    struct Broken
    {
        const char* name;
        Bytes stream;
    };
    // Repeated letters pack into a short stream, so even the halved one fits into a frame easily.
    Bytes whole = deflate(std::string(100000, 'a'), false);
    Bytes truncated(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
    // The inflated body would fill the whole buffer, but the first 4 bytes are taken, so it cannot
    // fit.
    const Bytes oversized = deflate(std::string(CMsg::kBufferSize, 'b'), false);
    const Broken cases[] = {
        {"truncated", truncated},
        {"not a stream", {0x01, 0x02, 0x03, 0x04}},
        {"empty", {}},
        {"bigger than the room after the offset", oversized},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = compressedFrame(c.stream);
        MsgPtr msg(CMsg::CreateMsg(frame.data(), static_cast<int>(frame.size())));
        msg->unzip(4);
        // A failed inflation leaves no partial body: the message ends at the offset, with a zero
        // byte there.
        EXPECT_EQ(4u, msg->GetSize());
        EXPECT_EQ(0, msg->GetBuffer()[4]);
    }
}

TEST(MyZipUtilsTest, InflationForms)
{
    const std::string body(70000, 'q');
    const Bytes stream = deflate(body, false);
    unsigned char* out = nullptr;
    size_t length = 0;
    // A small hint makes the buffer double several times.
    EXPECT_EQ(Z_OK, MyZipUtils::lyInflateMemoryWithHint(stream.data(), stream.size(), &out, &length, 16));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(body, std::string(reinterpret_cast<char*>(out), length));
    // The caller owns the returned buffer and frees it with delete[].
    delete[] out;

    EXPECT_EQ(body.size(), MyZipUtils::lyInflateMemory(stream.data(), stream.size(), &out));
    delete[] out;

    const Bytes cut(stream.begin(), stream.begin() + 10);
    // The pointer starts as something other than null, so the check below proves that the failing
    // call cleared it. The value is not dereferenced.
    out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(0u, MyZipUtils::lyInflateMemoryWithHint(cut.data(), cut.size(), &out, 64));
    EXPECT_EQ(nullptr, out) << "a truncated stream fails instead of growing without end";

    // The upper bound is one byte below the body's size, so the last byte has no room. The call
    // reports that and hands out no buffer.
    EXPECT_EQ(Z_BUF_ERROR,
              MyZipUtils::lyInflateMemoryBounded(stream.data(), stream.size(), &out, &length, 1024, body.size() - 1));
    EXPECT_EQ(nullptr, out);
}

// Quoted text is kept, including spaces and line breaks inside it, and brackets become words of
// their own. The parts are joined by single spaces, so "'a b' 'c'" becomes three words. Unquoted
// text is dropped.
TEST(DecodeNetConfStrTest, Normalises)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"'a','b',['c']", "a b [ c ]"},
        {"'a b' 'c'", "a b c"},
        {"", ""},
        {"  ,\t' ", ""},
        {"'int32 id','string name'", "int32 id string name"},
        {"'a' trailing without quote", "a"},
        {"[[]]", "[ [ ] ]"},
        {"'x\ny'", "x\ny"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.expected), DecodeNetConfStr(c.text)) << c.text;
    }
    EXPECT_STREQ("", DecodeNetConfStr(nullptr));

    std::string longText;
    for (int i = 0; i < 300; ++i) {
        // Uncut, 300 words of 8 letters with a space between them would make 2,699 characters.
        longText += "'abcdefgh',";
    }
    const std::string result = DecodeNetConfStr(longText.c_str());
    EXPECT_EQ(1023u, result.size()) << "a longer result is cut to the buffer";
    EXPECT_EQ("abcdefgh abcdefgh", result.substr(0, 17));
}

// Writes a protocol file into the bundle and reads its layouts back. The network folder must exist
// before writeProtocol is called.
class ProtocolTest : public NetTest
{
protected:
    void writeProtocol(const std::string& xml) { lyra::test::writeFile(dirs.bundle + "/network/Protocol.xml", xml); }
    std::string layout(int mode, int action, bool received)
    {
        const char* text = net->GetNetProtocol(static_cast<unsigned char>(mode), static_cast<unsigned char>(action), received);
        // A missing entry gives a null pointer and an entry without text gives an empty string.
        // The two must stay distinguishable, so null gets a visible word.
        return text ? text : "(null)";
    }
};

TEST_F(ProtocolTest, EntriesByModeAndAction)
{
    lyra::test::makeDirs(dirs.bundle + "/network");
    // An element's name carries mode and action, as in _1_2. Its first child is the layout for
    // receiving, the second the one for sending, and a third is ignored. The files in these tests
    // have differently named roots, and all of those load.
    writeProtocol("<?xml version=\"1.0\"?>\n<any>\n"
                  "  <_1_2><r>'a'</r><s>'b'</s><extra>'c'</extra></_1_2>\n"
                  "  <_1_4 ignored=\"x\"><r>'int32 id',['string name']</r></_1_4>\n"
                  "  <_1_5/>\n"
                  "  <_1_6><r/><s>'k'</s></_1_6>\n"
                  "  <_2_7><r>'old'</r><s>'old'</s></_2_7>\n"
                  "  <_2_7><r>'new'</r><s>'sent'</s></_2_7>\n"
                  "</any>\n");
    net->LoadNetConf();
    EXPECT_EQ("a", layout(1, 2, true));
    EXPECT_EQ("b", layout(1, 2, false));
    EXPECT_EQ("(null)", layout(1, 3, true));
    EXPECT_EQ("int32 id [ string name ]", layout(1, 4, true));
    EXPECT_EQ("", layout(1, 4, false)) << "a missing second child gives an empty send layout";
    EXPECT_EQ("(null)", layout(1, 5, true)) << "an entry without children is skipped";
    EXPECT_EQ("", layout(1, 6, true));
    EXPECT_EQ("k", layout(1, 6, false));
    EXPECT_EQ("new", layout(2, 7, true)) << "a later entry replaces an earlier one";
    EXPECT_EQ("sent", layout(2, 7, false));

    // The script face: received by default.
    EXPECT_EQ("a", evalLua("sNetWork:GetNetProtocol(1, 2)"));
    EXPECT_EQ("b", evalLua("sNetWork:GetNetProtocol(1, 2, false)"));
    EXPECT_EQ("nil", evalLua("sNetWork:GetNetProtocol(1, 3)"));

    // Broken, then missing: the table is emptied either way.
    writeProtocol("<root><_1_2><r>'a'</r>");
    // The root is never closed, so the file does not parse. The entry loaded before must be gone,
    // not left in use.
    runLua("sNetWork:LoadNetConf()");
    EXPECT_EQ("(null)", layout(1, 2, true));
    // A good file comes between the two failures, so that the missing file also has a filled table
    // to empty.
    writeProtocol("<root><_1_2><r>'a'</r></_1_2></root>");
    net->LoadNetConf();
    EXPECT_EQ("a", layout(1, 2, true));
    std::remove((dirs.bundle + "/network/Protocol.xml").c_str());
    net->LoadNetConf();
    EXPECT_EQ("(null)", layout(1, 2, true));
}

TEST_F(ProtocolTest, ScrambledFileReadsLikePlain)
{
    lyra::test::makeDirs(dirs.bundle + "/network");
    const std::string plain = dirs.scratch() / "Protocol-plain.xml";
    lyra::test::writeFile(plain, "<p><_9_1><r>'x','y'</r><s>'z'</s></_9_1></p>");
    const std::string command = python3Path() + " " + LYRA_SCRAMBLE_TOOL + " --name network/Protocol.xml " + plain +
                                " " + dirs.bundle + "/network/Protocol.xml";
    ASSERT_EQ(0, std::system(command.c_str()));
    // Shows that the tool really changed the file; a plain copy would let the rest pass without
    // testing anything.
    ASSERT_EQ('~', lyra::test::readFile(dirs.bundle + "/network/Protocol.xml")[0]);
    net->LoadNetConf();
    EXPECT_EQ("x y", layout(9, 1, true));
    EXPECT_EQ("z", layout(9, 1, false));
}

// ReceiveBytes takes the place of the socket: it cuts complete frames out of the bytes and queues
// them, and tick() then hands them to the scripts one by one.
class FrameCutterTest : public NetTest
{
};

TEST_F(FrameCutterTest, CutsAtEveryWriteBoundaryAndDeliversEachFrameOnce)
{
    // Three frames, one of them shorter than a header and one compressed.
    const std::string zipped = "compressed body";
    // The first frame has two body bytes and is recorded as mode/action/size, then the body in
    // hex. The second has the length 2 and so just four bytes, without the fifth header byte.
    Bytes stream = {0x00, 0x05, 0x01, 0x02, 0x00, 0xAA, 0xBB, 0x00, 0x02, 0x03, 0x04};
    const Bytes z = compressedFrame(deflate(zipped, false));
    stream.insert(stream.end(), z.begin(), z.end());
    // The stream ends with a five-byte frame because four or fewer bytes would stay in the buffer,
    // and the check for an empty buffer would fail.
    const Bytes tail = {0x00, 0x03, 0x05, 0x06, 0x00};
    stream.insert(stream.end(), tail.begin(), tail.end());
    const std::string expected = "1/2/7:aabb,3/4/4:,120/156/" + std::to_string(z.size()) + ":,5/6/5:";
    // The end value is included, so the first and last rounds pass an empty piece before or after
    // the whole stream. Delivery runs between the pieces, so a half frame has to survive a tick.
    for (size_t at = 0; at <= stream.size(); ++at) {
        SCOPED_TRACE(at);
        runLua("calls = {}");
        net->ReceiveBytes(stream.data(), static_cast<int>(at));
        tick();
        net->ReceiveBytes(stream.data() + at, static_cast<int>(stream.size() - at));
        tick();
        const std::string got = recorded();
        // The compressed body is not shown by the recorder; only the frame sizes count here.
        std::string withoutZip;
        // Splits the record at its commas and cuts the compressed frame's entry behind the colon,
        // so its size is still compared.
        for (size_t p = 0; p < got.size();) {
            const size_t comma = got.find(',', p);
            std::string item = got.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
            if (item.rfind("120/156/", 0) == 0) {
                item = item.substr(0, item.find(':') + 1);
            }
            withoutZip += (withoutZip.empty() ? "" : ",") + item;
            p = comma == std::string::npos ? got.size() : comma + 1;
        }
        EXPECT_EQ(expected, withoutZip);
        // Nothing may be left over, as it would also shift the frames of the next round.
        EXPECT_EQ(0, net->GetBufferedSize());
    }
}

TEST_F(FrameCutterTest, FourOrFewerBytesStayBuffered)
{
    const unsigned char five[] = {0x00, 0x03, 0x01, 0x02, 0x00};
    net->ReceiveBytes(five, 5);
    tick();
    EXPECT_EQ("1/2/5:", recorded());

    runLua("calls = {}");
    const unsigned char four[] = {0x00, 0x02, 0x01, 0x02};
    // The cutter starts on a frame when more than four bytes are buffered. Once five more arrive,
    // nine are there: the four-byte frame is cut first and the other five then make the second.
    net->ReceiveBytes(four, 4);
    tick();
    EXPECT_EQ("", recorded()) << "a complete 4-byte frame waits for more bytes";
    EXPECT_EQ(4, net->GetBufferedSize());
    net->ReceiveBytes(five, 5);
    tick();
    EXPECT_EQ("1/2/4:,1/2/5:", recorded());
}

TEST_F(FrameCutterTest, MoreThanTheBufferHoldsIsTakenInPieces)
{
    // 20 frames of 65,537 bytes (1,310,740 bytes) in one piece: more than twice the buffer.
    Bytes stream;
    const int count = 20;
    for (int i = 0; i < count; ++i) {
        // A length field of 0xFFFF plus its own two bytes gives 65,537, the largest frame the
        // format allows. The body is filled with the frame's number, so bytes that slip from one
        // frame into another show up in the script's comparison.
        Bytes frame(65537, static_cast<unsigned char>(i));
        frame[0] = 0xFF;
        frame[1] = 0xFF;
        frame[2] = static_cast<unsigned char>(i);
        frame[3] = 9;
        frame[4] = 0;
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    runLua("function PressNetWorkMsg()\n"
           "  local m = sNetWork:GetMsgInterface()\n"
           "  local s = m:ReadStr(m:GetSize() - 5)\n"
           "  local same = s == string.rep(string.char(m:GetMode()), #s)\n"
           "  record(m:GetMode() .. ':' .. m:GetSize() .. ':' .. tostring(same))\n"
           "end");
    net->ReceiveBytes(stream.data(), static_cast<int>(stream.size()));
    // The cutter has to empty the buffer while it is still taking bytes in; all 20 frames are
    // queued before the first is delivered.
    EXPECT_EQ(static_cast<size_t>(count), net->GetQueuedFrameCount());
    tick();
    std::string expected;
    for (int i = 0; i < count; ++i) {
        expected += (i ? "," : "") + std::to_string(i) + ":65537:true";
    }
    EXPECT_EQ(expected, recorded());
}

TEST_F(FrameCutterTest, CompressedFrameIsInflatedByDecodeMsg)
{
    // The size is read after DecodeMsg because the message is inflated in place. The second
    // DecodeMsg finds plain text and cuts the message to its first 4 bytes, which is the last
    // number recorded.
    runLua("function PressNetWorkMsg()\n"
           "  local m = sNetWork:GetMsgInterface()\n"
           "  sNetWork:DecodeMsg()\n"
           "  local first = m:GetSize()\n"
           "  local a = m:ReadInt(2)\n"
           "  local text = m:ReadStr(first - 7)\n"
           "  sNetWork:DecodeMsg()\n"
           "  record(first .. ':' .. a .. ':' .. text .. ':' .. m:GetSize())\n"
           "end");
    // The inflated content starts at offset 4; the scripts read from the first field (5).
    const std::string body = std::string("\x7F\x01\x02", 3) + "文本";
    const Bytes frame = compressedFrame(deflate(body, true));
    net->ReceiveBytes(frame.data(), static_cast<int>(frame.size()));
    tick();
    EXPECT_EQ(std::to_string(4 + body.size()) + ":258:文本:4", recorded());
    // Without a message being delivered, DecodeMsg does nothing and raises no error.
    runLua("sNetWork:DecodeMsg()");
    EXPECT_EQ("nil", evalLua("sNetWork:GetMsgInterface()")) << "no message outside the call";
}

// Scripts that end the connection or the message inside PressNetWorkMsg, and an error in it.
TEST_F(FrameCutterTest, DeliveryOutlivesWhatTheScriptsDoInside)
{
    // The mode chooses what the script does: 1 ends the message in its own call, 2 closes the
    // connection, 4 raises an error. Other modes are just recorded.
    runLua("function PressNetWorkMsg()\n"
           "  local m = sNetWork:GetMsgInterface()\n"
           "  local mode = m:GetMode()\n"
           "  record(mode)\n"
           "  if mode == 1 then m:Release() end\n"
           "  if mode == 2 then sNetWork:disconnect() end\n"
           "  if mode == 4 then error('script failure') end\n"
           "end\n"
           "function __G__TRACKBACK__(msg) record('trace') end");
    // The frames have the modes 1, 4, 5, 2 and 3, followed by the first three bytes of another.
    // Mode 5 shows that delivery goes on after the error; mode 3 is queued when the connection
    // closes and must not arrive.
    const Bytes stream = {0x00, 0x03, 0x01, 0, 0, 0x00, 0x03, 0x04, 0, 0, 0x00, 0x03, 0x05, 0, 0,
                          0x00, 0x03, 0x02, 0, 0, 0x00, 0x03, 0x03, 0, 0, 0x00, 0x03, 0x03};
    net->ReceiveBytes(stream.data(), static_cast<int>(stream.size()));
    tick();
    EXPECT_EQ("1,4,trace,5,2", recorded()) << "frames after the disconnect are dropped";
    // The three loose bytes would still be counted here if the disconnect had not emptied the
    // buffer too.
    EXPECT_EQ(0, net->GetBufferedSize());
    EXPECT_EQ(0u, net->GetQueuedFrameCount());
}

// The Ref release every script object has (easily taken for Release) on the message being
// delivered: the script did not retain it, so the release is refused and the message stays
// for the whole call; retained, it is the script's.
TEST_F(FrameCutterTest, ScriptReleasingTheDeliveredMessageNeverEndsItUnderTheConnection)
{
    // The mode is also the number of releases tried, each inside pcall so that a refusal can be
    // counted. Mode 0 tries none but retains the message. An ended message returns no values at
    // all, so a count of 1 from GetSize shows that it is still alive. The extra brackets around
    // GetSize turn a missing value into nil, which tostring accepts.
    runLua("function count(...) return select('#', ...) end\n"
           "function PressNetWorkMsg()\n"
           "  local m = sNetWork:GetMsgInterface()\n"
           "  local mode = m:GetMode()\n"
           "  local refused = 0\n"
           "  for i = 1, mode do if not pcall(function() m:release() end) then refused = refused + 1 end end\n"
           "  if mode == 0 then m:retain() kept = m end\n"
           "  local now = sNetWork:GetMsgInterface()\n"
           "  sNetWork:DecodeMsg()\n"
           "  record(mode .. ':' .. refused .. ':' .. tostring(rawequal(now, m)) .. ':' .. count(m:GetSize()) .. ':' ..\n"
           "      tostring((m:GetSize())))\n"
           "end");
    const Bytes stream = {0x00, 0x04, 0x01, 0x09, 0, 0x41, 0x00, 0x04, 0x02, 0x09, 0, 0x42,
                          0x00, 0x04, 0x00, 0x09, 0, 0x43, 0x00, 0x03, 0x01, 0x09, 0};
    net->ReceiveBytes(stream.data(), static_cast<int>(stream.size()));
    tick();
    EXPECT_EQ("1:1:true:1:6,2:2:true:1:6,0:0:true:1:6,1:1:true:1:5", recorded());
    EXPECT_EQ("nil", evalLua("sNetWork:GetMsgInterface()"));
    // The retained frame is the third: six bytes with the body byte 0x43, which is 67. Its cursor
    // still stands at the first field.
    EXPECT_EQ("6 67", evalLua("kept:GetSize() .. ' ' .. kept:ReadInt(1)")) << "the retained message is the script's";
    runLua("kept:Release()");
    EXPECT_EQ("0", evalLua("count(kept:GetSize())")) << "Release ends it";
}

// An event whose destructor re-enters the connection: dropping pending events must take
// them all out before deleting any.
class ReenteringEvent : public VTBaseLib::VTXEvent
{
public:
    // The armed flag separates the test's own event, which must end quietly, from the queued
    // copies, which act when destroyed.
    ReenteringEvent(CNetWork* net, int* destroyed, bool armed)
        : VTXEvent(1000), m_net(net), m_destroyed(destroyed), m_armed(armed)
    {
    }
    ~ReenteringEvent() override
    {
        if (!m_armed) {
            return;
        }
        // Counts the copy, then closes the connection again and queues a new event, all while the
        // outer Disconnect is still dropping events.
        ++*m_destroyed;
        m_net->Disconnect();
        CNetWorkBaseEvent closed(CNetWorkBaseEvent::kRemoteDisconnect);
        m_net->Dispatch(closed);
    }
    // Dispatch queues a copy made here and not the caller's object. The copy is always armed, so
    // each of the three dispatches gives one counted destructor.
    VTXEvent* Clone() const override { return new ReenteringEvent(m_net, m_destroyed, true); }

private:
    CNetWork* m_net;
    int* m_destroyed;
    bool m_armed;
};

TEST_F(FrameCutterTest, DroppingPendingEventsSurvivesReentrantDestructors)
{
    int destroyed = 0;
    ReenteringEvent event(net, &destroyed, false);
    for (int i = 0; i < 3; ++i) {
        net->Dispatch(event);
    }
    const unsigned char frame[] = {0x00, 0x03, 0x01, 0x02, 0x00};
    // Puts a frame into the queue as well, so the disconnect has both events and frames to drop.
    net->ReceiveBytes(frame, sizeof frame);
    net->Disconnect();
    EXPECT_EQ(3, destroyed);
    EXPECT_EQ(0u, net->GetQueuedFrameCount());
    tick();
    // Each destructor first disconnects, which drops the event queued by the one before, and then
    // queues its own. Three destructors therefore leave one event, and the second tick finds
    // nothing more.
    EXPECT_EQ("ev1005", recorded()) << "only what the last destructor queued is left";
    tick();
    EXPECT_EQ("ev1005", recorded());
}

TEST_F(FrameCutterTest, ScriptFaceReturnsNothingForBadArguments)
{
    // Each call's results are counted: a bad count, a bad argument or a bad self gives
    // none and calls nothing; a nil message reaches SendMsg as null, which refuses it.
    struct Case
    {
        const char* code;
        const char* results;
    };
    // The first number is how many values came back, followed by the values. No result and a nil
    // result are different answers: "0" means that the call was turned away, "1 nil" that it ran
    // and found nothing. The rows that end in 5 also show that refused writes left the five header
    // bytes as they were.
    const Case cases[] = {
        {"return CMsg:CreateMsgByType('x', 1)", "0"},
        {"return CMsg:CreateMsgByType(1)", "0"},
        {"return CMsg.GetSize(42)", "0"},
        {"return CMsg.GetSize(CMsg)", "0"},
        {"return CMsg.GetSize(nil)", "0"},
        {"local m = CMsg:CreateMsgByType(1, 2) local r = select('#', m:GetSize(1)) m:Release() return r", "1 0"},
        {"local m = CMsg:CreateMsgByType(1, 2) local r = select('#', m:WriteInt('a', 2)) m:Jump(0, 'x') "
         "local s = m:GetSize() m:Release() return r, s", "2 0 5"},
        {"local m = CMsg:CreateMsgByType(1, 2) m:WriteStr('a', -1) m:WriteStr('a') m:WriteInt(1, 9) "
         "m:WriteInt(1, 0) local s = m:GetSize() m:Release() return s", "1 5"},
        {"return sNetWork:SendMsg('text', 0)", "0"},
        {"return sNetWork:SendMsg(nil, 0)", "1 false"},
        {"return sNetWork.GetNetCode()", "0"},
        {"return sNetWork:GetNetProtocol(250, 250)", "1 nil"},
        {"local m = CMsg:CreateMsgByType(1, 2) m:Release() return m:GetSize()", "0"},
    };
    runLua("function describe(...)\n"
           "  local t = {tostring(select('#', ...))}\n"
           "  for i = 1, select('#', ...) do t[#t + 1] = tostring((select(i, ...))) end\n"
           "  return table.concat(t, ' ')\n"
           "end");
    for (const Case& c : cases) {
        // The snippet runs as a function whose results go straight into describe(), so their
        // number is not lost on the way.
        EXPECT_EQ(c.results, evalLua(std::string("describe((function() ") + c.code + " end)())")) << c.code;
    }
    // Valid calls for comparison: 5 + 1 + 2 + 4 + 2 + 3 = 17. The one-letter text still takes the
    // three bytes asked for.
    runLua("local m = CMsg:CreateMsgByType(3, 7)\n"
           "m:WriteInt(1, 1) m:WriteInt(258, 2) m:WriteInt(1, 4) m:WriteStr('xy', 2) m:WriteStr('q', 3)\n"
           "record(m:GetSize()) m:Release()");
    EXPECT_EQ("17", recorded());
}

TEST_F(FrameCutterTest, SendingWithoutSessionOnlyLogs)
{
    // The message is expected on standard output, so the log level is raised for the call and put
    // back to 0 before the checks.
    VTBaseLib::Log::SetLogLevel(1);
    testing::internal::CaptureStdout();
    runLua("local m = CMsg:CreateMsgByType(1, 2)\n"
           "record(tostring(sNetWork:SendMsg(m, 42)))\n"
           "m:Release()");
    const std::string out = testing::internal::GetCapturedStdout();
    VTBaseLib::Log::SetLogLevel(0);
    EXPECT_EQ("false", recorded());
    EXPECT_NE(std::string::npos, out.find("SendRequest error: session is NULL!!!")) << out;
    EXPECT_NE(std::string::npos, out.find("msg[1]")) << out;
    // The request code is kept even though nothing was sent.
    EXPECT_EQ(42, net->GetCurrentReqOpcode());
    runLua("sNetWork:SetNetCode(7) record(sNetWork:GetNetCode())");
    // The record was not emptied in between, so the earlier "false" is still in front.
    EXPECT_EQ("false,7", recorded());
    // No host was ever given: nothing to connect to, and no event.
    EXPECT_FALSE(sNetWork::connect("", 0));
    EXPECT_EQ("false", evalLua("sNetWork:connect()"));
    // A tick would deliver a queued connection event to the recorder; the unchanged record shows
    // there was none.
    tick();
    EXPECT_EQ("false,7", recorded());
}

} // namespace
