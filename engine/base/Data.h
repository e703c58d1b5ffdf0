// An owned byte buffer: the form in which file contents travel through the engine.
//
// Data owns a buffer obtained with malloc and frees it with free; it is a plain value type
// (copies duplicate the bytes, moves hand the buffer over), not reference counted. An empty
// Data has null bytes and size 0.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace lyra {

class Data
{
public:
    // Largest size the 32-bit size field records.
    static constexpr ssize_t kMaxSize = INT32_MAX;

    static const Data Null;

    Data();
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();

    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    // Replaces the contents with a malloc'ed copy of `size` bytes. A size below 1, null bytes,
    // a size beyond kMaxSize or a failed allocation leave the Data empty.
    void copy(const unsigned char* bytes, ssize_t size);

    // Adopts a malloc'ed buffer without copying; the Data frees it. The buffer held before is
    // NOT freed, so use it on an empty Data. A null buffer or a size below 1 leaves the Data
    // empty; the given buffer is freed then, since its ownership was handed over. A size
    // beyond kMaxSize is refused with an empty-message assertion: the given buffer is freed
    // and the Data keeps what it held.
    void fastSet(unsigned char* bytes, ssize_t size);

    // Frees the buffer and empties the Data.
    void clear();

    // True when there are no bytes or the size is 0.
    bool isNull() const { return _bytes == nullptr || _size == 0; }
    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return _size; }

private:
    unsigned char* _bytes;
    std::int32_t _size;
};

} // namespace lyra
