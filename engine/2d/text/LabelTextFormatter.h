// The placement steps of atlas text: letters placed line by line with kerning, line breaks
// inserted at the label's maximum width (between words, anywhere with breaking without
// spaces, between any two CJK characters), and lines shifted for horizontal alignment.
// Works on the label's letter records; arithmetic in pixels, records in points.
#pragma once

namespace lyra {

class Label;

class LabelTextFormatter
{
public:
    // Places the letters of the current text and sets the label's content size; false for an
    // empty text.
    static bool createStringSprites(Label* theLabel);
    // Rewrites the current text with line breaks where the last placement crossed the
    // maximum line width.
    static bool multilineText(Label* theLabel);
    // Shifts the letters of each line for centre or right alignment.
    static bool alignText(Label* theLabel);

private:
    LabelTextFormatter() = delete;
};

} // namespace lyra
