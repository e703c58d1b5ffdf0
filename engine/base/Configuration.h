// What the GPU can do and a few facts about the build, queried once and kept in a
// string-keyed dictionary that other parts of the engine and the debug console read.
//
// A singleton: made (with the build keys) on first getInstance, filled with the GPU's
// limits and extensions by gatherGPUInfo once a GL context exists (the director calls it
// when it gets its GL view), destroyed by the director's destructor. Capabilities read
// before gatherGPUInfo are false or 0. No configuration file is read: keys that are never
// stored yield the caller's default. Main (GL) thread only.
#pragma once

#include "base/Ref.h"
#include "base/Value.h"

#include <cstdint>
#include <string>

namespace lyra {

// The engine's version text, "lyra 3.2".
const char* lyraVersion();

class Configuration : public Ref
{
public:
    static Configuration* getInstance();
    static void destroyInstance();

    ~Configuration() override;

    // Stores the build keys; always true.
    bool init();
    // Reads the GL strings, limits and extensions into the fields and the dictionary.
    void gatherGPUInfo();

    // A copy of the value under the key, else of defaultValue: callers usually pass a
    // temporary default, which a returned reference would outlive.
    Value getValue(const std::string& key, const Value& defaultValue = Value::Null) const;
    // Stores a value; the engine itself never does, as no configuration file is read.
    void setValue(const std::string& key, const Value& value);
    // The whole dictionary as one map Value's description text.
    std::string getInfo() const;

    // False before the GPU was queried.
    bool checkForGLExtension(const std::string& searchName) const;

    int getMaxTextureSize() const { return _maxTextureSize; }

    // The longest side in pixels of a texture the GL takes, asked of the current context
    // (GL_MAX_TEXTURE_SIZE); without an answer (no context) kLargestSideWithoutGL, so that no
    // size from a script or the view turns into an allocation no machine has. Every buffer
    // of pixels sized from the window, the design size, the content scale or a script's number
    // is held to it before its memory is taken.
    static int largestTextureSide();
    // Whether width × height pixels fit that side on both axes. Compared in double, so that a
    // huge, negative or NaN side is refused before any conversion to an integer; a refusal is
    // logged as "<who>: <width> x <height> exceeds the largest texture of <side> pixels a side".
    static bool fitsLargestTexture(const char* who, double width, double height);
    // The side the largest GLs we run on take (16384 pixels: 1 GiB of RGBA).
    static constexpr int kLargestSideWithoutGL = 16384;
    int getMaxModelviewStackDepth() const { return _maxModelviewStackDepth; }
    int getMaxTextureUnits() const { return _maxTextureUnits; }
    int getMaxSamplesAllowed() const { return _maxSamplesAllowed; }
    bool supportsNPOT() const { return resolve(Capability::NPOT, _supportsNPOT); }
    bool supportsPVRTC() const { return resolve(Capability::PVRTC, _supportsPVRTC); }
    // False here unless overridden: ETC data are decoded in software even when the GPU lists
    // the extension ("gl.supports_ETC1" still tells whether it does).
    bool supportsETC() const { return resolve(Capability::ETC, false); }
    bool supportsS3TC() const { return resolve(Capability::S3TC, _supportsS3TC); }
    bool supportsATITC() const { return resolve(Capability::ATITC, _supportsATITC); }
    bool supportsBGRA8888() const { return resolve(Capability::BGRA8888, _supportsBGRA8888); }
    bool supportsDiscardFramebuffer() const
    {
        return resolve(Capability::DISCARD_FRAMEBUFFER, _supportsDiscardFramebuffer);
    }
    bool supportsShareableVAO() const { return resolve(Capability::SHAREABLE_VAO, _supportsShareableVAO); }

    // The capabilities the getters above answer for.
    enum class Capability
    {
        NPOT,
        PVRTC,
        ETC,
        S3TC,
        ATITC,
        BGRA8888,
        DISCARD_FRAMEBUFFER,
        SHAREABLE_VAO,
    };
    // Makes the getter answer `supported` whatever the GPU said, until cleared (and across
    // gatherGPUInfo), so that tests and diagnostics can take the path of a GPU without VAOs,
    // with ETC and so on. The dictionary keeps reporting what the GPU said.
    void setCapabilityOverride(Capability capability, bool supported);
    void clearCapabilityOverrides();

protected:
    Configuration();

    static Configuration* s_sharedConfiguration;

    int _maxTextureSize = 0;
    int _maxModelviewStackDepth = 0;
    bool _supportsPVRTC = false;
    bool _supportsETC1 = false;
    bool _supportsS3TC = false;
    bool _supportsATITC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsShareableVAO = false;
    int _maxSamplesAllowed = 0;
    int _maxTextureUnits = 0;
    const char* _glExtensions = nullptr;
    ValueMap _valueDict;

    // Bit n stands for Capability n: set in the mask when overridden, the answer in values.
    uint32_t _overrideMask = 0;
    uint32_t _overrideValues = 0;

private:
    bool resolve(Capability capability, bool gathered) const
    {
        const uint32_t bit = 1u << static_cast<unsigned>(capability);
        return (_overrideMask & bit) ? (_overrideValues & bit) != 0 : gathered;
    }
};

} // namespace lyra
