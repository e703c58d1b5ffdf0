// The editor's binary container (.lsb): the tree a JSON document would hold, with member
// names and kinds factored out into object descriptions and attributes and every text in one
// string table, read in place. CocoLoader binds one loaded file and hands out its root node;
// stExpCocoNode is one 16-byte node of the file, read straight from the (inflated) body.
//
// The file buffer belongs to the caller and must outlive the loader and every node and text
// taken from it; the loader owns only the inflated copy of a compressed body. Files are
// untrusted: binding checks the header, the table offsets, every node's indices, child range
// and string offsets against the body (children always after their parent, no node the child
// of two parents, so every walk ends) and that a compressed body inflates to its declared
// size, and refuses the file otherwise. Reading a node may write into the body (a string
// "null" is blanked), so one loaded body is read by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lystudio {

class CocoLoader;

// Value kinds, numbered as RapidJSON numbers its JSON kinds.
enum class CocoValueKind
{
    Null = 0,
    False = 1,
    True = 2,
    Object = 3,
    Array = 4,
    String = 5,
    Number = 6
};

// One object description: 12 bytes in the body. Read through memcpy: the body need not be
// aligned.
struct stExpCocoObjectDesc
{
    unsigned char m_Bytes[12];

    uint32_t GetNameOffset() const;
    uint32_t GetAttribListOffset() const;
};

struct stExpCocoAttribDesc
{
    unsigned char m_Bytes[8];

    char GetKindLetter() const;
    uint32_t GetNameOffset() const;
};

struct stExpCocoNode
{
    unsigned char m_Bytes[16];

    int16_t GetObjIndex() const;
    int16_t GetAttribIndex() const;
    uint32_t GetValueOffset() const;
    uint32_t GetLastWord() const;

    // The value kind (0 to 6). Booleans are decided by the value text: "0..." false, else true.
    int GetType(CocoLoader* loader);
    const char* GetName(CocoLoader* loader);
    // The value text; a string whose text is "null" reads as empty from then on (the body is
    // written).
    char* GetValue(CocoLoader* loader);
    // The number of children; a scalar node (an array element holding a plain value) has none.
    int GetChildNum();
    stExpCocoNode* GetChildArray(CocoLoader* loader);

    bool IsScalar() const { return GetObjIndex() < 0 && GetAttribIndex() >= 0; }
};

class CocoLoader
{
public:
    static constexpr std::size_t kHeaderSize = 88;
    static constexpr std::size_t kNodeSize = 16;
    static constexpr std::size_t kObjectDescSize = 12;
    static constexpr std::size_t kAttribDescSize = 8;

    CocoLoader();
    ~CocoLoader();
    CocoLoader(const CocoLoader&) = delete;
    CocoLoader& operator=(const CocoLoader&) = delete;

    // Binds the loader to a complete file image of size bytes. True when the file is a sound
    // container (the loader is then bound); false, leaving the loader unbound, otherwise. A
    // bound loader ignores further calls and answers true.
    bool ReadCocoBinBuff(char* pBinBuff, std::size_t size);

    stExpCocoNode* GetRootCocoNode() { return _pRootNode; }
    stExpCocoObjectDesc* GetCocoObjectDesc() { return reinterpret_cast<stExpCocoObjectDesc*>(_pObjectDescArray); }
    char* GetMemoryAddr_AttribDesc() { return _pMemoryBuff + _attribOffset; }
    char* GetMemoryAddr_CocoNode() { return _pMemoryBuff + _nodeOffset; }
    char* GetMemoryAddr_String() { return _pMemoryBuff + _stringOffset; }
    const char* GetFileHeader() const { return _pFileHeader; }
    bool IsBound() const { return _pMemoryBuff != nullptr; }

private:
    bool validate();
    void unbind();

    const char* _pFileHeader;
    stExpCocoNode* _pRootNode;
    char* _pObjectDescArray;
    char* _pMemoryBuff;

    bool _ownsBody = false;
    std::size_t _bodySize = 0;
    std::size_t _attribOffset = 0;
    std::size_t _nodeOffset = 0;
    std::size_t _stringOffset = 0;
};

} // namespace lystudio
