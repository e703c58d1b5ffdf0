// The file-reading factories of the legacy containers.
//
// __String, __Array and __Dictionary are declared in the base module, which must not depend
// on file access; their factories that read files live here, in the platform module, and
// go through FileUtils like every other reader.
#include "base/LegacyValueConversion.h"
#include "base/LyArray.h"
#include "base/LyDictionary.h"
#include "base/LyString.h"
#include "platform/FileUtils.h"

namespace lyra {

__String* __String::createWithContentsOfFile(const std::string& filename)
{
    return __String::create(FileUtils::getInstance()->getStringFromFile(filename));
}

__Array* __Array::createWithContentsOfFile(const std::string& fileName)
{
    __Array* ret = __Array::createWithContentsOfFileThreadSafe(fileName);
    if (ret != nullptr) {
        ret->autorelease();
    }
    return ret;
}

__Array* __Array::createWithContentsOfFileThreadSafe(const std::string& fileName)
{
    ValueVector values = FileUtils::getInstance()->getValueVectorFromFile(fileName);
    auto* ret = new __Array();
    ret->initWithCapacity(static_cast<ssize_t>(values.size()));
    for (const auto& value : values) {
        ret->addObject(__String::create(value.asString()));
    }
    return ret;
}

__Dictionary* __Dictionary::createWithContentsOfFile(const char* filename)
{
    __Dictionary* ret = __Dictionary::createWithContentsOfFileThreadSafe(filename);
    if (ret != nullptr) {
        ret->autorelease();
    }
    return ret;
}

__Dictionary* __Dictionary::createWithContentsOfFileThreadSafe(const char* filename)
{
    return visitDict(FileUtils::getInstance()->getValueMapFromFile(filename ? filename : ""));
}

} // namespace lyra
