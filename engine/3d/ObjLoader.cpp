/*
 * Reads a text model and its material libraries into shared vertex arrays and shapes that index
 * them. LoadObj passes each usable line to one handler, which gathers raw positions, normals,
 * texture coordinates and faces in an ObjReadState. Faces wait in a group until a g or o line, or
 * the end of the text, closes it; the group is then cut into triangles, and the vertex cache gives
 * each distinct corner one output vertex. Corner indices are checked against the items read so
 * far, so definitions must come before the faces that use them. The first error ends the work and
 * empties the result.
 */
#include "3d/ObjLoader.h"

#include "base/StringUtils.h"
#include "platform/FileUtils.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace lyra {

namespace {

// Characters of one line (the reader's buffer holds one more for the terminator).
constexpr size_t kMaxObjLineLength = 8191;
// Characters of a material, library or object name.
constexpr size_t kMaxObjNameLength = 4095;
// Output vertices a model may have: its indices are 16-bit.
constexpr size_t kMaxObjVertices = 65536;

// One face corner as zero-based indices into the raw arrays, with -1 where the corner names no
// such item. It is the key of the vertex cache, so two corners share an output vertex just when
// all three indices agree.
struct vertex_index
{
    int positionIndex = -1;
    int texCoordIndex = -1;
    int normalIndex = -1;

    bool operator<(const vertex_index& other) const
    {
        // All three indices take part in the order. Leaving one out would make the map merge
        // corners that differ in it alone, such as one position used with two normals.
        if (positionIndex != other.positionIndex) {
            return positionIndex < other.positionIndex;
        }
        if (texCoordIndex != other.texCoordIndex) {
            return texCoordIndex < other.texCoordIndex;
        }
        return normalIndex < other.normalIndex;
    }
};

// Unlike isObjSeparator, this does not accept a carriage return, so skipping blanks stops at the
// end of a CRLF line.
bool isObjSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isObjSeparator(char c)
{
    // The carriage return counts here so that files with CRLF line ends do not leave it stuck to
    // the last number or name of a line.
    return c == ' ' || c == '\t' || c == '\r';
}

// Calls the handler with every line of the text (without its line feed) that is not empty,
// not only blanks and not a comment, leading blanks skipped. A line longer than the reader's
// buffer is cut, handled, and ends the reading.
void forEachObjLine(const std::string& text, const std::function<void(const char*)>& handle)
{
    size_t position = 0;
    std::string line;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        const bool lastLine = end == std::string::npos;
        // The last line may lack a line feed. It then runs to the end of the text, and position
        // lands past the size, which ends the loop.
        if (lastLine) {
            end = text.size();
        }
        bool cut = false;
        size_t length = end - position;
        if (length > kMaxObjLineLength) {
            length = kMaxObjLineLength;
            cut = true;
        }
        // The copy gives the handler a terminated string. The next line overwrites it, so a
        // handler must not keep the pointer after it returns.
        line.assign(text, position, length);
        position = end + 1;
        const char* token = line.c_str();
        while (isObjSpace(*token)) {
            ++token;
        }
        // A carriage return in first place is an empty line of a file with CRLF line ends.
        if (*token != '\0' && *token != '#' && *token != '\r') {
            handle(token);
        }
        if (cut) {
            return;
        }
    }
}

// True when the line starts with the keyword followed by a space or a tab; token then points
// past the separator.
bool objKeyword(const char*& token, const char* keyword)
{
    const size_t length = std::strlen(keyword);
    // Checking the character after the keyword keeps short keywords from matching longer ones: a
    // line starting with vn begins with v, but an n follows, so v is refused. The token moves only
    // on a match, so keywords can be tried one after another.
    if (std::strncmp(token, keyword, length) == 0 && isObjSpace(token[length])) {
        token += length + 1;
        return true;
    }
    return false;
}

float parseObjFloat(const char*& token)
{
    while (isObjSpace(*token)) {
        ++token;
    }
    // The field ends at a separator or at the end of the line. When numbers are missing the field
    // is empty and the token stays where it is, so repeated calls do not run past the line.
    const char* end = token;
    while (*end != '\0' && !isObjSeparator(*end)) {
        ++end;
    }
    const std::string number(token, end);
    token = end;
    return static_cast<float>(utils::atof(number.c_str()));
}

void parseObjFloats(const char*& token, float* out, int count)
{
    for (int i = 0; i < count; ++i) {
        out[i] = parseObjFloat(token);
    }
}

// The word after the keyword: up to a blank or carriage return, at most the name limit.
std::string parseObjName(const char* token)
{
    while (isObjSpace(*token)) {
        ++token;
    }
    const char* end = token;
    // The name ends at the first blank, so a group line with the words left arm yields left. A
    // name over the limit is cut and its remainder ignored.
    while (*end != '\0' && !isObjSeparator(*end) && *end != '\n' && static_cast<size_t>(end - token) < kMaxObjNameLength) {
        ++end;
    }
    return std::string(token, end);
}

// 1-based, 0 or counting back from the last item defined so far; false when the result
// names no item defined so far.
bool fixObjIndex(int index, size_t count, int* out)
{
    // Computed in 64 bits so that neither a large count nor an extreme index overflows. With 8
    // items, 1 gives 0, 8 gives 7 and -1 gives 7, while 9 and -9 are refused. An index of 0 stays
    // 0 and means the first item, if there is one.
    long long fixed = 0;
    if (index > 0) {
        fixed = static_cast<long long>(index) - 1;
    } else if (index < 0) {
        fixed = static_cast<long long>(count) + index;
    }
    if (fixed < 0 || fixed >= static_cast<long long>(count)) {
        return false;
    }
    *out = static_cast<int>(fixed);
    return true;
}

// One corner: i, i/j, i//k or i/j/k.
bool parseObjCorner(const std::string& text, size_t positionCount, size_t texCoordCount, size_t normalCount,
                    vertex_index* corner)
{
    corner->positionIndex = corner->texCoordIndex = corner->normalIndex = -1;
    const size_t firstSlash = text.find('/');
    // Without a slash, firstSlash is npos and substr takes the whole text. The position is the one
    // part a corner must have.
    if (!fixObjIndex(std::atoi(text.substr(0, firstSlash).c_str()), positionCount, &corner->positionIndex)) {
        return false;
    }
    if (firstSlash == std::string::npos) {
        return true;
    }
    const size_t secondSlash = text.find('/', firstSlash + 1);
    // For 3//2 the slashes are at 1 and 2, so the length is 0 and the text is empty. The texture
    // coordinate then stays at -1, and the normal becomes index 1.
    const std::string texCoordText = text.substr(firstSlash + 1, secondSlash == std::string::npos
                                                                      ? std::string::npos
                                                                      : secondSlash - firstSlash - 1);
    if (!texCoordText.empty() &&
        !fixObjIndex(std::atoi(texCoordText.c_str()), texCoordCount, &corner->texCoordIndex)) {
        return false;
    }
    if (secondSlash != std::string::npos &&
        !fixObjIndex(std::atoi(text.substr(secondSlash + 1).c_str()), normalCount, &corner->normalIndex)) {
        return false;
    }
    return true;
}

// What LoadObj has gathered so far. The raw arrays are flat, with three floats for each position
// and normal and two for each texture coordinate. The vertex cache is kept from one shape to the
// next, so groups can share output vertices.
struct ObjReadState
{
    std::vector<float> v;
    std::vector<float> vn;
    std::vector<float> vt;
    std::vector<std::vector<vertex_index>> faceGroup;
    std::map<vertex_index, unsigned int> vertexCache;
    std::map<std::string, ObjLoader::material_t> materials;
    ObjLoader::material_t material;
    std::string name;
    std::string error;
};

// The output number of the corner; false past the output vertex limit.
bool updateVertex(ObjReadState& state, ObjLoader::shapes_t& shapes, const vertex_index& corner, unsigned int* out)
{
    const auto cached = state.vertexCache.find(corner);
    if (cached != state.vertexCache.end()) {
        *out = cached->second;
        return true;
    }
    // The last vertex let in gets number 65535, the highest a 16-bit index can hold. The test
    // comes after the cache lookup, so a full model can still reuse the corners it has.
    if (shapes.positions.size() / 3 >= kMaxObjVertices) {
        return false;
    }
    // No range check is needed here: fixObjIndex accepted the index when the face was read, and
    // the raw arrays only grow after that.
    const size_t p = static_cast<size_t>(corner.positionIndex) * 3;
    shapes.positions.insert(shapes.positions.end(), state.v.begin() + p, state.v.begin() + p + 3);
    if (corner.normalIndex >= 0) {
        const size_t n = static_cast<size_t>(corner.normalIndex) * 3;
        shapes.normals.insert(shapes.normals.end(), state.vn.begin() + n, state.vn.begin() + n + 3);
    }
    if (corner.texCoordIndex >= 0) {
        const size_t t = static_cast<size_t>(corner.texCoordIndex) * 2;
        shapes.texCoords.insert(shapes.texCoords.end(), state.vt.begin() + t, state.vt.begin() + t + 2);
    }
    *out = static_cast<unsigned int>(shapes.positions.size() / 3 - 1);
    state.vertexCache[corner] = *out;
    return true;
}

// Closes the current face group into a shape; false past the output vertex limit.
bool exportFaceGroupToShape(ObjReadState& state, ObjLoader::shapes_t& shapes)
{
    if (state.faceGroup.empty()) {
        return true;
    }
    ObjLoader::shape_t shape;
    for (const auto& face : state.faceGroup) {
        // Cuts the face into a fan around its first corner: corners 0 1 2 3 give the triangles 0 1
        // 2 and 0 2 3. A face with fewer than three corners gives none. The fan suits convex
        // faces.
        for (size_t k = 2; k < face.size(); ++k) {
            const vertex_index* triangle[3] = {&face[0], &face[k - 1], &face[k]};
            for (const vertex_index* corner : triangle) {
                unsigned int index = 0;
                // Vertices added before the failure stay in shapes; LoadObj clears them when it
                // sees the error.
                if (!updateVertex(state, shapes, *corner, &index)) {
                    return false;
                }
                shape.indices.push_back(static_cast<unsigned short>(index));
            }
        }
    }
    shape.name = state.name;
    shape.material = state.material;
    shapes.shapes.push_back(std::move(shape));
    // Emptied so that the next group does not repeat these faces.
    state.faceGroup.clear();
    return true;
}

} // namespace

void InitMaterial(ObjLoader::material_t& material)
{
    material.name.clear();
    material.ambientTexture.clear();
    material.diffuseTexture.clear();
    material.specularTexture.clear();
    material.normalTexture.clear();
    for (int i = 0; i < 3; ++i) {
        material.ambient[i] = 0;
        material.diffuse[i] = 0;
        material.specular[i] = 0;
        material.transmittance[i] = 0;
        material.emission[i] = 0;
    }
    material.illumination = 0;
    // In the material format a dissolve of 1 means fully opaque.
    material.dissolve = 1;
    material.shininess = 1;
    material.extraParameters.clear();
}

// Removes line ends only. Blanks stay, inside the text and at its end, so a texture file name may
// contain spaces.
std::string trim(const std::string& text)
{
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) {
        --end;
    }
    return text.substr(0, end);
}

std::string LoadMtl(std::map<std::string, ObjLoader::material_t>& materialMap, const char* filename,
                    const char* basePath)
{
    materialMap.clear();
    std::string path;
    if (basePath) {
        // The two parts are joined as they are, so a base path has to end with its own separator.
        path = std::string(basePath) + (filename ? filename : "");
    } else {
        path = filename ? filename : "";
    }
    // Only a regular file opens: a directory (an empty library name names the base directory)
    // opens as a stream on Linux but fails on its first read.
    struct stat info;
    std::FILE* file = nullptr;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        file = std::fopen(path.c_str(), "rb");
    }
    if (!file) {
        return "Cannot open file [" + path + "]\n";
    }
    std::string text;
    char buffer[8192];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, got);
    }
    std::fclose(file);

    ObjLoader::material_t material;
    InitMaterial(material);
    forEachObjLine(text, [&](const char* token) {
        if (objKeyword(token, "newmtl")) {
            // A material is stored when the next one begins, so this line stores the one before.
            // At the first newmtl that is the material set up ahead of the loop, under an empty
            // name. insert keeps an existing entry, so of two materials with the same name the
            // first wins.
            materialMap.insert(std::make_pair(material.name, material));
            InitMaterial(material);
            material.name = parseObjName(token);
        } else if (objKeyword(token, "Ka")) {
            parseObjFloats(token, material.ambient, 3);
        } else if (objKeyword(token, "Kd")) {
            parseObjFloats(token, material.diffuse, 3);
        } else if (objKeyword(token, "Ks")) {
            parseObjFloats(token, material.specular, 3);
        } else if (objKeyword(token, "Kt")) {
            parseObjFloats(token, material.transmittance, 3);
        } else if (objKeyword(token, "Ke")) {
            parseObjFloats(token, material.emission, 3);
        } else if (objKeyword(token, "Ni")) {
            material.refractionIndex = parseObjFloat(token);
        } else if (objKeyword(token, "Ns")) {
            material.shininess = parseObjFloat(token);
        } else if (objKeyword(token, "illum")) {
            material.illumination = std::atoi(token);
        } else if (objKeyword(token, "d") || objKeyword(token, "Tr")) {
            material.dissolve = parseObjFloat(token);
        } else if (objKeyword(token, "map_Ka")) {
            material.ambientTexture = trim(token);
        } else if (objKeyword(token, "map_Kd")) {
            material.diffuseTexture = trim(token);
        } else if (objKeyword(token, "map_Ks")) {
            material.specularTexture = trim(token);
        } else if (objKeyword(token, "map_Ns")) {
            material.normalTexture = trim(token);
        } else {
            // An unknown keyword is kept as a name and the rest of its line. The split is at the
            // first space, or at the first tab if the line has no space; a line with neither is
            // dropped.
            const char* separator = std::strchr(token, ' ');
            if (!separator) {
                separator = std::strchr(token, '\t');
            }
            if (separator) {
                material.extraParameters.insert(
                    std::make_pair(std::string(token, separator), std::string(separator + 1)));
            }
        }
    });
    // The last material has no newmtl after it to store it, so it is stored here.
    materialMap.insert(std::make_pair(material.name, material));
    return std::string();
}

std::string ObjLoader::LoadObj(shapes_t& shapes, const char* filename, const char* mtlBasePath)
{
    shapes.reset();
    const std::string text = filename ? FileUtils::getInstance()->getStringFromFile(filename) : std::string();

    ObjReadState state;
    InitMaterial(state.material);
    forEachObjLine(text, [&](const char* token) {
        // forEachObjLine goes on to the end of the text, so after an error the remaining lines are
        // passed over here and the first message is kept.
        if (!state.error.empty()) {
            return;
        }
        if (objKeyword(token, "v")) {
            float xyz[3];
            parseObjFloats(token, xyz, 3);
            state.v.insert(state.v.end(), xyz, xyz + 3);
        } else if (objKeyword(token, "vn")) {
            float xyz[3];
            parseObjFloats(token, xyz, 3);
            state.vn.insert(state.vn.end(), xyz, xyz + 3);
        } else if (objKeyword(token, "vt")) {
            // Two numbers are read; a third one on the line is ignored.
            float uv[2];
            parseObjFloats(token, uv, 2);
            state.vt.insert(state.vt.end(), uv, uv + 2);
        } else if (objKeyword(token, "f")) {
            std::vector<vertex_index> face;
            while (*token != '\0') {
                // Separators are skipped before each corner, so blanks or a carriage return at the
                // end of the line lead to an empty word and end the loop.
                while (isObjSeparator(*token)) {
                    ++token;
                }
                const char* end = token;
                while (*end != '\0' && !isObjSeparator(*end)) {
                    ++end;
                }
                if (end == token) {
                    break;
                }
                vertex_index corner;
                // The divisions turn float counts into item counts as of this line, so an index of
                // -1 means the item read most recently before the face.
                if (!parseObjCorner(std::string(token, end), state.v.size() / 3, state.vt.size() / 2,
                                    state.vn.size() / 3, &corner)) {
                    state.error = "Invalid face corner [" + std::string(token, end) + "]\n";
                    return;
                }
                face.push_back(corner);
                token = end;
            }
            state.faceGroup.push_back(std::move(face));
        } else if (objKeyword(token, "usemtl")) {
            const auto found = state.materials.find(parseObjName(token));
            if (found != state.materials.end()) {
                state.material = found->second;
            } else {
                // An unknown material name is not an error; the defaults replace the material used
                // before.
                InitMaterial(state.material);
            }
        } else if (objKeyword(token, "mtllib")) {
            const std::string library = parseObjName(token);
            const std::string error = LoadMtl(state.materials, library.c_str(), mtlBasePath);
            if (!error.empty()) {
                state.faceGroup.clear();
            }
        } else if (objKeyword(token, "g")) {
            // The waiting faces are closed before the name changes, because they belong to the
            // group that was open until now.
            if (!exportFaceGroupToShape(state, shapes)) {
                state.error = "Too many vertices\n";
                return;
            }
            state.name = parseObjName(token);
        } else if (objKeyword(token, "o")) {
            // An object line closes the group just as a group line does, and its name replaces the
            // group's.
            if (!exportFaceGroupToShape(state, shapes)) {
                state.error = "Too many vertices\n";
                return;
            }
            state.name = parseObjName(token);
        }
    });
    // The last group has no g or o line after it, so it is closed here, unless an error has
    // already ended the work.
    if (state.error.empty() && !exportFaceGroupToShape(state, shapes)) {
        state.error = "Too many vertices\n";
    }
    if (!state.error.empty()) {
        // A failed load hands back no partial model, including shapes that were finished before
        // the error.
        shapes.reset();
    }
    return state.error;
}

} // namespace lyra
