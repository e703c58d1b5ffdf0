/*
 * Manages a malloc'ed byte buffer and its length through copying, moving and release. Copy
 * construction and copy assignment both go through copy(), while moves and fastSet take over the
 * pointer itself. Each buffer must have one owner, because the destructor frees whatever is still
 * held.
 */
#include "base/Data.h"

#include "base/Macros.h"

#include <cstdlib>
#include <cstring>

namespace lyra {

const Data Data::Null;

Data::Data() : _bytes(nullptr), _size(0) {}

Data::Data(const Data& other) : _bytes(nullptr), _size(0)
{
    // copy() ends by freeing _bytes through clear(), so the members must already be null here.
    copy(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept : _bytes(other._bytes), _size(other._size)
{
    // Otherwise both destructors would free the same buffer.
    other._bytes = nullptr;
    other._size = 0;
}

Data::~Data()
{
    clear();
}

Data& Data::operator=(const Data& other)
{
    if (this != &other) {
        copy(other._bytes, other._size);
    }
    return *this;
}

Data& Data::operator=(Data&& other) noexcept
{
    // On a self-move the free below would destroy the very bytes being kept.
    if (this != &other) {
        std::free(_bytes);
        _bytes = other._bytes;
        _size = other._size;
        other._bytes = nullptr;
        other._size = 0;
    }
    return *this;
}

void Data::copy(const unsigned char* bytes, ssize_t size)
{
    unsigned char* fresh = nullptr;
    if (size > kMaxSize) {
        LYASSERT(false, "Data::copy: refused more bytes than a Data holds; it is left empty");
    } else if (size >= 1 && bytes != nullptr) {
        // Copied before the old buffer is freed: `bytes` may point into it.
        fresh = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size)));
        if (fresh != nullptr) {
            std::memcpy(fresh, bytes, static_cast<std::size_t>(size));
        }
    }
    clear();
    if (fresh != nullptr) {
        _bytes = fresh;
        // The cast cannot narrow: a size of 2147483648, one above kMaxSize, leaves fresh null and
        // never gets here.
        _size = static_cast<std::int32_t>(size);
    }
}

void Data::fastSet(unsigned char* bytes, ssize_t size)
{
    if (size > kMaxSize) {
        // Unrecordable: refused, but the buffer was handed over, so it is released here.
        LYASSERT(false, "Data::fastSet: refused more bytes than a Data holds; they are freed and it is left empty");
        std::free(bytes);
        return;
    }
    if (bytes == nullptr || size < 1) {
        std::free(bytes);
        _bytes = nullptr;
        _size = 0;
        return;
    }
    _bytes = bytes;
    _size = static_cast<std::int32_t>(size);
}

void Data::clear()
{
    std::free(_bytes);
    // Nulling the pointer lets the destructor run after an explicit clear(), since free(nullptr)
    // does nothing.
    _bytes = nullptr;
    _size = 0;
}

} // namespace lyra
