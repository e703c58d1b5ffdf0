/*
 * Collects build facts and GPU limits into one dictionary, with typed fields beside it for the
 * getters. getInstance stores the build keys at once; the GL keys follow only when gatherGPUInfo
 * runs with a context current. Within that call the extension string has to be fetched before the
 * capability table is walked, since each row is tested against it. Overrides live in two separate
 * bit sets that gathering never touches, and the texture size checks are static and ask GL afresh.
 */
#include "base/Configuration.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

#include "base/Log.h"

namespace lyra {

namespace {

#ifndef GL_MAX_SAMPLES_APPLE
#define GL_MAX_SAMPLES_APPLE 0x8D57
#endif

// glGetString returns null on failure, and a std::string cannot be built from null, so that case
// becomes empty text.
std::string glText(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

} // namespace

const char* lyraVersion()
{
    return "lyra 3.2";
}

Configuration* Configuration::s_sharedConfiguration = nullptr;

int Configuration::largestTextureSide()
{
    // A failed query leaves the variable as it was, so starting from 0 lets the test below
    // recognise a missing answer.
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    if (side <= 0) {
        side = kLargestSideWithoutGL;
    }
    return side;
}

bool Configuration::fitsLargestTexture(const char* who, double width, double height)
{
    const int side = largestTextureSide();
    // Written as what must hold, not what must fail: a NaN makes every comparison false and so is
    // refused. With a side of 4096, 4096 x 0 passes and 4097 x 1 does not.
    if (width >= 0 && height >= 0 && width <= side && height <= side) {
        return true;
    }
    log("%s: %.0f x %.0f exceeds the largest texture of %d pixels a side", who, width, height, side);
    return false;
}

Configuration::Configuration() = default;

Configuration::~Configuration() = default;

Configuration* Configuration::getInstance()
{
    if (!s_sharedConfiguration) {
        s_sharedConfiguration = new Configuration();
        s_sharedConfiguration->init();
    }
    return s_sharedConfiguration;
}

void Configuration::destroyInstance()
{
    if (s_sharedConfiguration) {
        // The static is cleared before the release, so it never points at an object being
        // destroyed. Only the singleton's own reference is dropped here.
        Configuration* configuration = s_sharedConfiguration;
        s_sharedConfiguration = nullptr;
        configuration->release();
    }
}

bool Configuration::init()
{
    _valueDict["lyra.version"] = Value(lyraVersion());
    _valueDict["lyra.compiled_with_profiler"] = Value(false);
    _valueDict["lyra.compiled_with_gl_state_cache"] = Value(true);
    _valueDict["lyra.build_type"] = Value("RELEASE");
    return true;
}

void Configuration::gatherGPUInfo()
{
    _valueDict["gl.vendor"] = Value(glText(GL_VENDOR));
    _valueDict["gl.renderer"] = Value(glText(GL_RENDERER));
    _valueDict["gl.version"] = Value(glText(GL_VERSION));

    // Kept as GL's own pointer, not a copy; null makes every later extension lookup answer false.
    _glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &_maxTextureSize);
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);

    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_maxTextureUnits);
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);

    glGetIntegerv(GL_MAX_SAMPLES_APPLE, &_maxSamplesAllowed);
    // A GPU without multisampling rejects the name; that error is ours, not the next caller's.
    glGetError();
    _valueDict["gl.max_samples_allowed"] = Value(_maxSamplesAllowed);

    // Each capability with the extension that grants it (none: every device has it) and the
    // key it is published under, in publishing order.
    struct ExtensionFlag
    {
        bool Configuration::*flag;
        const char* extension;
        const char* key;
    };
    static const ExtensionFlag kExtensionFlags[] = {
        {&Configuration::_supportsETC1, "GL_OES_compressed_ETC1_RGB8_texture", "gl.supports_ETC1"},
        {&Configuration::_supportsS3TC, "GL_EXT_texture_compression_s3tc", "gl.supports_S3TC"},
        {&Configuration::_supportsATITC, "GL_AMD_compressed_ATC_texture", "gl.supports_ATITC"},
        {&Configuration::_supportsPVRTC, "GL_IMG_texture_compression_pvrtc", "gl.supports_PVRTC"},
        {&Configuration::_supportsNPOT, nullptr, "gl.supports_NPOT"},
        {&Configuration::_supportsBGRA8888, "GL_IMG_texture_format_BGRA888", "gl.supports_BGRA8888"},
        {&Configuration::_supportsDiscardFramebuffer, "GL_EXT_discard_framebuffer",
         "gl.supports_discard_framebuffer"},
        // Any extension whose name contains the bare words counts.
        {&Configuration::_supportsShareableVAO, "vertex_array_object", "gl.supports_vertex_array_object"},
    };
    for (const ExtensionFlag& capability : kExtensionFlags) {
        bool& supported = this->*capability.flag;
        // Assigned either way, so gathering again also turns off a capability that is no longer
        // listed.
        supported = capability.extension == nullptr || checkForGLExtension(capability.extension);
        _valueDict[capability.key] = Value(supported);
    }
}

Value Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto iter = _valueDict.find(key);
    // Presence of the key decides: a stored null Value is returned as it is, not replaced by the
    // default.
    if (iter != _valueDict.end()) {
        return iter->second;
    }
    return defaultValue;
}

void Configuration::setValue(const std::string& key, const Value& value)
{
    _valueDict[key] = value;
}

std::string Configuration::getInfo() const
{
    return Value(_valueDict).getDescription();
}

bool Configuration::checkForGLExtension(const std::string& searchName) const
{
    // A plain substring search, so a name that is only part of a longer extension name also
    // matches.
    return _glExtensions != nullptr && std::strstr(_glExtensions, searchName.c_str()) != nullptr;
}

void Configuration::setCapabilityOverride(Capability capability, bool supported)
{
    // ETC is enumerator 2, so its bit is 4: forcing it off sets 4 in the mask and clears 4 in the
    // values, which resolve reads as false.
    const uint32_t bit = 1u << static_cast<unsigned>(capability);
    _overrideMask |= bit;
    if (supported) {
        _overrideValues |= bit;
    } else {
        _overrideValues &= ~bit;
    }
}

void Configuration::clearCapabilityOverrides()
{
    _overrideMask = 0;
    _overrideValues = 0;
}

} // namespace lyra
