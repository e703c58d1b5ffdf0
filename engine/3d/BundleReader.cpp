/*
 * Moves one position through a borrowed byte range, which init sets and which must outlive the
 * reads. The raw read copies bytes and advances; the string read and the matrix read build on it
 * and test the bytes left themselves, while seek moves the position without copying.
 */
#include "3d/BundleReader.h"

#include <cstring>

namespace lyra {

void BundleReader::init(const char* buffer, ssize_t length)
{
    _position = 0;
    _buffer = buffer;
    _length = buffer ? (length < 0 ? 0 : length) : 0;
}

ssize_t BundleReader::read(void* ptr, ssize_t size, ssize_t count)
{
    if (!_buffer || eof() || size <= 0 || count <= 0) {
        return 0;
    }
    const ssize_t left = _length - _position;
    ssize_t validCount = count;
    ssize_t bytes = 0;
    // Division, not size × count, so that a huge count can't overflow the comparison.
    if (count <= left / size) {
        bytes = size * count;
    } else {
        // With 10 bytes left, size 4 and count 5, the division gives 2 whole elements, the
        // remainder raises that to 3, and all 10 bytes are copied.
        validCount = left / size;
        bytes = left;
        if (left % size != 0) {
            ++validCount;
        }
    }
    std::memcpy(ptr, _buffer + _position, static_cast<size_t>(bytes));
    _position += bytes;
    return validCount;
}

bool BundleReader::seek(long int offset, int origin)
{
    if (!_buffer) {
        return false;
    }
    ssize_t base = 0;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = _position;
        break;
    case 2:
        base = _length;
        break;
    default:
        return false;
    }
    // With length 10 and position 4, origin 1 accepts offsets from -4 to 6.
    if ((offset < 0 && -static_cast<ssize_t>(offset) > base) || (offset > 0 && offset > _length - base)) {
        return false;
    }
    _position = base + offset;
    return true;
}

std::string BundleReader::readString()
{
    uint32_t length = 0;
    if (!read(&length)) {
        return std::string();
    }
    // The count stays consumed here, so the position ends 4 bytes further on although no text was
    // read.
    if (length == 0 || static_cast<ssize_t>(length) > remaining()) {
        return std::string();
    }
    std::string text(_buffer + _position, length);
    _position += length;
    return text;
}

bool BundleReader::readMatrix(float* m)
{
    // Tested first because the raw read would otherwise copy part of a matrix and advance.
    if (remaining() < static_cast<ssize_t>(16 * sizeof(float))) {
        return false;
    }
    return read(m, sizeof(float), 16) == 16;
}

} // namespace lyra
