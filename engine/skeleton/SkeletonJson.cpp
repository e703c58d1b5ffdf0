// The editor's JSON dialect and the skeleton file reader built on it.
#include "skeleton/SkeletonRuntime.h"

#include "platform/FileUtils.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lyra::skeljson_detail {

// Parses JSON text into a tree of linked nodes, then builds skeleton data from that tree.
// Json_create descends recursively through parseValue, and the lookup functions read members of
// the finished tree by name. spSkeletonJson_readSkeletonData walks the tree in a fixed order of
// bones, slots, skins, events and animations, because later sections look up earlier ones by name
// through FileNames. A parse failure leaves its place in the shared errorPosition below, while a
// failure in the skeleton's content leaves a text in the reader's error field. The tree is
// temporary and is freed before the reader returns.
const char* errorPosition = nullptr;

// Nodes start zeroed, so a half-parsed node has null links and strings and size 0. Json_dispose
// relies on this when a parse stops midway.
Json* newNode()
{
    return static_cast<Json*>(_spCalloc(1, sizeof(Json)));
}

// Passes null through, so callers can wrap a parse call in skip and test for failure once
// afterwards. The unsigned cast keeps UTF-8 bytes of 0x80 and above from comparing as negative and
// being skipped as blanks.
const char* skip(const char* in)
{
    while (in && *in && static_cast<unsigned char>(*in) <= 32) {
        ++in;
    }
    return in;
}

// Declared early because arrays and objects call back into it for their elements.
const char* parseValue(Json* item, const char* value, int depth);

// Gathers the digits into n as if there were no decimal point and counts the shift in scale, then
// applies one power of ten at the end. For 12.5e1, n becomes 125, scale -1 and subscale 1, so the
// result is 125 times ten to the power 0, which is 125. Returns the first character that is not
// part of the number.
const char* parseNumber(Json* item, const char* num)
{
    float n = 0;
    float sign = 1;
    int scale = 0;
    int subscale = 0;
    int signsubscale = 1;
    if (*num == '-') {
        sign = -1;
        ++num;
    }
    if (*num == '0') {
        ++num;
    }
    while (*num >= '0' && *num <= '9') {
        n = n * 10.0f + static_cast<float>(*num++ - '0');
    }
    // The point is consumed only when a digit follows it; otherwise it stays in the text for the
    // caller to reject or ignore.
    if (*num == '.' && num[1] >= '0' && num[1] <= '9') {
        ++num;
        while (*num >= '0' && *num <= '9') {
            n = n * 10.0f + static_cast<float>(*num++ - '0');
            --scale;
        }
    }
    if (*num == 'e' || *num == 'E') {
        ++num;
        if (*num == '+') {
            ++num;
        } else if (*num == '-') {
            signsubscale = -1;
            ++num;
        }
        while (*num >= '0' && *num <= '9') {
            // Further exponent digits are read but not added once subscale has six digits, so it
            // stays at or below 999999 and cannot overflow an int.
            if (subscale < 100000) {
                subscale = subscale * 10 + (*num - '0');
            }
            ++num;
        }
    }
    const double value = sign * n * std::pow(10.0, static_cast<double>(scale + subscale * signsubscale));
    item->valueFloat = static_cast<float>(value);
    // Truncation toward zero, held inside int's range so that huge numbers stay defined.
    const double truncated = std::trunc(static_cast<double>(item->valueFloat));
    // A value that differs from itself is NaN. The text 0e400 gives one, since the power overflows
    // to infinity and zero times infinity is NaN; converting that to int would be undefined.
    if (!(truncated == truncated)) {
        item->valueInt = 0;
    } else if (truncated >= 2147483647.0) {
        item->valueInt = 2147483647;
    } else if (truncated <= -2147483648.0) {
        // Written as a subtraction because 2147483648 does not fit an int, so its negation would
        // not be an int literal.
        item->valueInt = -2147483647 - 1;
    } else {
        item->valueInt = static_cast<int>(truncated);
    }
    item->type = Json_Number;
    return num;
}

// Returns -1 for a character that is not a hexadecimal digit, including the terminating zero.
// readHex4 therefore stops at the end of a text instead of reading past it.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Four hexadecimal digits at `p`, or -1.
int readHex4(const char* p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0) {
            return -1;
        }
        // Each digit shifts the earlier ones up by four bits: 0041 runs through 0, 0, 4 and 4 * 16
        // + 1 = 65.
        value = value * 16 + digit;
    }
    return value;
}

// Works in two passes: the first finds the closing quote and the raw length, the second decodes
// the escapes into a new buffer. The item owns that buffer, and Json_dispose frees it. str must
// point at the opening quote.
const char* parseString(Json* item, const char* str)
{
    const char* ptr = str + 1;
    size_t length = 0;
    while (ptr[length] && ptr[length] != '"') {
        // Steps over the escaped character as well, so that an escaped quote does not end the
        // string. The check for a following character keeps a backslash at the very end of the
        // text from carrying the scan past the terminator.
        if (ptr[length] == '\\' && ptr[length + 1]) {
            ++length;
        }
        ++length;
    }
    // The raw length is enough room because no escape grows when decoded: a two-character escape
    // gives one byte, a six-character one at most three, and a twelve-character surrogate pair
    // four. The extra byte is for the terminator.
    char* out = static_cast<char*>(_spMalloc(length + 1));
    char* o = out;
    const char* end = ptr + length;
    while (ptr < end) {
        if (*ptr != '\\') {
            *o++ = *ptr++;
            continue;
        }
        ++ptr;
        switch (*ptr) {
        case 'b': *o++ = '\b'; ++ptr; break;
        case 'f': *o++ = '\f'; ++ptr; break;
        case 'n': *o++ = '\n'; ++ptr; break;
        case 'r': *o++ = '\r'; ++ptr; break;
        case 't': *o++ = '\t'; ++ptr; break;
        case 'u': {
            ++ptr;
            // With fewer than four characters left before the closing quote there is no complete
            // escape, so the rest of the string is dropped.
            if (end - ptr < 4) {
                ptr = end;
                break;
            }
            int uc = readHex4(ptr);
            ptr += 4;
            if (uc <= 0 || (uc >= 0xDC00 && uc <= 0xDFFF)) {
                break; // code point 0, a bad escape or a lone low surrogate is dropped
            }
            if (uc >= 0xD800 && uc <= 0xDBFF) {
                // A high surrogate needs a second escape right behind it. Without one it is
                // dropped, and since ptr has not moved past what follows, that text is decoded in
                // its own right.
                if (end - ptr < 6 || ptr[0] != '\\' || ptr[1] != 'u') {
                    break;
                }
                const int low = readHex4(ptr + 2);
                // Anything but a low surrogate here, including the -1 of bad digits, drops the
                // high one alone. The second escape is then read again by the outer loop as a
                // separate character.
                if (low < 0xDC00 || low > 0xDFFF) {
                    break;
                }
                ptr += 6;
                // Each half carries ten bits. For D83D and DE00 these are 0x3D and 0x200, which
                // join to 0xF600, and adding 0x10000 gives 0x1F600.
                uc = 0x10000 + (((uc & 0x3FF) << 10) | (low & 0x3FF));
            }
            // Writes the code point as one to four bytes of UTF-8, six bits to each trailing byte.
            // For example 0xE9 becomes C3 A9.
            if (uc < 0x80) {
                *o++ = static_cast<char>(uc);
            } else if (uc < 0x800) {
                *o++ = static_cast<char>(0xC0 | (uc >> 6));
                *o++ = static_cast<char>(0x80 | (uc & 0x3F));
            } else if (uc < 0x10000) {
                *o++ = static_cast<char>(0xE0 | (uc >> 12));
                *o++ = static_cast<char>(0x80 | ((uc >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (uc & 0x3F));
            } else {
                *o++ = static_cast<char>(0xF0 | (uc >> 18));
                *o++ = static_cast<char>(0x80 | ((uc >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((uc >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (uc & 0x3F));
            }
            break;
        }
        default:
            // False when the backslash was the last character of an unterminated text. Copying
            // then would take in the terminator and move ptr beyond end.
            if (ptr < end) {
                *o++ = *ptr++;
            }
            break;
        }
    }
    *o = 0;
    item->valueString = out;
    item->type = Json_String;
    // Steps over the closing quote if there is one. In an unterminated string the result is the
    // terminating zero, so an enclosing array or object finds no separator there and fails.
    return *end == '"' ? end + 1 : end;
}

// Builds the elements as a doubly linked list under item and counts them in size, which the
// skeleton reader later uses to allocate frames. Returns the position after the closing bracket,
// or null on failure.
const char* parseArray(Json* item, const char* value, int depth)
{
    item->type = Json_Array;
    value = skip(value + 1);
    if (*value == ']') {
        return value + 1;
    }
    Json* child = newNode();
    // The element is linked in before it is parsed. If parsing fails, it is already part of the
    // tree, and disposing of the root frees it along with the rest.
    item->child = child;
    item->size = 1;
    value = skip(parseValue(child, skip(value), depth + 1));
    if (!value) {
        return nullptr;
    }
    while (*value == ',') {
        Json* next = newNode();
        child->next = next;
        next->prev = child;
        child = next;
        ++item->size;
        value = skip(parseValue(child, skip(value + 1), depth + 1));
        // The nested call has already recorded errorPosition, so the failure is passed up without
        // overwriting the more exact place.
        if (!value) {
            return nullptr;
        }
    }
    if (*value == ']') {
        return value + 1;
    }
    errorPosition = value;
    return nullptr;
}

// Works like parseArray, except that each child first takes a quoted key and a colon. Duplicate
// keys are kept as separate children, and Json_getItem finds the first of them.
const char* parseObject(Json* item, const char* value, int depth)
{
    item->type = Json_Object;
    value = skip(value + 1);
    if (*value == '}') {
        return value + 1;
    }
    Json* child = nullptr;
    while (true) {
        Json* next = newNode();
        if (child) {
            child->next = next;
            next->prev = child;
        } else {
            item->child = next;
        }
        child = next;
        ++item->size;
        value = skip(value);
        // A key must be quoted. This check also refuses a comma before the closing brace, because
        // the loop comes back here after a comma and expects another key.
        if (*value != '"') {
            errorPosition = value;
            return nullptr;
        }
        value = skip(parseString(child, value));
        // parseString leaves its result in valueString, so the buffer is handed over to name.
        // Clearing valueString makes room for the member's own value and keeps Json_dispose from
        // freeing the same buffer twice.
        child->name = child->valueString;
        child->valueString = nullptr;
        if (*value != ':') {
            errorPosition = value;
            return nullptr;
        }
        value = skip(parseValue(child, skip(value + 1), depth + 1));
        if (!value) {
            return nullptr;
        }
        if (*value == '}') {
            return value + 1;
        }
        if (*value != ',') {
            errorPosition = value;
            return nullptr;
        }
        ++value;
    }
}

// Chooses the parser from the first character. Returns the position after the value, or null with
// errorPosition set; a null value, meaning an earlier failure, is passed on as it is.
const char* parseValue(Json* item, const char* value, int depth)
{
    if (!value) {
        return nullptr;
    }
    // The root has depth 0 and each nesting level adds one. The limit bounds the recursion, so a
    // text of nothing but opening brackets ends in an error instead of exhausting the stack.
    if (depth > JSON_MAX_DEPTH) {
        errorPosition = value;
        return nullptr;
    }
    switch (*value) {
    case 'n':
        if (std::strncmp(value, "null", 4) == 0) {
            item->type = Json_NULL;
            return value + 4;
        }
        break;
    case 'f':
        if (std::strncmp(value, "false", 5) == 0) {
            item->type = Json_False;
            return value + 5;
        }
        break;
    case 't':
        if (std::strncmp(value, "true", 4) == 0) {
            item->type = Json_True;
            // Lets Json_getInt read true as 1. A false node keeps the zero it was allocated with,
            // so flags may be written as booleans or as numbers.
            item->valueInt = 1;
            return value + 4;
        }
        break;
    case '"': return parseString(item, value);
    case '[': return parseArray(item, value, depth);
    case '{': return parseObject(item, value, depth);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return parseNumber(item, value);
    default: break;
    }
    errorPosition = value;
    return nullptr;
}

// Folds only the ASCII letters and does not depend on the locale, so bytes of multi-byte
// characters are compared unchanged.
int lowerByte(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Compares member names without regard to ASCII case. A null on either side is no match, so
// unnamed array elements are not found by name.
bool sameKey(const char* a, const char* b)
{
    if (!a || !b) {
        return false;
    }
    while (*a && lowerByte(static_cast<unsigned char>(*a)) == lowerByte(static_cast<unsigned char>(*b))) {
        ++a;
        ++b;
    }
    // The loop also stops when a ends before b, as with scale against scaleX, so both must have
    // ended for the names to be equal.
    return *a == 0 && *b == 0;
}

} // namespace lyra::skeljson_detail

// Returns a tree the caller must release with Json_dispose, or null on failure. Parsing stops
// after the first complete value, and text behind it is not looked at.
Json* Json_create(const char* value)
{
    using namespace lyra::skeljson_detail;
    errorPosition = nullptr;
    if (!value) {
        return nullptr;
    }
    Json* root = newNode();
    // The root exists even when parsing fails, and whatever was linked below it so far goes with
    // it.
    if (!parseValue(root, skip(value), 0)) {
        Json_dispose(root);
        return nullptr;
    }
    return root;
}

// Points into the text given to Json_create, so it must be used while that text is still
// allocated. It is null after a success or a null input, and the next Json_create resets it.
const char* Json_getError()
{
    return lyra::skeljson_detail::errorPosition;
}

// Frees the node, everything below it and the siblings that follow it. Null is accepted. To
// release a whole document, pass its root, which has no siblings.
void Json_dispose(Json* c)
{
    // Children are freed through an explicit walk so that deep documents need no deep stack.
    while (c) {
        if (c->child) {
            // Splice the children in front of the remaining siblings and go on.
            Json* child = c->child;
            c->child = nullptr;
            Json* last = child;
            while (last->next) {
                last = last->next;
            }
            // For a node with children A and B and a following sibling C, the list becomes the
            // node, A, B, C. The walk then frees them in turn, and any children of A are spliced
            // in when A is reached.
            last->next = c->next;
            c->next = child;
        }
        // Read after the splice, so it is the first child if there was one, and before the node
        // that holds it is freed.
        Json* next = c->next;
        _spFree(c->valueString);
        _spFree(c->name);
        _spFree(c);
        c = next;
    }
}

// Scans the children in order and returns the first match, so the cost grows with the number of
// members. A null object gives null, which lets callers look inside a section that may be absent.
Json* Json_getItem(Json* object, const char* string)
{
    if (!object) {
        return nullptr;
    }
    for (Json* c = object->child; c; c = c->next) {
        if (lyra::skeljson_detail::sameKey(c->name, string)) {
            return c;
        }
    }
    return nullptr;
}

// The default stands in only for an absent member. A member that is present but not a string, such
// as null or a number, gives null, so callers that need text must still check. The result belongs
// to the tree and ends with it.
const char* Json_getString(Json* object, const char* name, const char* defaultValue)
{
    Json* item = Json_getItem(object, name);
    return item ? item->valueString : defaultValue;
}

float Json_getFloat(Json* object, const char* name, float defaultValue)
{
    Json* item = Json_getItem(object, name);
    return item ? item->valueFloat : defaultValue;
}

// Reads the value already truncated toward zero by parseNumber: 2.9 gives 2 and -2.9 gives -2. A
// present member that is not a number gives 0, or 1 for true, and not the default.
int Json_getInt(Json* object, const char* name, int defaultValue)
{
    Json* item = Json_getItem(object, name);
    return item ? item->valueInt : defaultValue;
}

// ---- the skeleton file reader ---------------------------------------------------------------

namespace lyra::skeljson_detail {

// Joins the message and the name into a copy owned by the reader, replacing the previous error.
// Text beyond 255 characters is cut off. Because the result is a copy, both arguments may be freed
// afterwards.
void setError(spSkeletonJson* self, const char* message, const char* name)
{
    char text[256];
    std::snprintf(text, sizeof(text), "%s%s", message ? message : "", name ? name : "");
    _spFree(self->error);
    self->error = _spStrdup(text);
}

// Adds to an array of the runtime's allocation whose room is kept in *capacity, doubling the
// room when it is full: a file of n items costs O(n) copies, not one copy of the array each.
template <typename T>
void append(T*** array, int* count, int* capacity, T* item)
{
    // Room grows from 0 to 8, 16, 32 and so on. The old pointers are copied before their array is
    // freed, and the memcpy is skipped for an empty array, whose pointer may be null.
    if (*count >= *capacity) {
        const int room = *capacity > 0 ? *capacity * 2 : 8;
        T** grown = static_cast<T**>(_spMalloc(sizeof(T*) * static_cast<size_t>(room)));
        if (*count > 0) {
            std::memcpy(grown, *array, sizeof(T*) * static_cast<size_t>(*count));
        }
        _spFree(*array);
        *array = grown;
        *capacity = room;
    }
    (*array)[(*count)++] = item;
}

// The place of each name among the items read so far; the first item of a name is the one
// found, as a search from the start finds it. The names are the items' own copies.
class NameIndex
{
public:
    void add(const char* name, int index)
    {
        if (name) {
            // The keys are views, not copies, so each name must stay allocated and unchanged while
            // the index is in use. emplace leaves an existing entry alone, which is what makes the
            // first item of a name win.
            _places.emplace(std::string_view(name), index);
        }
    }
    // Returns -1 for an unknown or null name. Unlike sameKey, the comparison is case-sensitive.
    int find(const char* name) const
    {
        if (!name) {
            return -1;
        }
        const auto found = _places.find(std::string_view(name));
        return found == _places.end() ? -1 : found->second;
    }

private:
    std::unordered_map<std::string_view, int> _places;
};

// The names of one file's bones, slots and events, indexed once as they are read.
struct FileNames
{
    NameIndex bones;
    NameIndex slots;
    NameIndex events;
};

// Reads one channel of an eight-digit colour as 0 to 1, where index 0 to 3 selects the pair of
// digits. In ff8000ff, index 1 reads 80, which is 128 / 255 or about 0.502. A wrong length or a
// bad digit gives -1.
float toColor(const char* value, int index)
{
    if (!value || std::strlen(value) != 8) {
        return -1;
    }
    const int high = hexValue(value[index * 2]);
    const int low = hexValue(value[index * 2 + 1]);
    if (high < 0 || low < 0) {
        return -1;
    }
    return (high * 16 + low) / 255.0f;
}

// Reads a frame's curve; false (with the error set) for a curve array of fewer than four
// numbers, which has no shape to build.
bool readCurve(spSkeletonJson* self, spCurveTimeline* timeline, int frameIndex, Json* frame, const char* owner)
{
    Json* curve = Json_getItem(frame, "curve");
    // A curve describes the way to the next frame, so the last frame has none and its curve member
    // is ignored, even a malformed one. With three frames, only frames 0 and 1 get this far.
    if (!curve || frameIndex >= timeline->framesCount - 1) {
        return true;
    }
    if (curve->type == Json_String && std::strcmp(curve->valueString, "stepped") == 0) {
        spCurveTimeline_setStepped(timeline, frameIndex);
    } else if (curve->type == Json_Array) {
        float values[4];
        int n = 0;
        for (Json* c = curve->child; c && n < 4; c = c->next) {
            // Stopping at the first element that is not a number leaves n below four, so a mixed
            // array is refused below. Elements after the fourth are not read.
            if (c->type != Json_Number) {
                break;
            }
            values[n++] = c->valueFloat;
        }
        if (n < 4) {
            setError(self, "Curve needs four numbers: ", owner);
            return false;
        }
        spCurveTimeline_setCurve(timeline, frameIndex, values[0], values[1], values[2], values[3]);
    }
    return true;
}

// Frames lie flat in one array with the time first in each, and frameSize is the number of floats
// per frame. With three frames of two floats, the last time is at index 4. An empty timeline ends
// at 0.
float lastFrameTime(const float* frames, int framesCount, int frameSize)
{
    return framesCount > 0 ? frames[(framesCount - 1) * frameSize] : 0;
}

// Builds one animation from its JSON object, or returns null with the reader's error set and
// everything it made released. The names must already cover the file's bones, slots and events,
// and data must hold the items at those indices.
spAnimation* readAnimation(spSkeletonJson* self, Json* root, spSkeletonData* data, const FileNames& names)
{
    Json* bones = Json_getItem(root, "bones");
    Json* slots = Json_getItem(root, "slots");
    Json* events = Json_getItem(root, "events");
    Json* drawOrder = Json_getItem(root, "draworder");
    // A first pass over the sections fixes the size of the timeline array before anything is
    // created. Bone and slot timelines count singly, while events and draw order take one timeline
    // each however many frames they have.
    int timelinesCount = 0;
    for (Json* b = bones ? bones->child : nullptr; b; b = b->next) {
        timelinesCount += b->size;
    }
    for (Json* s = slots ? slots->child : nullptr; s; s = s->next) {
        timelinesCount += s->size;
    }
    timelinesCount += (events ? 1 : 0) + (drawOrder ? 1 : 0);

    spAnimation* animation = spAnimation_create(root->name, timelinesCount);
    int used = 0;
    auto fail = [&](const char* message, const char* name) {
        setError(self, message, name);
        // The array was sized for the full count, but only the first used entries are filled.
        // Lowering the count before disposal keeps the disposer away from the empty ones.
        animation->timelinesCount = used;
        spAnimation_dispose(animation);
        return static_cast<spAnimation*>(nullptr);
    };
    auto add = [&](spTimeline* timeline, float endTime) {
        animation->timelines[used++] = timeline;
        // The animation lasts as long as its latest timeline.
        if (endTime > animation->duration) {
            animation->duration = endTime;
        }
    };

    for (Json* boneMap = bones ? bones->child : nullptr; boneMap; boneMap = boneMap->next) {
        const int boneIndex = names.bones.find(boneMap->name);
        if (boneIndex == -1) {
            return fail("spBone not found: ", boneMap->name);
        }
        for (Json* timelineMap = boneMap->child; timelineMap; timelineMap = timelineMap->next) {
            const char* kind = timelineMap->name;
            const int framesCount = timelineMap->size;
            if (sameKey(kind, "rotate")) {
                spRotateTimeline* timeline = spRotateTimeline_create(framesCount);
                timeline->boneIndex = boneIndex;
                int i = 0;
                for (Json* frame = timelineMap->child; frame; frame = frame->next, ++i) {
                    spRotateTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0),
                                              Json_getFloat(frame, "angle", 0));
                    if (!readCurve(self, timeline, i, frame, boneMap->name)) {
                        // This timeline has not been added to the animation yet, so it must be
                        // released separately. The fail helper is not used because readCurve has
                        // already set the error, which a second message would replace.
                        spTimeline_dispose(&timeline->super);
                        animation->timelinesCount = used;
                        spAnimation_dispose(animation);
                        return nullptr;
                    }
                }
                add(&timeline->super, lastFrameTime(timeline->frames, framesCount, 2));
            } else if (sameKey(kind, "translate") || sameKey(kind, "scale")) {
                const bool isScale = sameKey(kind, "scale");
                spCurveTimeline* timeline =
                    isScale ? spScaleTimeline_create(framesCount) : spTranslateTimeline_create(framesCount);
                // Translations are lengths and follow the reader's scale. Scale values are ratios,
                // so they are left as they are.
                const float scale = isScale ? 1 : self->scale;
                timeline->boneIndex = boneIndex;
                int i = 0;
                for (Json* frame = timelineMap->child; frame; frame = frame->next, ++i) {
                    spTranslateTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0),
                                                 Json_getFloat(frame, "x", 0) * scale,
                                                 Json_getFloat(frame, "y", 0) * scale);
                    if (!readCurve(self, timeline, i, frame, boneMap->name)) {
                        spTimeline_dispose(&timeline->super);
                        animation->timelinesCount = used;
                        spAnimation_dispose(animation);
                        return nullptr;
                    }
                }
                add(&timeline->super, lastFrameTime(timeline->frames, framesCount, 3));
            } else {
                return fail("Invalid timeline type for a bone: ", kind);
            }
        }
    }

    for (Json* slotMap = slots ? slots->child : nullptr; slotMap; slotMap = slotMap->next) {
        const int slotIndex = names.slots.find(slotMap->name);
        if (slotIndex == -1) {
            return fail("Slot not found: ", slotMap->name);
        }
        for (Json* timelineMap = slotMap->child; timelineMap; timelineMap = timelineMap->next) {
            const char* kind = timelineMap->name;
            const int framesCount = timelineMap->size;
            if (sameKey(kind, "color")) {
                spColorTimeline* timeline = spColorTimeline_create(framesCount);
                // For a colour timeline this field holds the index of a slot, not of a bone.
                timeline->boneIndex = slotIndex;
                int i = 0;
                for (Json* frame = timelineMap->child; frame; frame = frame->next, ++i) {
                    Json* color = Json_getItem(frame, "color");
                    const char* s = color ? color->valueString : nullptr;
                    // Also catches a color member that is not a string, since its valueString is
                    // null.
                    if (!color || !s) {
                        spTimeline_dispose(&timeline->super);
                        return fail("Missing required member color: ", slotMap->name);
                    }
                    spColorTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), toColor(s, 0),
                                             toColor(s, 1), toColor(s, 2), toColor(s, 3));
                    if (!readCurve(self, timeline, i, frame, slotMap->name)) {
                        spTimeline_dispose(&timeline->super);
                        animation->timelinesCount = used;
                        spAnimation_dispose(animation);
                        return nullptr;
                    }
                }
                add(&timeline->super, lastFrameTime(timeline->frames, framesCount, 5));
            } else if (sameKey(kind, "attachment")) {
                spAttachmentTimeline* timeline = spAttachmentTimeline_create(framesCount);
                timeline->slotIndex = slotIndex;
                int i = 0;
                for (Json* frame = timelineMap->child; frame; frame = frame->next, ++i) {
                    Json* name = Json_getItem(frame, "name");
                    if (!name) {
                        spTimeline_dispose(&timeline->super);
                        return fail("Missing required member name: ", slotMap->name);
                    }
                    spAttachmentTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0),
                                                  name->type == Json_NULL ? nullptr : name->valueString);
                }
                add(&timeline->super, lastFrameTime(timeline->frames, framesCount, 1));
            } else {
                return fail("Invalid timeline type for a slot: ", kind);
            }
        }
    }

    if (events) {
        spEventTimeline* timeline = spEventTimeline_create(events->size);
        int i = 0;
        for (Json* frame = events->child; frame; frame = frame->next, ++i) {
            const char* name = Json_getString(frame, "name", nullptr);
            // A missing name gives -1 just like an unknown one, so both end in the same error.
            const int eventIndex = names.events.find(name);
            spEventData* eventData = eventIndex < 0 ? nullptr : data->events[eventIndex];
            if (!eventData) {
                spTimeline_dispose(&timeline->super);
                return fail("Event not found: ", name);
            }
            spEvent* event = spEvent_create(eventData);
            // Values the frame leaves out come from the event's definition, so a frame need only
            // state what differs.
            event->intValue = Json_getInt(frame, "int", eventData->intValue);
            event->floatValue = Json_getFloat(frame, "float", eventData->floatValue);
            event->stringValue = _spStrdup(Json_getString(frame, "string", eventData->stringValue));
            spEventTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), event);
        }
        add(&timeline->super, lastFrameTime(timeline->frames, events->size, 1));
    }

    if (drawOrder) {
        const int n = data->slotsCount;
        spDrawOrderTimeline* timeline = spDrawOrderTimeline_create(drawOrder->size, n);
        // Both work arrays serve all the frames and have one entry per slot. At least one entry is
        // allocated, so a skeleton without slots does not ask for zero bytes.
        int* order = static_cast<int*>(_spMalloc(sizeof(int) * (n > 0 ? n : 1)));
        int* unchanged = static_cast<int*>(_spMalloc(sizeof(int) * (n > 0 ? n : 1)));
        int i = 0;
        for (Json* frame = drawOrder->child; frame; frame = frame->next, ++i) {
            Json* offsets = Json_getItem(frame, "offsets");
            if (!offsets) {
                // A frame without offsets is stored with a null order instead of an array.
                spDrawOrderTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), nullptr);
                continue;
            }
            // order maps a draw position to a slot index, and -1 marks a position still free. It
            // is reset for each frame because the array is reused.
            for (int k = 0; k < n; ++k) {
                order[k] = -1;
            }
            int unchangedCount = 0;
            int originalIndex = 0;
            const char* badSlot = nullptr;
            const char* missingSlot = nullptr;
            bool bad = false;
            for (Json* offsetMap = offsets->child; offsetMap; offsetMap = offsetMap->next) {
                const char* slotName = Json_getString(offsetMap, "slot", nullptr);
                const int slotIndex = names.slots.find(slotName);
                if (slotIndex == -1) {
                    // An absent name becomes an empty string because a non-null missingSlot is
                    // what selects the right message below.
                    missingSlot = slotName ? slotName : "";
                    bad = true;
                    break;
                }
                const int target = slotIndex + Json_getInt(offsetMap, "offset", 0);
                // Offsets must come in slot order and land inside the order on a free place;
                // anything else would write outside the array or leave places unfilled.
                if (slotIndex < originalIndex || target < 0 || target >= n || order[target] != -1) {
                    badSlot = slotName;
                    bad = true;
                    break;
                }
                // Slots passed over on the way to the next moved one keep their relative order, so
                // they are collected in unchanged. originalIndex then stands on the moved slot and
                // steps past it.
                while (originalIndex != slotIndex) {
                    unchanged[unchangedCount++] = originalIndex++;
                }
                order[target] = originalIndex++;
            }
            if (bad) {
                _spFree(order);
                _spFree(unchanged);
                spTimeline_dispose(&timeline->super);
                return missingSlot ? fail("Slot not found: ", missingSlot)
                                   : fail("Invalid draw order offset: ", badSlot);
            }
            while (originalIndex < n) {
                unchanged[unchangedCount++] = originalIndex++;
            }
            // Fills the free positions from the back with the unmoved slots, last one first. With
            // four slots and slot 0 moved by 2, order[2] is 0 and unchanged is 1, 2, 3, giving the
            // order 1, 2, 0, 3. There are as many unmoved slots as free positions, so
            // unchangedCount ends at 0.
            for (int k = n - 1; k >= 0; --k) {
                if (order[k] == -1) {
                    order[k] = unchanged[--unchangedCount];
                }
            }
            spDrawOrderTimeline_setFrame(timeline, i, Json_getFloat(frame, "time", 0), order);
        }
        _spFree(order);
        _spFree(unchanged);
        add(&timeline->super, lastFrameTime(timeline->frames, drawOrder->size, 1));
    }
    animation->timelinesCount = used;
    return animation;
}

} // namespace lyra::skeljson_detail

// The loader stays the caller's to release, since ownsLoader is left at zero by the zeroed
// allocation, and it must outlive the reader's use of it. The scale of 1 keeps lengths as the file
// gives them.
spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* attachmentLoader)
{
    auto* self = static_cast<spSkeletonJson*>(_spCalloc(1, sizeof(spSkeletonJson)));
    self->scale = 1;
    self->attachmentLoader = attachmentLoader;
    return self;
}

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas)
{
    spAtlasAttachmentLoader* loader = spAtlasAttachmentLoader_create(atlas);
    spSkeletonJson* self = spSkeletonJson_createWithLoader(&loader->super);
    // The loader was made here and no caller holds it, so spSkeletonJson_dispose has to release
    // it.
    self->ownsLoader = 1;
    return self;
}

void spSkeletonJson_dispose(spSkeletonJson* self)
{
    if (!self) {
        return;
    }
    if (self->ownsLoader) {
        spAttachmentLoader_dispose(self->attachmentLoader);
    }
    _spFree(self->error);
    _spFree(self);
}

// Reads the whole file into memory and hands it to spSkeletonJson_readSkeletonData. Returns null
// with the error set if the file cannot be read or its content is refused.
spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path)
{
    int length = 0;
    char* json = _spUtil_readFile(path, &length);
    if (!json) {
        lyra::skeljson_detail::setError(self, "Unable to read skeleton file: ", path);
        return nullptr;
    }
    self->path = path;
    spSkeletonData* data = spSkeletonJson_readSkeletonData(self, json);
    // The pointer is borrowed from the caller and serves only to name the file in notes written
    // during the read, so it is not kept beyond it.
    self->path = nullptr;
    _spFree(json);
    return data;
}

// Returns data the caller owns, or null with the error set. Test the result and not the error: an
// animation that fails is left out, and the error it set remains although data is returned. The
// error is cleared at the start of each read.
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json)
{
    using namespace lyra::skeljson_detail;
    _spFree(self->error);
    self->error = nullptr;

    Json* root = Json_create(json);
    if (!root) {
        // The message carries the text from the failing position onward, cut to what setError can
        // hold. It is null for a null input, which setError treats as empty.
        setError(self, "Invalid skeleton JSON: ", Json_getError());
        return nullptr;
    }
    spSkeletonData* data = spSkeletonData_create();
    FileNames names;
    int bonesRoom = 0;
    int slotsRoom = 0;
    int skinsRoom = 0;
    int eventsRoom = 0;
    int animationsRoom = 0;
    auto fail = [&](const char* message, const char* name) {
        // The error is set first because name often points into the JSON tree, which is freed two
        // lines further on.
        setError(self, message, name);
        spSkeletonData_dispose(data);
        Json_dispose(root);
        return static_cast<spSkeletonData*>(nullptr);
    };

    Json* bones = Json_getItem(root, "bones");
    // Bones are the one required section; the others may be absent and then leave their lists
    // empty.
    if (!bones) {
        return fail("Missing required member: ", "bones");
    }
    for (Json* boneMap = bones->child; boneMap; boneMap = boneMap->next) {
        spBoneData* parent = nullptr;
        const char* parentName = Json_getString(boneMap, "parent", nullptr);
        if (parentName) {
            // A parent must come before its children in the file, since only bones already read
            // are indexed. A bone that names itself as parent is refused for the same reason,
            // unless an earlier bone has that name.
            const int parentIndex = names.bones.find(parentName);
            parent = parentIndex < 0 ? nullptr : data->bones[parentIndex];
            if (!parent) {
                return fail("Parent bone not found: ", parentName);
            }
        }
        const char* name = Json_getString(boneMap, "name", nullptr);
        if (!name) {
            return fail("Missing required member: ", "name");
        }
        spBoneData* boneData = spBoneData_create(name, parent);
        // Lengths and positions take the reader's scale, while rotation and the scale factors do
        // not depend on the unit.
        boneData->length = Json_getFloat(boneMap, "length", 0) * self->scale;
        boneData->x = Json_getFloat(boneMap, "x", 0) * self->scale;
        boneData->y = Json_getFloat(boneMap, "y", 0) * self->scale;
        boneData->rotation = Json_getFloat(boneMap, "rotation", 0);
        boneData->scaleX = Json_getFloat(boneMap, "scaleX", 1);
        boneData->scaleY = Json_getFloat(boneMap, "scaleY", 1);
        boneData->inheritScale = Json_getInt(boneMap, "inheritScale", 1);
        boneData->inheritRotation = Json_getInt(boneMap, "inheritRotation", 1);
        append(&data->bones, &data->bonesCount, &bonesRoom, boneData);
        // Indexed after the append, so the new bone sits at bonesCount - 1. The key is the bone's
        // own name, which lasts as long as the bone.
        names.bones.add(boneData->name, data->bonesCount - 1);
    }

    Json* slots = Json_getItem(root, "slots");
    for (Json* slotMap = slots ? slots->child : nullptr; slotMap; slotMap = slotMap->next) {
        const char* boneName = Json_getString(slotMap, "bone", nullptr);
        if (!boneName) {
            return fail("Missing required member: ", "bone");
        }
        const int boneIndex = names.bones.find(boneName);
        spBoneData* boneData = boneIndex < 0 ? nullptr : data->bones[boneIndex];
        if (!boneData) {
            return fail("spSlot bone not found: ", boneName);
        }
        const char* name = Json_getString(slotMap, "name", nullptr);
        if (!name) {
            return fail("Missing required member: ", "name");
        }
        spSlotData* slotData = spSlotData_create(name, boneData);
        // Appended as soon as it is created, so that data owns the slot and a later failure frees
        // it.
        append(&data->slots, &data->slotsCount, &slotsRoom, slotData);
        names.slots.add(slotData->name, data->slotsCount - 1);
        const char* color = Json_getString(slotMap, "color", nullptr);
        // Without a color member the slot keeps the values it was created with.
        if (color) {
            slotData->r = toColor(color, 0);
            slotData->g = toColor(color, 1);
            slotData->b = toColor(color, 2);
            slotData->a = toColor(color, 3);
        }
        Json* attachment = Json_getItem(slotMap, "attachment");
        if (attachment) {
            spSlotData_setAttachmentName(slotData, attachment->type == Json_NULL ? nullptr : attachment->valueString);
        }
        slotData->additiveBlending = Json_getInt(slotMap, "additive", 0);
    }

    Json* skins = Json_getItem(root, "skins");
    for (Json* skinMap = skins ? skins->child : nullptr; skinMap; skinMap = skinMap->next) {
        spSkin* skin = spSkin_create(skinMap->name);
        // Added before its attachments are read, so a failure among them releases the skin
        // together with data.
        append(&data->skins, &data->skinsCount, &skinsRoom, skin);
        if (std::strcmp(skinMap->name ? skinMap->name : "", "default") == 0) {
            data->defaultSkin = skin;
        }
        for (Json* slotEntry = skinMap->child; slotEntry; slotEntry = slotEntry->next) {
            const int slotIndex = names.slots.find(slotEntry->name);
            for (Json* attachmentMap = slotEntry->child; attachmentMap; attachmentMap = attachmentMap->next) {
                const char* key = attachmentMap->name ? attachmentMap->name : "";
                // The key is the name the skin files the attachment under, and the optional name
                // member is what the loader is asked for. They differ when an attachment uses
                // another image than its key says. Without that member the key serves for both.
                const char* attachmentName = Json_getString(attachmentMap, "name", key);
                const char* typeString = Json_getString(attachmentMap, "type", "region");
                spAttachmentType type;
                if (typeString && std::strcmp(typeString, "region") == 0) {
                    type = SP_ATTACHMENT_REGION;
                } else if (typeString && std::strcmp(typeString, "boundingbox") == 0) {
                    type = SP_ATTACHMENT_BOUNDING_BOX;
                } else if (typeString && std::strcmp(typeString, "regionsequence") == 0) {
                    type = SP_ATTACHMENT_REGION_SEQUENCE;
                } else {
                    return fail("Unknown attachment type: ", typeString);
                }
                spAttachment* attachment =
                    spAttachmentLoader_newAttachment(self->attachmentLoader, skin, type, attachmentName ? attachmentName : key);
                if (!attachment) {
                    // A null attachment with an error text ends the read. Without one the loader
                    // has merely declined the attachment, and it is passed over.
                    if (self->attachmentLoader->error1) {
                        return fail(self->attachmentLoader->error1, self->attachmentLoader->error2);
                    }
                    continue;
                }
                if (attachment->type == SP_ATTACHMENT_BOUNDING_BOX) {
                    auto* box = reinterpret_cast<spBoundingBoxAttachment*>(attachment);
                    Json* vertices = Json_getItem(attachmentMap, "vertices");
                    if (!vertices) {
                        // The skin does not hold the attachment yet, so disposing of data would
                        // not reach it.
                        spAttachment_dispose(attachment);
                        return fail("Missing required member: ", "vertices");
                    }
                    box->verticesCount = vertices->size;
                    // One float for each element of the JSON array, so verticesCount counts single
                    // coordinates.
                    box->vertices = static_cast<float*>(_spCalloc(vertices->size, sizeof(float)));
                    int i = 0;
                    for (Json* v = vertices->child; v; v = v->next, ++i) {
                        box->vertices[i] = v->valueFloat * self->scale;
                    }
                } else {
                    // Whatever is not a bounding box is filled in through the region fields, so a
                    // region sequence gets its placement here too.
                    auto* region = reinterpret_cast<spRegionAttachment*>(attachment);
                    region->x = Json_getFloat(attachmentMap, "x", 0) * self->scale;
                    region->y = Json_getFloat(attachmentMap, "y", 0) * self->scale;
                    region->scaleX = Json_getFloat(attachmentMap, "scaleX", 1);
                    region->scaleY = Json_getFloat(attachmentMap, "scaleY", 1);
                    region->rotation = Json_getFloat(attachmentMap, "rotation", 0);
                    region->width = Json_getFloat(attachmentMap, "width", 32) * self->scale;
                    region->height = Json_getFloat(attachmentMap, "height", 32) * self->scale;
                    spRegionAttachment_updateOffset(region);
                }
                spSkin_addAttachment(skin, slotIndex, key, attachment);
            }
        }
    }

    // Events must be read before the animations, whose event frames look up these definitions and
    // take their defaults from them.
    Json* events = Json_getItem(root, "events");
    for (Json* eventMap = events ? events->child : nullptr; eventMap; eventMap = eventMap->next) {
        spEventData* eventData = spEventData_create(eventMap->name);
        eventData->intValue = Json_getInt(eventMap, "int", 0);
        eventData->floatValue = Json_getFloat(eventMap, "float", 0);
        eventData->stringValue = _spStrdup(Json_getString(eventMap, "string", nullptr));
        append(&data->events, &data->eventsCount, &eventsRoom, eventData);
        names.events.add(eventData->name, data->eventsCount - 1);
    }

    Json* animations = Json_getItem(root, "animations");
    for (Json* animationMap = animations ? animations->child : nullptr; animationMap;
         animationMap = animationMap->next) {
        // A failed animation has already released its own parts and does not touch data, so the
        // loop can go on with the next one. The indices of the animations that follow close up
        // over the gap.
        spAnimation* animation = readAnimation(self, animationMap, data, names);
        if (animation) {
            append(&data->animations, &data->animationsCount, &animationsRoom, animation);
        } else {
            // The rest of the file still reads; the animation a script asks for later would
            // otherwise be missing without a word of why.
            lyra::FileUtils::noteFileReadInPart(self->path ? self->path : "a skeleton JSON text",
                                                std::string("animation \"") +
                                                    (animationMap->name ? animationMap->name : "") +
                                                    "\" left out: " + (self->error ? self->error : ""));
        }
    }

    // By now the data has been built and the tree is no longer needed. The failure paths free it
    // through the fail helper instead.
    Json_dispose(root);
    return data;
}
