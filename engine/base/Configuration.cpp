#include "base/Configuration.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

namespace lyra {

namespace {

#ifndef GL_MAX_SAMPLES_APPLE
#define GL_MAX_SAMPLES_APPLE 0x8D57
#endif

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

    _glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &_maxTextureSize);
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);

    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_maxTextureUnits);
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);

    glGetIntegerv(GL_MAX_SAMPLES_APPLE, &_maxSamplesAllowed);
    // A GPU without multisampling rejects the name; that error is ours, not the next caller's.
    glGetError();
    _valueDict["gl.max_samples_allowed"] = Value(_maxSamplesAllowed);

    _supportsETC1 = checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture");
    _valueDict["gl.supports_ETC1"] = Value(_supportsETC1);

    _supportsS3TC = checkForGLExtension("GL_EXT_texture_compression_s3tc");
    _valueDict["gl.supports_S3TC"] = Value(_supportsS3TC);

    _supportsATITC = checkForGLExtension("GL_AMD_compressed_ATC_texture");
    _valueDict["gl.supports_ATITC"] = Value(_supportsATITC);

    _supportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    _valueDict["gl.supports_PVRTC"] = Value(_supportsPVRTC);

    _supportsNPOT = true;
    _valueDict["gl.supports_NPOT"] = Value(_supportsNPOT);

    _supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA888");
    _valueDict["gl.supports_BGRA8888"] = Value(_supportsBGRA8888);

    _supportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    _valueDict["gl.supports_discard_framebuffer"] = Value(_supportsDiscardFramebuffer);

    // Any extension whose name contains the bare words counts.
    _supportsShareableVAO = checkForGLExtension("vertex_array_object");
    _valueDict["gl.supports_vertex_array_object"] = Value(_supportsShareableVAO);
}

const Value& Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto iter = _valueDict.find(key);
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
    return _glExtensions != nullptr && std::strstr(_glExtensions, searchName.c_str()) != nullptr;
}

void Configuration::setCapabilityOverride(Capability capability, bool supported)
{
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
