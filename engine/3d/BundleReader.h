// A byte cursor over a borrowed buffer: the binary model bundle is read through it.
//
// Every read is checked against the bytes left, so a short or damaged file gives short
// reads, never reads outside the buffer; seek refuses positions outside the buffer.
#pragma once

#include "base/Ref.h"
#include "math/Mat4.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lyra {

class BundleReader : public Ref
{
public:
    BundleReader() = default;
    ~BundleReader() override = default;

    // Points the cursor at the buffer (not owned) and rewinds it.
    void init(const char* buffer, ssize_t length);

    // Elements read: 0 without a buffer or at the end. With fewer bytes left than asked,
    // copies the whole elements that remain and the bytes of a partial one, and counts the
    // partial one too.
    ssize_t read(void* ptr, ssize_t size, ssize_t count);
    // Origin 0 from the start, 1 from the position, 2 from the end. False without a buffer,
    // for another origin, or for a position outside 0 to the length (nothing moves then).
    bool seek(long int offset, int origin);
    // A u32 byte count then the bytes; "" when the count can't be read, is 0 or is longer
    // than what is left.
    std::string readString();
    // True when all 16 floats were read.
    bool readMatrix(float* m);

    // Reads one little-endian value of the type; false (and the value untouched) when
    // fewer bytes than its size remain.
    template <typename T> bool read(T* value)
    {
        if (remaining() < static_cast<ssize_t>(sizeof(T))) {
            return false;
        }
        return read(value, sizeof(T), 1) == 1;
    }

    ssize_t tell() const { return _position; }
    ssize_t length() const { return _length; }
    ssize_t remaining() const { return _buffer ? _length - _position : 0; }
    bool eof() const { return _position >= _length; }

private:
    ssize_t _position = 0;
    ssize_t _length = 0;
    const char* _buffer = nullptr;
};

} // namespace lyra
