// DES (and two-key triple DES for keys longer than 8 bytes) in electronic code book mode,
// with the game's own three bit-order conventions: bit 1 of a block is the lowest bit of its
// first byte, each substitution box writes its value lowest bit first, and the halves enter
// the final permutation unswapped. Cipher texts therefore differ from textbook DES; whatever
// exchanges them with the game must use the same conventions.
// Static state only: one call at a time, on the main thread.
#pragma once

class CDes
{
public:
    // Processes ceil(length / 8) whole blocks of `in` into `out` (which may be the same
    // buffer); both must hold length rounded up to a multiple of 8. type false enciphers,
    // true deciphers. Returns false, writing nothing, for null buffers or key, or length <= 0.
    static bool DES_Act(char* out, const char* in, long length, const char* key, int keyLength, bool type);

    // Fills the key buffer and schedules; returns whether triple DES is now in force.
    static bool SetKey(const char* key, int keyLength);

    static const char IP_Table[64];
    static const char IPR_Table[64];
    static const char Extension_Table[48];
    static const char P_Table[32];
    static const char PCK_Table[56];
    static const char PCC_Table[48];
    static const char LOOP_Table[16];
    static const char S_Box[8][4][16];

private:
    using SubKeys = bool[16][48];

    static void SetSubKey(SubKeys* schedule, const char key[8]);
    static void myDES(char out[8], const char in[8], const SubKeys* schedule, bool type);
    static void F_func(bool half[32], const bool subkey[48]);
    static void S_func(bool out[32], const bool in[48]);

    static char KeyBuffer[16];
    static SubKeys SubKey[2];
    static bool Is3DES;
    static bool BlockBits[64];
    static bool ExtendBits[48];
    static bool RoundBits[32];
};
