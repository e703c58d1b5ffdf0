// Remembers which sprite sheet defines which frame name, so that a frame asked for by name
// loads its sheet on demand. One per process, made on first use and never destroyed.
// Main thread only.
#pragma once

#include "util/Singleton.h"

#include <map>
#include <string>

namespace lyra {
class SpriteFrame;
class __Array;
} // namespace lyra

class CSpriteManager : public Singleton<CSpriteManager>
{
public:
    static CSpriteManager* getInstance();

    // Records the frame names of one sheet (a frame name already recorded keeps its first
    // sheet). A null name, or a sheet without a "frames" dictionary, records nothing.
    void Init(const char* sheet);
    // Init for every sheet named in the array of texts, stopping at the first element that
    // is missing or not a text; nothing for a null array.
    void preLoad(lyra::__Array* sheets);
    // The frame from the frame cache, loading its recorded sheet when it is not there yet;
    // null when neither has it.
    lyra::SpriteFrame* GetSprite(const char* frameName);

    // The full path recorded for a frame name, or "".
    std::string sheetOf(const std::string& frameName) const;

private:
    std::map<std::string, std::string> m_sheets;
};
