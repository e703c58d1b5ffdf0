// Where one letter sits in a glyph atlas and how the pen moves over it. A plain value; the
// atlas keeps one per UTF-16 unit it knows.
#pragma once

namespace lyra {

struct FontLetterDefinition
{
    // The UTF-16 unit described.
    unsigned short letterCharUTF16 = 0;
    // Top-left corner of the glyph cell in its page, in points, y counted down from the
    // page's top row.
    float U = 0.0f;
    float V = 0.0f;
    // Cell size, points.
    float width = 0.0f;
    float height = 0.0f;
    // Offset of the cell from the pen position and below the line top, pixels.
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // Page slot of the glyph.
    int textureID = 0;
    // False when the letter has nothing to draw and no advance.
    bool validDefinition = false;
    // Pen advance after the letter, pixels.
    int xAdvance = 0;
    // From the cell's bottom to the line's descender limit, pixels (TrueType atlases only).
    int clipBottom = 0;
};

} // namespace lyra
