// Property lists from untrusted bytes: the XML reader, the conversions to Values that
// getValueMapFromFile / getValueVectorFromFile apply, the Value descriptions of the result,
// and the writer fed with what was read.
//
// What must hold: whatever the reader accepts, the writer turns into a document the reader
// accepts again, and one such round settles the document (writing what was read back gives
// the same text). The Values converted back to objects, as writeToFile does, also make a
// readable document.
#include "FuzzSupport.h"

#include "base/Value.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/PlistObject.h"

#include <cstdint>
#include <string>

using lyra::PlistObject;
using lyra::Value;
using lyra::ValueMap;
using lyra::ValueVector;

namespace {

bool reparse(const std::string& xml, PlistObject& out)
{
    return PlistObject::parseXML(xml.data(), xml.size(), out);
}

// The root converted as the file utilities convert it, then written back as writeToFile
// writes a dictionary (an array root goes through the array conversion the same way).
void checkValueRoundTrip(const PlistObject& root)
{
    PlistObject written;
    if (root.getKind() == PlistObject::Kind::DICTIONARY) {
        ValueMap dict;
        for (size_t i = 0; i < root.getCount(); ++i) {
            lyra::addValueToDict(root.keyAt(i), root.valueAt(i), dict);
        }
        Value(dict).getDescription();
        written = PlistObject::makeDictionary();
        for (const auto& entry : dict) {
            lyra::addObjectToNSDict(entry.first, entry.second, written);
        }
    } else if (root.getKind() == PlistObject::Kind::ARRAY) {
        ValueVector array;
        for (size_t i = 0; i < root.getCount(); ++i) {
            lyra::addItemToArray(root.itemAt(i), array);
        }
        Value(array).getDescription();
        written = PlistObject::makeArray();
        for (const auto& item : array) {
            lyra::addObjectToNSArray(item, written);
        }
    } else {
        return;
    }
    PlistObject readBack;
    FUZZ_CHECK(reparse(written.toXML(), readBack));
    FUZZ_CHECK(readBack.getKind() == written.getKind());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlistObject root;
    if (!PlistObject::parseXML(reinterpret_cast<const char*>(data), size, root)) {
        return 0;
    }
    root.getDescription();
    checkValueRoundTrip(root);

    // An unknown root has no written form: its document holds no object.
    if (root.getKind() == PlistObject::Kind::UNKNOWN) {
        return 0;
    }
    const std::string first = root.toXML();
    PlistObject again;
    FUZZ_CHECK(reparse(first, again));
    FUZZ_CHECK(again.getKind() == root.getKind());
    // The first round may still merge keys that differed only in their element (a <true/>
    // key and a "1" key both become "1"); after it the text is fixed.
    const std::string second = again.toXML();
    PlistObject third;
    FUZZ_CHECK(reparse(second, third));
    FUZZ_CHECK(third.toXML() == second);
    return 0;
}
