/*
 * Implements the comparisons and edge tests of the size and rectangle types, and turns
 * brace-and-comma text into points, sizes and rectangles. The readers share one strict pair
 * parser: the point and size readers hand it the whole string, while the rectangle reader first
 * cuts its text into two pairs. A failed parse is answered with the zero value, so callers can't
 * tell bad text from a real zero.
 */
#include "math/Geometry.h"

#include <algorithm>
#include <cmath>

#include "base/StringUtils.h"
#include "math/MathBase.h"

namespace lyra {

const Size Size::ZERO(0.0f, 0.0f);
const Rect Rect::ZERO(0.0f, 0.0f, 0.0f, 0.0f);

bool Size::equals(const Size& target) const
{
    return std::fabs(width - target.width) < kFloatEpsilon &&
           std::fabs(height - target.height) < kFloatEpsilon;
}

bool Rect::equals(const Rect& rect) const
{
    return origin.equals(rect.origin) && size.equals(rect.size);
}

bool Rect::containsPoint(const Vec2& point) const
{
    return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() && point.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& rect) const
{
    // Built by negating the four separated cases, so a NaN edge, for which each comparison is
    // false, counts as intersecting.
    return !(getMaxX() < rect.getMinX() || rect.getMaxX() < getMinX() || getMaxY() < rect.getMinY() ||
             rect.getMaxY() < getMinY());
}

Rect Rect::unionWithRect(const Rect& rect) const
{
    // An empty rectangle still counts by its position: Rect::ZERO joined with (5, 5, 1, 1) gives
    // (0, 0, 6, 6).
    float minX = std::min(getMinX(), rect.getMinX());
    float minY = std::min(getMinY(), rect.getMinY());
    float maxX = std::max(getMaxX(), rect.getMaxX());
    float maxY = std::max(getMaxY(), rect.getMaxY());
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

namespace {

// Reads "…{a,b}…" into two numbers: exactly two non-empty comma-separated fields between
// the first "{" and the first "}", with no other brace in between. False for any other shape.
bool parsePair(const std::string& str, float* first, float* second)
{
    if (str.empty()) {
        return false;
    }
    std::size_t open = str.find('{');
    std::size_t close = str.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    std::string content = str.substr(open + 1, close - open - 1);
    // A nested group fails here: "{{1,2}" leaves "{1,2", which still holds a brace.
    if (content.empty() || content.find_first_of("{}") != std::string::npos) {
        return false;
    }

    // Only the field count and lengths are checked, not that the fields are numeric: "{1,}" and
    // "{1,2,3}" are refused.
    const std::size_t comma = content.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == content.size() ||
        content.find(',', comma + 1) != std::string::npos) {
        return false;
    }
    *first = static_cast<float>(utils::atof(content.substr(0, comma).c_str()));
    *second = static_cast<float>(utils::atof(content.c_str() + comma + 1));
    return true;
}

} // namespace

Vec2 PointFromString(const std::string& str)
{
    float x = 0.0f;
    float y = 0.0f;
    if (!parsePair(str, &x, &y)) {
        return Vec2::ZERO;
    }
    return Vec2(x, y);
}

Size SizeFromString(const std::string& str)
{
    float width = 0.0f;
    float height = 0.0f;
    if (!parsePair(str, &width, &height)) {
        return Size::ZERO;
    }
    return Size(width, height);
}

Rect RectFromString(const std::string& str)
{
    if (str.empty()) {
        return Rect::ZERO;
    }
    // For "{{1,2},{3,4}}" the outer group runs from index 0 to 12, leaving "{1,2},{3,4}" as
    // content.
    std::size_t open = str.find('{');
    std::size_t close = str.find('}');
    // The outer group ends at the third "}": one closes the point, one the size, one the whole.
    for (int i = 1; i < 3 && close != std::string::npos; ++i) {
        close = str.find('}', close + 1);
    }
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return Rect::ZERO;
    }
    std::string content = str.substr(open + 1, close - open - 1);

    // Searching from the point's closing brace skips the comma inside the point and finds the one
    // between the two pairs.
    std::size_t pointEnd = content.find('}');
    if (pointEnd == std::string::npos) {
        return Rect::ZERO;
    }
    std::size_t comma = content.find(',', pointEnd);
    if (comma == std::string::npos) {
        return Rect::ZERO;
    }

    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    // If only the second pair fails, the x and y already read are dropped too.
    if (!parsePair(content.substr(0, comma), &x, &y) ||
        !parsePair(content.substr(comma + 1), &width, &height)) {
        return Rect::ZERO;
    }
    return Rect(x, y, width, height);
}

} // namespace lyra
