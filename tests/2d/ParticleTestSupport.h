// What the particle tests share: the sprite tests' headless director, a base64 writer for
// embedded images, particle property lists built from key/value rows, and a system that
// records what its drawing hook is handed.
#pragma once

#include "SpriteTestSupport.h"

#include "2d/particles/ParticleSystem.h"
#include "2d/particles/ParticleSystemQuad.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace lyra::test {

inline std::string base64Text(const Bytes& data)
{
    static const char* const table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += {table[(v >> 18) & 63], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    if (i + 1 == data.size()) {
        const unsigned v = data[i] << 16;
        out += {table[(v >> 18) & 63], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += {table[(v >> 18) & 63], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

// One row of a property list: the key and its element ("<real>1</real>", "<string>a</string>").
using PlistRow = std::pair<std::string, std::string>;

inline std::string real(float value)
{
    return "<real>" + std::to_string(value) + "</real>";
}
inline std::string integer(int value)
{
    return "<integer>" + std::to_string(value) + "</integer>";
}
inline std::string text(const std::string& value)
{
    return "<string>" + value + "</string>";
}

inline std::string plistBody(const std::vector<PlistRow>& rows)
{
    std::string body;
    for (const auto& row : rows) {
        body += "<key>" + row.first + "</key>" + row.second + "\n";
    }
    return body;
}

// A gravity-mode emitter that stays put: capacity 100, a particle every 0.01 s living 1 s.
inline std::vector<PlistRow> stillGravityRows()
{
    return {{"maxParticles", integer(100)},         {"emitterType", integer(0)},
            {"particleLifespan", real(1)},          {"startParticleSize", real(16)},
            {"finishParticleSize", real(-1)},       {"startColorRed", real(1)},
            {"startColorGreen", real(1)},           {"startColorBlue", real(1)},
            {"startColorAlpha", real(1)},           {"finishColorRed", real(1)},
            {"finishColorGreen", real(1)},          {"finishColorBlue", real(1)},
            {"finishColorAlpha", real(1)},          {"blendFuncSource", integer(1)},
            {"blendFuncDestination", integer(771)}, {"duration", real(-1)}};
}

// Records the positions and particles the update hands to the drawing hook.
class RecordingParticleSystem : public ParticleSystem
{
public:
    static RecordingParticleSystem* create(int capacity)
    {
        auto* system = new RecordingParticleSystem();
        if (!system->initWithTotalParticles(capacity)) {
            delete system;
            return nullptr;
        }
        system->autorelease();
        return system;
    }

    void updateQuadWithParticle(sParticle* particle, const Vec2& newPosition) override
    {
        drawn.push_back(newPosition);
        drawnParticles.push_back(*particle);
    }

    std::vector<Vec2> drawn;
    std::vector<sParticle> drawnParticles;
};

class ParticleTest : public SpriteDirectorTest
{
protected:
    // A gzip'd w × h PNG of one colour, base64 encoded as "textureImageData" holds it.
    static std::string embeddedPNG(int width, int height, std::vector<unsigned char> pixel)
    {
        Bytes rgba;
        for (int i = 0; i < width * height; ++i) {
            rgba.insert(rgba.end(), pixel.begin(), pixel.end());
        }
        return base64Text(gzipWrap(makeRGBAPNG(width, height, rgba)));
    }

    std::string writeParticlePlist(const std::string& name, const std::vector<PlistRow>& rows)
    {
        return writePlist(name, plistBody(rows));
    }
};

} // namespace lyra::test
