/*
 * Turns a label's UTF-16 text into letter records and a content size, in passes that share
 * _currentUTF16String, _lettersInfo and _limitShowCount. createStringSprites has to come first,
 * since the other two read the positions it records. multilineText measures those positions and
 * rewrites the text with newlines but leaves the records alone, so createStringSprites must run
 * again before the new lines take effect. alignText comes last and moves recorded letters
 * sideways. The later passes take record i to belong to character i, newlines included.
 */
#include "2d/text/LabelTextFormatter.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/Label.h"
#include "base/ContentScale.h"
#include "base/Log.h"
#include "base/NumericCasts.h"
#include "base/StringUtils.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <cmath>
#include <vector>

namespace lyra {

namespace {

// The font a label's letters come from, as the warnings name it.
std::string fontNameOf(const Label& label)
{
    switch (label.getLabelType()) {
    case Label::LabelType::BMFONT:
        return label.getBMFontFilePath();
    case Label::LabelType::TTF:
        return label.getTTFConfig().fontFilePath;
    case Label::LabelType::CHARMAP:
        return "(character map)";
    default:
        return "(system font)";
    }
}

// A letter the font lacks is said once per font and letter for the whole run: a label whose
// text changes every frame (a timer) would otherwise say it again on every change.
void warnOfMissingLetter(const Label& label, char16_t letter)
{
    static std::set<std::pair<std::string, char16_t>> told;
    std::string font = fontNameOf(label);
    if (!told.emplace(font, letter).second) {
        return;
    }
    std::string text;
    StringUtils::UTF16ToUTF8(std::u16string(1, letter), text);
    log("WARNING: can't find letter definition in font file %s for letter: %s (U+%04X); it is left out of every "
        "label using the font",
        font.c_str(), text.c_str(), static_cast<unsigned int>(letter));
}

// Float to int the way the layout truncates, saturated: a line height, spacing or box set to
// something absurd must not make the conversion undefined.
int formatterToInt(float value)
{
    // Negated so that a NaN, which fails every comparison, comes in here and becomes 0 instead of
    // reaching the cast.
    if (!(value > -2147483520.0f)) {
        return std::isnan(value) ? 0 : -2147483647;
    }
    // The largest float below 2^31; the next one up no longer fits an int.
    if (value > 2147483520.0f) {
        return 2147483647;
    }
    return static_cast<int>(value);
}

unsigned int formatterToUnsigned(float value)
{
    return truncateSaturating<unsigned int>(value);
}

void appendWord(std::vector<char16_t>& line, const std::vector<char16_t>& word)
{
    line.insert(line.end(), word.begin(), word.end());
}

} // namespace

bool LabelTextFormatter::createStringSprites(Label* theLabel)
{
    theLabel->_limitShowCount = 0;
    const std::u16string& text = theLabel->_currentUTF16String;
    const int stringLen = static_cast<int>(text.length());
    FontAtlas* atlas = theLabel->_fontAtlas;
    if (stringLen <= 0 || atlas == nullptr) {
        return false;
    }

    const float scale = contentScale();
    const float lineHeight = theLabel->_commonLineHeight;
    unsigned int totalHeight = formatterToUnsigned(lineHeight * theLabel->_currNumLines);
    int nextFontPositionY = formatterToInt(static_cast<float>(totalHeight));
    if (theLabel->_labelHeight > 0) {
        const float box = theLabel->_labelHeight * scale;
        // A box that is too low holds whole lines only: 3 lines of 20 make 60, a box of 50 fits 50
        // / 20 = 2 of them, and the height becomes 40. The test for a positive line height keeps
        // zero out of the division.
        if (static_cast<float>(totalHeight) > box && lineHeight > 0.0f) {
            const int numLines = formatterToInt(box / lineHeight);
            totalHeight = formatterToUnsigned(lineHeight * numLines);
        }
        // The pen's height is the top of the current line, measured up from the label's bottom.
        // With a box of 50 and 40 of text the first line starts at 50 for TOP, at 45 for CENTER
        // and at 40 for BOTTOM.
        switch (theLabel->_vAlignment) {
        case TextVAlignment::TOP:
            nextFontPositionY = formatterToInt(box);
            break;
        case TextVAlignment::CENTER:
            nextFontPositionY = formatterToInt((box + totalHeight) * 0.5f);
            break;
        case TextVAlignment::BOTTOM:
            nextFontPositionY = formatterToInt(static_cast<float>(totalHeight));
            break;
        }
    }

    int nextFontPositionX = 0;
    int longestLine = 0;
    const bool clip = theLabel->_currentLabelType == Label::LabelType::TTF && theLabel->_clipEnabled;
    float clipTop = 0.0f;
    float clipBottom = 0.0f;
    int lineIndex = 0;
    bool lineStart = true;
    int charXOffset = 0;
    int charYOffset = 0;
    int charAdvance = 0;
    const int* kernings = theLabel->_horizontalKernings;
    FontLetterDefinition tempDefinition;

    for (int i = 0; i < stringLen; ++i) {
        const char16_t c = text[static_cast<size_t>(i)];
        if (atlas->getLetterDefinitionForChar(c, tempDefinition)) {
            charXOffset = formatterToInt(tempDefinition.offsetX);
            charYOffset = formatterToInt(tempDefinition.offsetY);
            charAdvance = tempDefinition.xAdvance;
        } else {
            charXOffset = -1;
            charYOffset = -1;
            charAdvance = -1;
        }

        if (c == u'\n') {
            const int nextY = formatterToInt(nextFontPositionY - lineHeight);
            // Recorded before the break below, so the newline that ends the last line laid out has
            // its record too.
            theLabel->recordPlaceholderInfo(i);
            // The next line would start below the box: the rest is not laid out.
            if (nextY < lineHeight) {
                break;
            }
            nextFontPositionY = nextY;
            nextFontPositionX = 0;
            ++lineIndex;
            lineStart = true;
            continue;
        }

        // Gathers the margins to trim: the smallest top offset on the first line, and the smallest
        // clipBottom on the last line that has letters, which is why it starts afresh at each
        // line. Glyphs without height do not count.
        if (clip && tempDefinition.height > 0.0f) {
            if (lineStart) {
                clipBottom = static_cast<float>(tempDefinition.clipBottom);
                if (lineIndex == 0) {
                    clipTop = static_cast<float>(charYOffset);
                }
                lineStart = false;
            } else if (tempDefinition.clipBottom < clipBottom) {
                clipBottom = static_cast<float>(tempDefinition.clipBottom);
            }
            if (lineIndex == 0 && charYOffset < clipTop) {
                clipTop = static_cast<float>(charYOffset);
            }
        }

        const int kerning = kernings ? kernings[i] : 0;
        // The sums are widened to long long because formatterToInt can leave the pen at the int
        // limits, where adding an offset would overflow. Dividing by the scale turns pixels into
        // the points the records hold.
        const Vec2 letterPosition(static_cast<float>(static_cast<long long>(nextFontPositionX) + charXOffset + kerning) / scale,
                                  static_cast<float>(static_cast<long long>(nextFontPositionY) - charYOffset) / scale);
        // A refused letter takes no room: the pen stays, and the next letter closes the gap.
        if (!theLabel->recordLetterInfo(letterPosition, tempDefinition, i)) {
            warnOfMissingLetter(*theLabel, c);
            continue;
        }
        nextFontPositionX = formatterToInt(static_cast<float>(nextFontPositionX) +
                                             (static_cast<float>(static_cast<long long>(kerning) + charAdvance) + theLabel->_additionalKerning));
        if (longestLine < nextFontPositionX) {
            longestLine = nextFontPositionX;
        }
    }

    // width is in points but the advance in pixels, so only the width is scaled. A last letter
    // wider than its advance would stick out: a longest line of 100, an advance of 8 and a width
    // of 10 give 100 - 8 + 10 = 102.
    const float lastCharWidth = tempDefinition.width * scale;
    Size size;
    if (static_cast<float>(charAdvance) < lastCharWidth) {
        size.width = static_cast<float>(static_cast<long long>(longestLine) - charAdvance) + lastCharWidth;
    } else {
        size.width = static_cast<float>(longestLine);
    }
    size.height = static_cast<float>(totalHeight);
    if (theLabel->_labelHeight > 0) {
        size.height = theLabel->_labelHeight * scale;
    }

    if (clip) {
        // The trim is cut to whole points: a top margin of 3 pixels and a bottom one of 4 at scale
        // 2 make 3.5, so 3 points, or 6 pixels, go. The letters then move down by the bottom
        // margin, here 2 points.
        const int clipTotal = formatterToInt((clipTop + clipBottom) / scale);
        size.height -= clipTotal * scale;
        // A fixed box lower than the trimmed margins leaves nothing, not a negative height.
        if (size.height < 0.0f) {
            size.height = 0.0f;
        }
        const int shown = std::min<int>(theLabel->_limitShowCount, static_cast<int>(theLabel->_lettersInfo.size()));
        for (int i = 0; i < shown; ++i) {
            theLabel->_lettersInfo[static_cast<size_t>(i)].position.y -= clipBottom / scale;
        }
    }

    theLabel->setContentSize(Size(size.width / scale, size.height / scale));
    return true;
}

bool LabelTextFormatter::multilineText(Label* theLabel)
{
    const int limit = std::min<int>(theLabel->_limitShowCount, static_cast<int>(theLabel->_lettersInfo.size()));
    const std::u16string strWhole = theLabel->_currentUTF16String;
    if (static_cast<int>(strWhole.length()) < limit) {
        return false;
    }

    std::vector<char16_t> multilineString;
    multilineString.reserve(static_cast<size_t>(limit));
    std::vector<char16_t> lastWord;
    lastWord.reserve(25);

    // For both flags, true means the start position is already taken, and false that the next
    // letter has to set it.
    bool isStartOfLine = false;
    bool isStartOfWord = false;
    float startOfLine = -1.0f;
    float startOfWord = -1.0f;
    int skip = 0;
    const float scaleX = theLabel->getScaleX();
    const float lineWidth = static_cast<float>(theLabel->_maxLineWidth);
    const bool breakLineWithoutSpace = theLabel->_lineBreakWithoutSpaces;
    // A line ends with the word being built, its trailing spaces dropped.
    auto endLine = [&]() {
        StringUtils::trimUTF16Vector(lastWord);
        lastWord.push_back(u'\n');
        appendWord(multilineString, lastWord);
        lastWord.clear();
        isStartOfWord = false;
        isStartOfLine = false;
        startOfWord = -1.0f;
        startOfLine = -1.0f;
    };

    for (int j = 0; j + skip < limit; ++j) {
        const Label::LetterInfo* info = &theLabel->_lettersInfo[static_cast<size_t>(j + skip)];
        int justSkipped = 0;
        // Records without a valid definition are passed over. A newline among them ends the line;
        // any other such character drops out of the text. skip adds them up, so that j + skip
        // stays the index into both text and records.
        while (!info->def.validDefinition) {
            ++justSkipped;
            const char16_t c = strWhole[static_cast<size_t>(j + skip + justSkipped - 1)];
            if (c == u'\n') {
                endLine();
            }
            if (j + skip + justSkipped < limit) {
                info = &theLabel->_lettersInfo[static_cast<size_t>(j + skip + justSkipped)];
            } else {
                break;
            }
        }
        skip += justSkipped;
        const int tIndex = j + skip;
        if (tIndex >= limit) {
            break;
        }

        const char16_t character = strWhole[static_cast<size_t>(tIndex)];
        // Whether anything stood on this line before this letter.
        const bool lineHadLetters = isStartOfLine;
        if (!isStartOfWord) {
            startOfWord = info->position.x * scaleX;
        }
        if (!isStartOfLine) {
            startOfLine = startOfWord;
        }

        // A space closes the word and is not measured, so spaces may hang over the width without a
        // break.
        if (StringUtils::isUnicodeSpace(character)) {
            lastWord.push_back(character);
            appendWord(multilineString, lastWord);
            lastWord.clear();
            isStartOfWord = false;
            isStartOfLine = true;
            startOfWord = -1.0f;
            continue;
        }

        // Where a CJK run meets another kind of letter, the run is committed to the line, so a
        // later break can move the new word alone.
        if (!StringUtils::isCJKUnicode(character) && !lastWord.empty() &&
            StringUtils::isCJKUnicode(lastWord.back())) {
            appendWord(multilineString, lastWord);
            lastWord.clear();
            lastWord.push_back(character);
            isStartOfWord = false;
            isStartOfLine = true;
            startOfWord = -1.0f;
            continue;
        }

        const float posRight = (info->position.x + info->contentSize.width) * scaleX;
        // A letter wider than the whole line stays on the line it starts: moving it down would
        // only meet the same width again, for ever.
        if (posRight - startOfLine > lineWidth && (lineHadLetters || !lastWord.empty())) {
            // Breaks right before this letter and takes it again. By then the line has no letters
            // and lastWord is empty, so the width test cannot hold for it twice and the loop moves
            // on.
            if (breakLineWithoutSpace || StringUtils::isCJKUnicode(character)) {
                endLine();
                // The same letter again, at the start of the next line.
                --j;
                continue;
            }
            lastWord.push_back(character);
            // Breaks before the whole word instead: the committed text loses its trailing spaces
            // and gets the newline, while lastWord keeps growing. If nothing but spaces stood
            // before, they go and no newline is written, which would have made an empty first
            // line.
            if (StringUtils::getIndexOfLastNotChar16(multilineString, u' ') != -1) {
                StringUtils::trimUTF16Vector(multilineString);
            } else {
                multilineString.clear();
            }
            if (!multilineString.empty()) {
                multilineString.push_back(u'\n');
            }
            // Positions still belong to the unbroken line, so the next letter takes the word's
            // start as the line's start. With a width of 100 and a word starting at 80, a letter
            // ending at 110 breaks; the next, ending at 118, measures 38.
            isStartOfLine = false;
            startOfLine = -1.0f;
            isStartOfWord = true;
            continue;
        }
        lastWord.push_back(character);
        isStartOfWord = true;
        isStartOfLine = true;
    }

    appendWord(multilineString, lastWord);
    theLabel->_currentUTF16String.assign(multilineString.begin(), multilineString.end());
    // Both depend on the text: the next createStringSprites takes its height from the line count
    // and looks kernings up by character index, which the new breaks have shifted.
    theLabel->computeStringNumLines();
    theLabel->computeHorizontalKernings(theLabel->_currentUTF16String);
    return true;
}

bool LabelTextFormatter::alignText(Label* theLabel)
{
    // Qualified with Node:: to read the stored size directly, without going through an override.
    const Size& size = theLabel->Node::getContentSize();
    if (static_cast<float>(theLabel->_labelWidth) > size.width) {
        theLabel->setContentSize(Size(static_cast<float>(theLabel->_labelWidth), size.height));
    }
    const float contentWidth = theLabel->Node::getContentSize().width;

    const std::u16string& text = theLabel->_currentUTF16String;
    const int textLen = static_cast<int>(text.length());
    const int recordCount = static_cast<int>(theLabel->_lettersInfo.size());
    int consumed = 0;
    int lineNumber = 0;
    int pendingLength = 0;
    // Runs one step past the count, so that the end of the text closes the last line as a newline
    // would.
    for (int k = 0; k <= theLabel->_limitShowCount; ++k) {
        const bool lineEnd = k >= textLen || text[static_cast<size_t>(k)] == u'\n';
        if (!lineEnd) {
            ++pendingLength;
            continue;
        }
        if (pendingLength == 0) {
            ++lineNumber;
            continue;
        }
        // consumed counts letters and lineNumber the newlines passed; together they give the
        // record index. In "ab\ncde" the second line ends at 2 + 3 + 1 - 1 = 5, the e, and starts
        // at 2 + 1 = 3.
        const int lastIndex = consumed + pendingLength + lineNumber - 1;
        if (lastIndex >= 0 && lastIndex < recordCount) {
            const Label::LetterInfo& last = theLabel->_lettersInfo[static_cast<size_t>(lastIndex)];
            if (last.def.validDefinition) {
                float shift = 0.0f;
                // With a content width of 100 and a line ending at 60, centring shifts by 50 - 30
                // = 20 and right alignment by 40.
                switch (theLabel->_hAlignment) {
                case TextHAlignment::CENTER:
                    shift = contentWidth * 0.5f - (last.position.x + last.contentSize.width) * 0.5f;
                    break;
                case TextHAlignment::RIGHT:
                    shift = contentWidth - (last.position.x + last.contentSize.width);
                    break;
                case TextHAlignment::LEFT:
                    break;
                }
                if (shift != 0.0f) {
                    for (int j = 0; j < pendingLength; ++j) {
                        const int index = consumed + lineNumber + j;
                        if (index >= 0 && index < recordCount) {
                            theLabel->_lettersInfo[static_cast<size_t>(index)].position.x += shift;
                        }
                    }
                }
            }
        }
        ++lineNumber;
        consumed += pendingLength;
        pendingLength = 0;
    }
    return true;
}

} // namespace lyra
