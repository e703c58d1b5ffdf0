// One game-server message in its wire layout: a 2-byte big-endian length (the bytes after
// it), mode, action, flag, then the fields the message's layout names. The connection makes
// one for each received frame and deletes it when PressNetWorkMsg returns; a message a
// script makes is the script's, ended with Release.
//
// Every read and write stays inside the 512,000-byte buffer: one that would pass its end
// (a write also when it would take the size past it), or an integer width outside 1..8,
// reads 0 (ReadStr: null) or writes nothing and leaves the cursor and size where they were,
// and says so in a line. A refused write (or a writing Jump cut at either end of the buffer)
// also marks the message: it no longer holds what its writer meant, so it is never sent.
// Every byte up to the size, and every byte a read reaches, is zero unless this message
// wrote or received it: nothing of an earlier message ever shows.
#pragma once

#include "base/Ref.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CMsg : public lyra::Ref
{
public:
    static constexpr int kBufferSize = 512000;
    static constexpr int kHeaderSize = 5;
    // A reading Jump puts a cursor at or above this back to the first field.
    static constexpr int kReadCursorLimit = 8388608;
    static constexpr unsigned char kZipMode = 0x78;
    static constexpr unsigned char kZipAction = 0x9C;

    ~CMsg() override;

    // Null when n is negative or the copy and its zero byte do not fit in the buffer.
    static CMsg* CreateMsg(const unsigned char* bytes, int n);
    // The scripts' form: n bytes of the text, zero bytes where n runs past it.
    static CMsg* CreateMsg(const std::string& text, int n);
    static CMsg* CreateMsgByType(unsigned char mode, unsigned char action);
    // Drops the script's reference (the message ends unless it was retained); nothing for
    // null, nor for the message being delivered to the scripts (the connection ends that one).
    static void Release(CMsg* msg);
    void Release() { Release(this); }

    uint32_t GetSize() const { return m_size; }
    int GetCursor() const { return m_cursor; }
    unsigned char GetMode() { return byteAt(2); }
    unsigned char GetAction() { return byteAt(3); }
    bool needunzip() { return byteAt(4) != 0; }

    void WritePackSize(int n);
    bool WriteInt(int64_t value, int width);
    bool WriteStr(const void* bytes, int n);
    // The scripts' form: n bytes of the text, zero bytes where n runs past it.
    bool WriteStr(const std::string& text, int n);
    int64_t ReadInt(int width);
    const char* ReadStr(int n);
    void Jump(int n, bool writing);
    void unzip(int offset);

    // True once a write was refused: the message is missing what the script meant to write.
    bool IsSpoilt() const { return m_spoilt; }

    // The buffer from the length field up to its first zero byte.
    std::string GetData();

    // The first size bytes, length field included.
    const unsigned char* GetBuffer() const { return m_buffer; }

    // The message the connection is delivering, and the connection's pointer to it: should
    // the scripts release the message to its end during the delivery, its destructor clears
    // that pointer, so that it never outlives the message. Release leaves this message alone.
    static void SetDelivering(CMsg* msg, CMsg** holder = nullptr);
    static CMsg* GetDelivering() { return s_delivering; }

private:
    CMsg();
    unsigned char byteAt(int offset);
    // The buffer is zero where nothing was written: bytes past the highest byte ever touched
    // are cleared only when first reached, so a message costs no 512,000-byte clear. Clears
    // one byte past end as well: the last cleared byte is never written, so a text read
    // anywhere below it ends there at the latest and never runs into an earlier message.
    void touch(int end);
    // Grows the size by width after a write; everything below the new size is cleared.
    void grow(int width);
    void setLengthField();
    bool fits(int width) const;
    bool fitsWrite(int width) const;
    bool refuseWrite(const char* call, int width);
    void refuseRead(const char* call, int width) const;

    int32_t m_cursor = kHeaderSize;
    uint32_t m_size = 0;
    int m_clean = 0;
    unsigned char* m_buffer = nullptr;
    bool m_spoilt = false;

    static CMsg* s_delivering;
    static CMsg** s_deliveringHolder;
};
