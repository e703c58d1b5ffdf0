// A one-line label drawn from a fixed grid of character cells in one texture: each byte of
// the text picks the cell (byte - start character), counted left to right and then top to
// bottom, and gets a quad of its own in the atlas node's texture atlas. The director's
// statistics overlay is made of these.
//
// The grid comes from an image file, a texture, or a character-map property list ("version"
// 1, "textureFilename" relative to the list, "itemWidth", "itemHeight", "firstChar").
// Item sizes are points; cells are cut from the texture in pixels (points x the content scale
// factor, unless the node ignores it).
//
// Failure: create with an image that cannot be loaded returns null; create from a property
// list always returns a label, which stays empty when the list or its image is unusable.
// Bytes below the start character wrap around as unsigned bytes; cells past the texture's
// edge sample its border (clamp to edge). Main thread only.
#pragma once

#include <string>

#include "2d/sprites/AtlasNode.h"
#include "2d/text/LabelProtocol.h"

namespace lyra {

class Texture2D;

class LabelAtlas : public AtlasNode, public LabelProtocol
{
public:
    // An empty label; initialise it with one of the initWithString forms.
    static LabelAtlas* create();
    // Null when the image cannot be loaded.
    static LabelAtlas* create(const std::string& string, const std::string& charMapFile, int itemWidth,
                              int itemHeight, int startCharMap);
    // Always a label: an unusable list leaves it empty.
    static LabelAtlas* create(const std::string& string, const std::string& fntFile);

    // The image through the director's texture cache, then the texture form; false when the
    // image does not load.
    bool initWithString(const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startCharMap);
    // False when the atlas node cannot be set up with the texture (a null texture).
    bool initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                        int startCharMap);
    // Always true; the label stays empty when the list or its image is unusable.
    bool initWithString(const std::string& string, const std::string& fntFile);

    void setString(const std::string& label) override;
    const std::string& getString() const override;
    void updateAtlasValues() override;
    std::string getDescription() const override;

    LabelAtlas();
    ~LabelAtlas() override;

protected:
    void updateColor() override;

    std::string _string;
    int _mapStartChar;
};

} // namespace lyra
