#include "network/CMsg.h"

#include "network/MyZipUtils.h"

#include "base/Log.h"

#include <algorithm>
#include <cstring>
#include <new>

CMsg* CMsg::s_delivering = nullptr;
CMsg** CMsg::s_deliveringHolder = nullptr;

namespace {

// One buffer kept back from the last message ended, for the next one: the connection makes
// and ends one message per frame, all on the main thread. Its old bytes never show: a
// message clears what it reaches first, and one byte beyond.
unsigned char* s_spareBuffer = nullptr;

struct SpareBufferRelease
{
    ~SpareBufferRelease()
    {
        unsigned char* spare = s_spareBuffer;
        s_spareBuffer = nullptr;
        delete[] spare;
    }
} s_spareBufferRelease;

} // namespace

CMsg::CMsg()
{
    if (s_spareBuffer) {
        m_buffer = s_spareBuffer;
        s_spareBuffer = nullptr;
    } else {
        m_buffer = new unsigned char[kBufferSize + 1];
    }
    // A text read at the very end of the buffer still ends in a zero.
    m_buffer[kBufferSize] = 0;
}

CMsg::~CMsg()
{
    if (s_delivering == this) {
        if (s_deliveringHolder) {
            *s_deliveringHolder = nullptr;
        }
        s_delivering = nullptr;
        s_deliveringHolder = nullptr;
    }
    unsigned char* buffer = m_buffer;
    m_buffer = nullptr;
    if (!s_spareBuffer) {
        s_spareBuffer = buffer;
    } else {
        delete[] buffer;
    }
}

CMsg* CMsg::CreateMsg(const unsigned char* bytes, int n)
{
    if (n < 0 || n >= kBufferSize || (!bytes && n > 0)) {
        return nullptr;
    }
    CMsg* msg = new CMsg();
    if (n > 0) {
        std::memcpy(msg->m_buffer, bytes, static_cast<size_t>(n));
    }
    msg->m_clean = n;
    msg->touch(n + 1);
    msg->m_size = static_cast<uint32_t>(n);
    msg->m_cursor = kHeaderSize;
    return msg;
}

CMsg* CMsg::CreateMsgByType(unsigned char mode, unsigned char action)
{
    CMsg* msg = new CMsg();
    msg->touch(kHeaderSize);
    msg->m_buffer[0] = 0x00;
    msg->m_buffer[1] = 0x03;
    msg->m_buffer[2] = mode;
    msg->m_buffer[3] = action;
    msg->m_buffer[4] = 0;
    msg->m_size = kHeaderSize;
    msg->m_cursor = kHeaderSize;
    return msg;
}

CMsg* CMsg::CreateMsg(const std::string& text, int n)
{
    if (n < 0 || n >= kBufferSize) {
        lyra::log("CMsg:CreateMsg: %d bytes cannot make a message (0 to %d); no message is made", n, kBufferSize - 1);
        return nullptr;
    }
    std::string field(text, 0, std::min(text.size(), static_cast<size_t>(n)));
    field.resize(static_cast<size_t>(n), '\0');
    return CreateMsg(reinterpret_cast<const unsigned char*>(field.data()), n);
}

bool CMsg::WriteStr(const std::string& text, int n)
{
    if (!fitsWrite(n)) {
        return refuseWrite("WriteStr", n);
    }
    std::string field(text, 0, std::min(text.size(), static_cast<size_t>(n)));
    field.resize(static_cast<size_t>(n), '\0');
    return WriteStr(field.data(), n);
}

std::string CMsg::GetData()
{
    // Bytes past the cleared part are zero by construction.
    const unsigned char* end = static_cast<const unsigned char*>(std::memchr(m_buffer, 0, static_cast<size_t>(m_clean)));
    return std::string(reinterpret_cast<const char*>(m_buffer),
                       end ? static_cast<size_t>(end - m_buffer) : static_cast<size_t>(m_clean));
}

void CMsg::SetDelivering(CMsg* msg, CMsg** holder)
{
    s_delivering = msg;
    s_deliveringHolder = msg ? holder : nullptr;
}

void CMsg::Release(CMsg* msg)
{
    if (!msg || msg == s_delivering) {
        return;
    }
    // A reference a script took with retain keeps the message for whoever took it.
    msg->release();
}

void CMsg::touch(int end)
{
    if (end < kBufferSize) {
        ++end;
    } else {
        end = kBufferSize;
    }
    if (end > m_clean) {
        std::memset(m_buffer + m_clean, 0, static_cast<size_t>(end - m_clean));
        m_clean = end;
    }
}

unsigned char CMsg::byteAt(int offset)
{
    touch(offset + 1);
    return m_buffer[offset];
}

void CMsg::setLengthField()
{
    const uint32_t length = static_cast<uint32_t>(m_cursor - 2);
    touch(2);
    m_buffer[0] = static_cast<unsigned char>((length >> 8) & 0xFF);
    m_buffer[1] = static_cast<unsigned char>(length & 0xFF);
}

bool CMsg::fits(int width) const
{
    return width >= 0 && m_cursor >= 0 && m_cursor <= kBufferSize && width <= kBufferSize - m_cursor;
}

bool CMsg::fitsWrite(int width) const
{
    // After a backward move the size runs ahead of the cursor: it must stay inside too.
    return fits(width) && m_size <= static_cast<uint32_t>(kBufferSize) &&
           static_cast<uint32_t>(width) <= static_cast<uint32_t>(kBufferSize) - m_size;
}

bool CMsg::refuseWrite(const char* call, int width)
{
    // One line per message: a script writing on past the end would otherwise say it at every
    // field, and the send refused says it again.
    if (!m_spoilt) {
        if (width < 0) {
            lyra::log("CMsg:%s: %d bytes is no length; nothing is written, and the message is marked and "
                      "will never be sent", call, width);
        } else {
            lyra::log("CMsg:%s: %d bytes do not fit in the message (%u bytes of its %d written, the cursor at %d); "
                      "nothing is written, and the message is marked and will never be sent",
                      call, width, m_size, kBufferSize, m_cursor);
        }
    }
    m_spoilt = true;
    return false;
}

void CMsg::refuseRead(const char* call, int width) const
{
    lyra::log("CMsg:%s: %d bytes cannot be read at byte %d of the message's %d-byte buffer; the read answers %s",
              call, width, m_cursor, kBufferSize, std::strcmp(call, "ReadStr") == 0 ? "nil" : "0");
}

void CMsg::grow(int width)
{
    m_size += static_cast<uint32_t>(width);
    touch(static_cast<int>(m_size));
}

void CMsg::WritePackSize(int n)
{
    touch(2);
    m_buffer[0] = static_cast<unsigned char>((n >> 8) & 0xFF);
    m_buffer[1] = static_cast<unsigned char>(n & 0xFF);
}

bool CMsg::WriteInt(int64_t value, int width)
{
    if (width < 1 || width > 8) {
        if (!m_spoilt) {
            lyra::log("CMsg:WriteInt: width %d is not 1 to 8; nothing is written, and the message is marked and "
                      "will never be sent", width);
        }
        m_spoilt = true;
        return false;
    }
    if (!fitsWrite(width)) {
        return refuseWrite("WriteInt", width);
    }
    touch(m_cursor + width);
    unsigned char* p = m_buffer + m_cursor;
    const uint64_t v = static_cast<uint64_t>(value);
    if (width == 2 || width == 4 || width == 8) {
        for (int i = 0; i < width; ++i) {
            p[i] = static_cast<unsigned char>(v >> (8 * (width - 1 - i)));
        }
    } else {
        for (int i = 0; i < width; ++i) {
            p[i] = static_cast<unsigned char>(v >> (8 * i));
        }
    }
    m_cursor += width;
    grow(width);
    setLengthField();
    return true;
}

bool CMsg::WriteStr(const void* bytes, int n)
{
    if (!fitsWrite(n)) {
        return refuseWrite("WriteStr", n);
    }
    touch(m_cursor + n);
    if (bytes && n > 0) {
        std::memmove(m_buffer + m_cursor, bytes, static_cast<size_t>(n));
    }
    m_cursor += n;
    grow(n);
    setLengthField();
    return true;
}

int64_t CMsg::ReadInt(int width)
{
    if (width < 1 || width > 8) {
        lyra::log("CMsg:ReadInt: width %d is not 1 to 8; the read answers 0", width);
        return 0;
    }
    if (!fits(width)) {
        refuseRead("ReadInt", width);
        return 0;
    }
    touch(m_cursor + width);
    const unsigned char* p = m_buffer + m_cursor;
    uint64_t v = 0;
    if (width == 2 || width == 4 || width == 8) {
        for (int i = 0; i < width; ++i) {
            v = (v << 8) | p[i];
        }
    } else {
        for (int i = width - 1; i >= 0; --i) {
            v = (v << 8) | p[i];
        }
    }
    m_cursor += width;
    return static_cast<int64_t>(v);
}

const char* CMsg::ReadStr(int n)
{
    if (!fits(n)) {
        refuseRead("ReadStr", n);
        return nullptr;
    }
    // One byte more where there is room, so that a text read at the end of what was
    // received is followed by a zero.
    touch(m_cursor + n + 1);
    const char* p = reinterpret_cast<const char*>(m_buffer + m_cursor);
    m_cursor += n;
    return p;
}

void CMsg::Jump(int n, bool writing)
{
    int64_t cursor = static_cast<int64_t>(m_cursor) + n;
    if (writing) {
        // A message cannot end before its first byte nor past its buffer; cut there, it no
        // longer ends where its writer meant.
        if (cursor < 0 || cursor > kBufferSize) {
            if (!m_spoilt) {
                lyra::log("CMsg:Jump: a written message ends at byte %lld, outside its %d-byte buffer; it ends at "
                          "byte %d, and is marked and will never be sent",
                          static_cast<long long>(cursor), kBufferSize, cursor < 0 ? 0 : kBufferSize);
            }
            m_spoilt = true;
            cursor = cursor < 0 ? 0 : kBufferSize;
        }
        m_cursor = static_cast<int32_t>(cursor);
        touch(m_cursor);
        m_size = static_cast<uint32_t>(m_cursor);
        setLengthField();
        return;
    }
    if (cursor < kHeaderSize || cursor >= kReadCursorLimit) {
        cursor = kHeaderSize;
    }
    if (cursor > static_cast<int64_t>(m_size)) {
        cursor = m_size;
    }
    m_cursor = static_cast<int32_t>(cursor);
}

void CMsg::unzip(int offset)
{
    if (offset < 0 || offset >= kBufferSize) {
        return;
    }
    const int64_t inLength = static_cast<int64_t>(m_size) - offset;
    unsigned char* out = nullptr;
    size_t outLength = 0;
    // The inflated body and its zero byte must fit in the buffer after offset.
    const size_t room = static_cast<size_t>(kBufferSize - offset - 1);
    size_t length = 0;
    if (inLength > 0 && m_size <= static_cast<uint32_t>(kBufferSize) &&
        MyZipUtils::lyInflateMemoryBounded(m_buffer + offset, static_cast<size_t>(inLength), &out, &outLength,
                                           MyZipUtils::kFirstBufferSize, room) == 0) {
        length = outLength;
    }
    touch(offset + static_cast<int>(length) + 1);
    if (length > 0) {
        std::memcpy(m_buffer + offset, out, length);
    }
    delete[] out;
    m_size = static_cast<uint32_t>(offset) + static_cast<uint32_t>(length);
    m_buffer[m_size] = 0;
}
