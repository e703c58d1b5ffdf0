/*
 * Binds a binary container and reads its nodes in place. ReadCocoBinBuff takes the sizes and table
 * offsets from the header, inflates the body if it is compressed, and lets validate check the
 * offsets and indices that the node accessors later follow without checks of their own. A reader
 * then starts at the root node and descends through GetChildNum and GetChildArray, passing the
 * same bound loader to each call. The signs of a node's object and attribute indices decide how
 * its other bytes are read.
 */
#include "editor-support/CocoLoader.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace lystudio {

namespace {

// Deflate never shrinks data by more than about 1032 to 1; a header claiming more is lying,
// and believing it would let a small file ask for gigabytes.
constexpr std::size_t kMaxInflateRatio = 1032;
// 2^28 bytes, or 256 MiB; it limits inflated bodies only, since a plain body is already bounded by
// the caller's buffer.
constexpr std::size_t kMaxBodySize = std::size_t(1) << 28;

uint32_t readU32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Signed, because a negative index means that the node has no object or no attribute.
int16_t readI16(const unsigned char* p)
{
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

uint32_t stExpCocoObjectDesc::GetNameOffset() const { return readU32(m_Bytes + 4); }
uint32_t stExpCocoObjectDesc::GetAttribListOffset() const { return readU32(m_Bytes + 8); }

char stExpCocoAttribDesc::GetKindLetter() const { return static_cast<char>(m_Bytes[0]); }
uint32_t stExpCocoAttribDesc::GetNameOffset() const { return readU32(m_Bytes + 4); }

int16_t stExpCocoNode::GetObjIndex() const { return readI16(m_Bytes); }
int16_t stExpCocoNode::GetAttribIndex() const { return readI16(m_Bytes + 2); }
uint32_t stExpCocoNode::GetValueOffset() const { return readU32(m_Bytes + 8); }
uint32_t stExpCocoNode::GetLastWord() const { return readU32(m_Bytes + 12); }

// Both indices present: the attribute's letter gives the kind, so 'S' - 'N' is 5, a string. Object
// index alone: an object. Neither: an array. Attribute index alone: a scalar, which carries its
// kind in byte 4.
int stExpCocoNode::GetType(CocoLoader* loader)
{
    const int16_t obj = GetObjIndex();
    const int16_t attr = GetAttribIndex();
    int kind;
    if (obj >= 0 && attr >= 0) {
        const stExpCocoObjectDesc& desc = loader->GetCocoObjectDesc()[obj];
        const auto* attrib = reinterpret_cast<const stExpCocoAttribDesc*>(
            loader->GetMemoryAddr_AttribDesc() + desc.GetAttribListOffset() + CocoLoader::kAttribDescSize * attr);
        kind = attrib->GetKindLetter() - 'N';
    } else if (obj >= 0) {
        kind = static_cast<int>(CocoValueKind::Object);
    } else if (attr < 0) {
        kind = static_cast<int>(CocoValueKind::Array);
    } else {
        kind = m_Bytes[4];
    }
    // The stored kind only says that the value is a boolean: a node marked True with the text "0"
    // comes out False, and an empty text comes out True.
    if (kind == static_cast<int>(CocoValueKind::False) || kind == static_cast<int>(CocoValueKind::True)) {
        const char* text = loader->GetMemoryAddr_String() + GetValueOffset();
        kind = text[0] == '0' ? static_cast<int>(CocoValueKind::False) : static_cast<int>(CocoValueKind::True);
    }
    return kind;
}

const char* stExpCocoNode::GetName(CocoLoader* loader)
{
    const int16_t obj = GetObjIndex();
    const int16_t attr = GetAttribIndex();
    const char* strings = loader->GetMemoryAddr_String();
    if (obj >= 0 && attr >= 0) {
        const stExpCocoObjectDesc& desc = loader->GetCocoObjectDesc()[obj];
        const auto* attrib = reinterpret_cast<const stExpCocoAttribDesc*>(
            loader->GetMemoryAddr_AttribDesc() + desc.GetAttribListOffset() + CocoLoader::kAttribDescSize * attr);
        return strings + attrib->GetNameOffset();
    }
    // An object without an attribute is named by its value text, and by its description's name
    // only when that text is empty.
    if (obj >= 0) {
        const char* value = strings + GetValueOffset();
        return value[0] != '\0' ? value : strings + loader->GetCocoObjectDesc()[obj].GetNameOffset();
    }
    if (attr < 0) {
        return strings + GetValueOffset();
    }
    // A scalar has no children, so its last word holds the offset of its name instead of a child
    // offset.
    return strings + GetLastWord();
}

char* stExpCocoNode::GetValue(CocoLoader* loader)
{
    char* text = loader->GetMemoryAddr_String() + GetValueOffset();
    // The kind is checked too, so that a node of kind Null keeps its "null" text.
    if (std::strcmp(text, "null") == 0 && GetType(loader) == static_cast<int>(CocoValueKind::String)) {
        text[0] = '\0';
    }
    return text;
}

// The count is a single byte, so a node has at most 255 children; in a scalar the same byte is the
// kind.
int stExpCocoNode::GetChildNum()
{
    return IsScalar() ? 0 : m_Bytes[4];
}

// The last word is a byte offset from the start of the node table. Use the result only when
// GetChildNum is above zero, as validate does not check the offset of a childless node.
stExpCocoNode* stExpCocoNode::GetChildArray(CocoLoader* loader)
{
    return reinterpret_cast<stExpCocoNode*>(loader->GetMemoryAddr_CocoNode() + GetLastWord());
}

CocoLoader::CocoLoader()
    : _pFileHeader(nullptr), _pRootNode(nullptr), _pObjectDescArray(nullptr), _pMemoryBuff(nullptr)
{
}

CocoLoader::~CocoLoader()
{
    unbind();
}

void CocoLoader::unbind()
{
    // A plain body lies inside the caller's buffer and must not be deleted here.
    if (_ownsBody) {
        delete[] _pMemoryBuff;
    }
    _ownsBody = false;
    _pFileHeader = nullptr;
    _pRootNode = nullptr;
    _pObjectDescArray = nullptr;
    _pMemoryBuff = nullptr;
    _bodySize = _attribOffset = _nodeOffset = _stringOffset = 0;
}

bool CocoLoader::ReadCocoBinBuff(char* pBinBuff, std::size_t size)
{
    if (_pMemoryBuff) {
        return true;
    }
    if (pBinBuff == nullptr || size < kHeaderSize) {
        return false;
    }
    const auto* header = reinterpret_cast<const unsigned char*>(pBinBuff);
    const std::size_t bodySize = readU32(header + 64);
    const std::size_t compressedSize = readU32(header + 68);
    const std::size_t available = size - kHeaderSize;

    _pFileHeader = pBinBuff;
    // A compressed size of zero marks a body stored plain, right after the header.
    if (compressedSize != 0) {
        // Checked before anything is allocated: 10 compressed bytes may declare at most 10 * 1032
        // + 64 = 10384 bytes.
        if (compressedSize > available || bodySize > kMaxBodySize
            || bodySize > compressedSize * kMaxInflateRatio + 64) {
            unbind();
            return false;
        }
        auto* body = new char[bodySize == 0 ? 1 : bodySize];
        uLongf inflated = static_cast<uLongf>(bodySize);
        const int result = uncompress(reinterpret_cast<Bytef*>(body), &inflated,
                                      reinterpret_cast<const Bytef*>(pBinBuff + kHeaderSize),
                                      static_cast<uLong>(compressedSize));
        // Ownership is recorded before the result is examined, so that unbind frees the buffer on
        // failure.
        _pMemoryBuff = body;
        _ownsBody = true;
        // uncompress also succeeds on a stream that ends early and reports the shorter length,
        // hence the second test.
        if (result != Z_OK || inflated != bodySize) {
            unbind();
            return false;
        }
    } else {
        if (bodySize > available) {
            unbind();
            return false;
        }
        _pMemoryBuff = pBinBuff + kHeaderSize;
    }
    _bodySize = bodySize;
    _attribOffset = readU32(header + 76);
    _nodeOffset = readU32(header + 80);
    _stringOffset = readU32(header + 84);
    // The object descriptions have no offset in the header: they start the body. validate reads
    // these members, so they are set before it runs.
    _pObjectDescArray = _pMemoryBuff;
    if (!validate()) {
        unbind();
        return false;
    }
    // The root is the first node of the table; validate has refused an empty one.
    _pRootNode = reinterpret_cast<stExpCocoNode*>(_pMemoryBuff + _nodeOffset);
    return true;
}

bool CocoLoader::validate()
{
    if (_attribOffset > _bodySize || _nodeOffset > _bodySize || _stringOffset > _bodySize) {
        return false;
    }
    // Each table runs up to the next table that starts after it, or to the end of the body.
    auto tableEnd = [this](std::size_t start) {
        std::size_t end = _bodySize;
        for (std::size_t other : {_attribOffset, _nodeOffset, _stringOffset}) {
            if (other > start) {
                end = std::min(end, other);
            }
        }
        return end;
    };
    // With offsets 120, 200 and 600 in a body of 900 bytes there are 10 descriptions, 80 bytes of
    // attributes, 25 nodes and 300 bytes of text.
    const std::size_t descCount = std::min({_attribOffset, _nodeOffset, _stringOffset}) / kObjectDescSize;
    const std::size_t attribSize = tableEnd(_attribOffset) - _attribOffset;
    const std::size_t nodeCount = (tableEnd(_nodeOffset) - _nodeOffset) / kNodeSize;
    const std::size_t stringSize = tableEnd(_stringOffset) - _stringOffset;
    // Every text must end inside the string table.
    if (nodeCount == 0 || stringSize == 0 || _pMemoryBuff[_stringOffset + stringSize - 1] != '\0') {
        return false;
    }
    const auto* descs = reinterpret_cast<const stExpCocoObjectDesc*>(_pMemoryBuff);
    const auto* nodes = reinterpret_cast<const stExpCocoNode*>(_pMemoryBuff + _nodeOffset);
    // Marks nodes that already have a parent. Without it, shared child ranges could make a walk
    // visit the same nodes over and over, far beyond nodeCount.
    std::vector<bool> claimed(nodeCount, false);
    for (std::size_t i = 0; i < nodeCount; ++i) {
        const stExpCocoNode& node = nodes[i];
        const int obj = node.GetObjIndex();
        const int attr = node.GetAttribIndex();
        if (node.GetValueOffset() >= stringSize) {
            return false;
        }
        if (obj >= 0) {
            if (static_cast<std::size_t>(obj) >= descCount || descs[obj].GetNameOffset() >= stringSize) {
                return false;
            }
            if (attr >= 0) {
                // An attribute list at 40 with index 2 gives 56, so the attribute table must hold
                // at least 64 bytes.
                const std::size_t at = std::size_t(descs[obj].GetAttribListOffset()) + kAttribDescSize * attr;
                if (at + kAttribDescSize > attribSize) {
                    return false;
                }
                const auto* attrib = reinterpret_cast<const stExpCocoAttribDesc*>(_pMemoryBuff + _attribOffset + at);
                const char letter = attrib->GetKindLetter();
                // The letters 'N' to 'T' keep the kind that GetType computes within 0 to 6.
                if (letter < 'N' || letter > 'T' || attrib->GetNameOffset() >= stringSize) {
                    return false;
                }
            }
        }
        // For a scalar, byte 4 must be a valid kind and the last word a name offset; the child
        // checks below would misread both.
        if (obj < 0 && attr >= 0) {
            if (node.m_Bytes[4] > static_cast<int>(CocoValueKind::Number) || node.GetLastWord() >= stringSize) {
                return false;
            }
            continue;
        }
        const std::size_t count = node.m_Bytes[4];
        if (count == 0) {
            continue;
        }
        const std::size_t offset = node.GetLastWord();
        if (offset % kNodeSize != 0) {
            return false;
        }
        const std::size_t first = offset / kNodeSize;
        // Node 3 with 4 children at offset 80 has first = 5 and claims nodes 5 to 8, so the table
        // needs at least 9 nodes.
        if (first <= i || first + count > nodeCount) {
            return false;
        }
        for (std::size_t c = first; c < first + count; ++c) {
            if (claimed[c]) {
                return false;
            }
            claimed[c] = true;
        }
    }
    return true;
}

} // namespace lystudio
