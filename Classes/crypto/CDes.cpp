/*
 * Enciphers and deciphers data in independent 8-byte blocks. DES_Act expands the key into
 * schedules once per call, then sends each block through myDES, once for a short key and three
 * times for a long one. myDES unpacks the block to one bool per bit, permutes it, runs 16 rounds
 * through F_func and S_func, permutes back and packs the result. The permutation tables hold bit
 * positions counted from 1. Schedules and bit arrays are shared statics that each call overwrites,
 * so calls must not overlap.
 */
#include "crypto/CDes.h"

#include <algorithm>
#include <cstring>

const char CDes::IP_Table[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Inverse of IP_Table: there output 1 comes from input 58, and here entry 58 is 1, which puts the
// bit back. If one table changes, the other must follow, or deciphering would start from different
// halves than enciphering ended with.
const char CDes::IPR_Table[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9, 49, 17, 57, 25};

// Each group of six takes four neighbouring bits plus the bit on either side, wrapping at the
// ends, so 32 bits widen to 48.
const char CDes::Extension_Table[48] = {
    32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

const char CDes::P_Table[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
    2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

// Selects 56 of the 64 key bits and skips positions 8, 16 and so on up to 64. With the lowest bit
// first these are the top bits of the key bytes, so 0x41 and 0xC1 give the same schedule.
const char CDes::PCK_Table[56] = {
    57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
    10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
    14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};

const char CDes::PCC_Table[48] = {
    14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
    23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, the length of a key half, so both halves are back in their starting
// position after round 16.
const char CDes::LOOP_Table[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const char CDes::S_Box[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

char CDes::KeyBuffer[16];
CDes::SubKeys CDes::SubKey[2];
bool CDes::Is3DES = false;
bool CDes::BlockBits[64];
bool CDes::ExtendBits[48];
bool CDes::RoundBits[32];

namespace cdes_detail {

// Bit 8k + j of the array (from 0) is bit j of byte k, lowest bit first.
void bytesToBits(bool* bits, const char* bytes, int bitCount)
{
    for (int i = 0; i < bitCount; ++i)
        bits[i] = (static_cast<unsigned char>(bytes[i >> 3]) >> (i & 7)) & 1;
}

void bitsToBytes(char* bytes, const bool* bits, int bitCount)
{
    // The bytes must start at zero because the loop only ORs bits in.
    std::memset(bytes, 0, static_cast<size_t>(bitCount >> 3));
    for (int i = 0; i < bitCount; ++i)
        bytes[i >> 3] = static_cast<char>(static_cast<unsigned char>(bytes[i >> 3]) | (bits[i] << (i & 7)));
}

// out[i] = in[table[i] - 1]; a scratch copy lets out and in overlap.
void permute(bool* out, const bool* in, const char* table, int count)
{
    // Sized for the largest table, 64 entries; a greater count would overrun it.
    bool scratch[64];
    for (int i = 0; i < count; ++i)
        scratch[i] = in[table[i] - 1];
    std::memcpy(out, scratch, static_cast<size_t>(count) * sizeof(bool));
}

void xorInto(bool* target, const bool* other, int count)
{
    for (int i = 0; i < count; ++i)
        target[i] ^= other[i];
}

void rotateLeft(bool* half, int length, int by)
{
    std::rotate(half, half + by, half + length);
}

} // namespace cdes_detail

bool CDes::DES_Act(char* out, const char* in, long length, const char* key, int keyLength, bool type)
{
    if (!out || !in || !key || length <= 0)
        return false;
    SetKey(key, keyLength);
    // A partial last block is processed whole: length 13 gives (13 + 7) / 8 = 2 blocks, so 16
    // bytes are read and written.
    const long blocks = (length + 7) / 8;
    for (long b = 0; b < blocks; ++b) {
        char* o = out + 8 * b;
        const char* i = in + 8 * b;
        if (Is3DES) {
            // The middle pass runs in the opposite direction with the second key. Enciphering is
            // thus encipher, decipher, encipher, and type true turns every pass round to undo it.
            // Passes two and three can work in place because myDES unpacks its input before it
            // writes.
            myDES(o, i, &SubKey[0], type);
            myDES(o, o, &SubKey[1], !type);
            myDES(o, o, &SubKey[0], type);
        } else {
            myDES(o, i, &SubKey[0], type);
        }
    }
    return true;
}

// Bytes past 16 are ignored and missing ones are zero. The length alone chooses the mode: 8 bytes
// give single DES, while 9 give triple DES with a second key of one byte and seven zeros.
bool CDes::SetKey(const char* key, int keyLength)
{
    std::memset(KeyBuffer, 0, sizeof KeyBuffer);
    if (key && keyLength > 0)
        std::memcpy(KeyBuffer, key, static_cast<size_t>(std::min(keyLength, 16)));
    SetSubKey(&SubKey[0], KeyBuffer);
    Is3DES = keyLength > 8;
    if (Is3DES)
        SetSubKey(&SubKey[1], KeyBuffer + 8);
    return Is3DES;
}

void CDes::SetSubKey(SubKeys* schedule, const char key[8])
{
    using namespace cdes_detail;
    bool keyBits[64];
    bytesToBits(keyBits, key, 64);
    permute(keyBits, keyBits, PCK_Table, 56);
    for (int round = 0; round < 16; ++round) {
        // Rotations accumulate from round to round, so the subkeys can only be derived in
        // ascending order. The two 28-bit halves turn separately.
        rotateLeft(keyBits, 28, LOOP_Table[round]);
        rotateLeft(keyBits + 28, 28, LOOP_Table[round]);
        permute((*schedule)[round], keyBits, PCC_Table, 48);
    }
}

void CDes::myDES(char out[8], const char in[8], const SubKeys* schedule, bool type)
{
    using namespace cdes_detail;
    bool* left = BlockBits;
    bool* right = BlockBits + 32;
    bytesToBits(BlockBits, in, 64);
    permute(BlockBits, BlockBits, IP_Table, 64);
    bool saved[32];
    if (!type) {
        for (int round = 0; round < 16; ++round) {
            // F_func overwrites its argument, so the old half is saved first; it becomes the other
            // half of the next round.
            std::memcpy(saved, right, sizeof saved);
            F_func(right, (*schedule)[round]);
            xorInto(right, left, 32);
            std::memcpy(left, saved, sizeof saved);
        }
    } else {
        // Undoes the rounds last to first. The left half holds what was the right half before the
        // round, so the same F_func output XORed in again restores the old left half; F_func
        // itself never has to be inverted.
        for (int round = 15; round >= 0; --round) {
            std::memcpy(saved, left, sizeof saved);
            F_func(left, (*schedule)[round]);
            xorInto(left, right, 32);
            std::memcpy(right, saved, sizeof saved);
        }
    }
    permute(BlockBits, BlockBits, IPR_Table, 64);
    bitsToBytes(out, BlockBits, 64);
}

void CDes::F_func(bool half[32], const bool subkey[48])
{
    using namespace cdes_detail;
    permute(ExtendBits, half, Extension_Table, 48);
    xorInto(ExtendBits, subkey, 48);
    S_func(RoundBits, ExtendBits);
    permute(half, RoundBits, P_Table, 32);
}

void CDes::S_func(bool out[32], const bool in[48])
{
    for (int box = 0; box < 8; ++box) {
        const bool* b = in + 6 * box;
        const int row = 2 * b[0] + b[5];
        // The outer bits choose the row and the inner four the column. For the first box, bits 1 0
        // 1 1 0 1 give row 3 and column 6, whose value 1 is written as 1 0 0 0.
        const int column = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        const int value = S_Box[box][row][column];
        for (int k = 0; k < 4; ++k)
            out[4 * box + k] = (value >> k) & 1;
    }
}
