/*
 * Simulates particles on the CPU and loads their emitter settings from a property list. Live
 * particles are packed at the front of one allocated array: addParticle fills the entry after the
 * last, and update overwrites a dead one with the last. An initialiser must run first, since it
 * allocates the array and resets the modes that the list's values then replace. Each frame update
 * emits, ages and moves particles, then hands them to updateQuadWithParticle and postStep, which
 * are empty here for a subclass to fill. A system naming a batch node also keeps an atlas slot per
 * particle, and the shared record of namers clears that link when the batch goes.
 */
#include "2d/particles/ParticleSystem.h"

#include "2d/particles/ParticleBatchNode.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/NodeReferrers.h"
#include "base/ZipUtils.h"
#include "base/base64.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/TGALoader.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace lyra {

namespace {

// The systems naming each batch: a batch may die before a system naming it (one a script keeps,
// or one that named a batch it is no child of), which must then answer null, not its address.
using BatchNodeNamers = NodeReferrers<ParticleSystem>;

// Emitter parameters hold angles in degrees; a particle's own radius-mode angle and turning speed
// are in radians, while its drawn rotation stays in degrees.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// A NaN comes out as 0, because std::max keeps its first argument when the comparison fails.
float clampf01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

// The blend factors of a list are GL enums; a value no unsigned 32-bit integer can hold
// (negative, too large, not a number) would be undefined to convert, so it becomes 0 (GL_ZERO
// is as invalid a source factor here as the file's value).
uint32_t blendFactorFromFloat(float value)
{
    // The comparison is written negated so that NaN, which fails every comparison, is caught too.
    // The upper bound is 2 to the power 32, the first value past the unsigned range.
    if (!(value >= 0.0f) || value >= 4294967296.0f) {
        return 0;
    }
    return static_cast<uint32_t>(value);
}

// The keys the reader reads as numbers (or flags) and as text.
const char* const kNumberKeys[] = {
    "angle", "angleVariance", "blendFuncDestination", "blendFuncSource", "duration", "emitterType",
    "finishColorAlpha", "finishColorBlue", "finishColorGreen", "finishColorRed", "finishColorVarianceAlpha",
    "finishColorVarianceBlue", "finishColorVarianceGreen", "finishColorVarianceRed", "finishParticleSize",
    "finishParticleSizeVariance", "gravityx", "gravityy", "maxParticles", "maxRadius", "maxRadiusVariance",
    "minRadius", "minRadiusVariance", "particleLifespan", "particleLifespanVariance", "radialAccelVariance",
    "radialAcceleration", "rotatePerSecond", "rotatePerSecondVariance", "rotationEnd", "rotationEndVariance",
    "rotationIsDir", "rotationStart", "rotationStartVariance", "sourcePositionVariancex",
    "sourcePositionVariancey", "sourcePositionx", "sourcePositiony", "speed", "speedVariance",
    "startColorAlpha", "startColorBlue", "startColorGreen", "startColorRed", "startColorVarianceAlpha",
    "startColorVarianceBlue", "startColorVarianceGreen", "startColorVarianceRed", "startParticleSize",
    "startParticleSizeVariance", "tangentialAccelVariance", "tangentialAcceleration", "yCoordFlipped"
};
// These keys accept plain numbers as well as strings; just the container kinds count as wrong for
// them.
const char* const kTextKeys[] = {"configName", "textureFileName", "textureImageData"};

} // namespace

// Returns null when the list is refused; the refused system is then let go by the pool and must
// not be deleted here.
ParticleSystem* ParticleSystem::create(const std::string& plistFile)
{
    auto* system = new ParticleSystem();
    // Given to the pool before the file is read: a failed assertion in a call from a script
    // (a texture that is no picture) unwinds through here as a Lua error, and the pool still
    // lets the system go.
    system->autorelease();
    return system->initWithFile(plistFile) ? system : nullptr;
}

// Unlike create, the system joins the pool after its initialisation succeeds, so a failure can
// delete it directly. The emission rate is still 0 at that point unless an override sets it, and
// update emits nothing until it is set.
ParticleSystem* ParticleSystem::createWithTotalParticles(int numberOfParticles)
{
    auto* system = new ParticleSystem();
    if (!system->initWithTotalParticles(numberOfParticles)) {
        delete system;
        return nullptr;
    }
    system->autorelease();
    return system;
}

// Leaves a system with no array and no capacity, so addParticle refuses until an initialiser has
// run. _yCoordFlipped is a factor for movement, not a flag: 1 means unflipped.
ParticleSystem::ParticleSystem()
    : _isAutoRemoveOnFinish(false), _elapsed(0), modeA(), modeB(), _particles(nullptr), _emitCounter(0),
      _particleIdx(0), _batchNode(nullptr), _atlasIndex(0), _allocatedParticles(0), _isActive(true),
      _particleCount(0), _duration(0), _life(0), _lifeVar(0), _angle(0), _angleVar(0),
      _emitterMode(Mode::GRAVITY), _startSize(0), _startSizeVar(0), _endSize(0), _endSizeVar(0),
      _startColor(0, 0, 0, 0), _startColorVar(0, 0, 0, 0), _endColor(0, 0, 0, 0), _endColorVar(0, 0, 0, 0),
      _startSpin(0), _startSpinVar(0), _endSpin(0), _endSpinVar(0), _emissionRate(0), _totalParticles(0),
      _texture(nullptr), _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED), _opacityModifyRGB(false),
      _yCoordFlipped(1), _positionType(PositionType::WORLD_SPACE)
{
}

ParticleSystem::~ParticleSystem()
{
    // Takes this system out of the shared record first. Otherwise forgetBatchNode could later
    // write to a destroyed system when the batch goes.
    BatchNodeNamers::shared().rename(this, _batchNode, nullptr);
    std::free(_particles);
    _particles = nullptr;
    LY_SAFE_RELEASE(_texture);
}

// The call is virtual, so a subclass that overrides initWithTotalParticles gets its own setup from
// here as well.
bool ParticleSystem::init()
{
    return initWithTotalParticles(kDefaultTotalParticles);
}

// Limits just the upper end. Zero and negative counts pass through unchanged, so the caller has to
// reject negatives itself.
int ParticleSystem::cappedTotalParticles(int numberOfParticles)
{
    if (numberOfParticles > kMaxTotalParticles) {
        lyra::log("Particle system: %d particles asked for, capped at %d", numberOfParticles, kMaxTotalParticles);
        return kMaxTotalParticles;
    }
    return numberOfParticles;
}

// Allocates a zeroed array and puts the emission settings back to their defaults. It may run again
// on the same system: the previous array is freed. A capacity of 0 succeeds with a null array.
bool ParticleSystem::initWithTotalParticles(int numberOfParticles)
{
    // A negative capacity has no array; calloc would be asked for an absurd size.
    if (numberOfParticles < 0) {
        return false;
    }
    numberOfParticles = cappedTotalParticles(numberOfParticles);
    _totalParticles = numberOfParticles;
    std::free(_particles);
    _particles = nullptr;
    // Set to 0 before the new allocation, so that a failure leaves the recorded size in agreement
    // with the null array and addParticle keeps refusing.
    _allocatedParticles = 0;
    if (numberOfParticles > 0) {
        _particles =
            static_cast<sParticle*>(std::calloc(static_cast<size_t>(numberOfParticles), sizeof(sParticle)));
        if (!_particles) {
            lyra::log("Particle system: not enough memory");
            _totalParticles = 0;
            return false;
        }
    }
    _allocatedParticles = numberOfParticles;
    // Covers a batch named before the array existed; entry i starts out drawing into slot i of the
    // system's run. setBatchNode does the same for a batch named afterwards.
    if (_batchNode) {
        for (int i = 0; i < _totalParticles; ++i) {
            _particles[i].atlasIndex = static_cast<uint32_t>(i);
        }
    }
    // initWithDictionary calls this before it reads its values, and replaces the blend factors and
    // mode set here. It reads no key for the position type or the auto-removal flag, so a loaded
    // system keeps these two defaults.
    _isActive = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _positionType = PositionType::WORLD_SPACE;
    _emitterMode = Mode::GRAVITY;
    _isAutoRemoveOnFinish = false;
    return true;
}

// Loads the list and passes on the directory part of its name, slash included, for finding the
// texture: "fx/fire.plist" gives "fx/", and a name without a slash gives an empty path.
bool ParticleSystem::initWithFile(const std::string& plistFile)
{
    FileUtils* files = FileUtils::getInstance();
    // A missing list is named once, as every missing file is, and gives the inert system; one
    // that is there but holds nothing is reported.
    const bool missing = files->noteIfMissing(plistFile);
    _plistFile = files->fullPathForFilename(plistFile);
    _listName = plistFile;
    ValueMap dict = files->getValueMapFromFile(_plistFile);
    // A missing file gets past this with an empty dictionary. Its capacity then reads as 0 and its
    // emitter type as 0, gravity, so the load still succeeds with a system that emits nothing.
    LYASSERT(missing || !dict.empty(), "Particles: file not found");

    std::string listPath;
    const size_t slash = plistFile.rfind('/');
    if (slash != std::string::npos) {
        listPath = plistFile.substr(0, slash + 1);
    }
    return initWithDictionary(dict, listPath);
}

// With no directory given, the texture name is used exactly as the list writes it.
bool ParticleSystem::initWithDictionary(ValueMap& dictionary)
{
    return initWithDictionary(dictionary, "");
}

// Applies a list in a fixed order: values of the wrong kind are nulled, the array is allocated,
// the parameters are read, and the texture comes last. The caller's dictionary is changed on the
// way, both by the nulling and by index access. The result is false for a negative capacity, a
// failed allocation, an unknown emitter type or embedded image data that cannot be used;
// parameters already read by then stay set.
bool ParticleSystem::initWithDictionary(ValueMap& dictionary, const std::string& dirname)
{
    // Every line about the list names it as the script did, as the other readers' lines do.
    const std::string listName = _listName.empty() ? std::string("a particle dictionary") : _listName;
    // A value of a kind the key cannot hold (a dictionary where a number belongs) reads as the
    // key's default, with a word; the values read as the page says otherwise.
    {
        // Sorted by key whatever the dictionary's order, so the line is the same every run.
        std::vector<std::string> keys;
        // Records a key whose value is of the wrong kind. It looks up with find, so a key the list
        // lacks is neither reported nor added.
        auto check = [&](const char* key, bool text) {
            const auto found = dictionary.find(key);
            if (found == dictionary.end()) {
                return;
            }
            const Value::Type type = found->second.getType();
            bool wrong = type == Value::Type::MAP || type == Value::Type::VECTOR || type == Value::Type::INT_KEY_MAP;
            // A string passes for a number when strtod consumes all of it: "1.5" is accepted,
            // while "12px" stops at the p and is reported. The words true and false are let
            // through because flags share the number list.
            if (!wrong && !text && type == Value::Type::STRING) {
                const std::string& written = found->second.asString();
                char* end = nullptr;
                std::strtod(written.c_str(), &end);
                wrong = written != "true" && written != "false" &&
                        (written.empty() || end == written.c_str() || *end != '\0');
            }
            if (wrong) {
                keys.push_back(key);
            }
        };
        for (const char* key : kNumberKeys) {
            check(key, false);
        }
        for (const char* key : kTextKeys) {
            check(key, true);
        }
        std::sort(keys.begin(), keys.end());
        std::string named;
        for (const std::string& key : keys) {
            named += (named.empty() ? "" : ", ") + key;
        }
        // Nulling the values has to happen before the reads below, which then see the same default
        // as for a key that was never there.
        for (const std::string& key : keys) {
            dictionary[key] = Value();
        }
        // Cleared so that notes from an earlier load of the same system do not show up in this
        // list's report.
        _readInPart.clear();
        if (!keys.empty()) {
            _readInPart = (keys.size() == 1 ? "a value of another kind than its key's, read as its default: "
                                            : "values of other kinds than their keys', read as their defaults: ") +
                          named;
        }
    }
    // Index access adds a missing key with a null value, which reads as 0, false or "".
    const int maxParticles = dictionary["maxParticles"].asInt();
    if (maxParticles < 0) {
        // Otherwise the list would be refused without a word of which list or why.
        FileUtils::noteFileNotRead(listName, "maxParticles " + std::to_string(maxParticles) + " is below 0");
        return false;
    }
    if (maxParticles > kMaxTotalParticles) {
        noteReadInPart("maxParticles " + std::to_string(maxParticles) + " is capped at " +
                       std::to_string(kMaxTotalParticles) + ", what the quads' indices reach");
    }
    // The count is already capped when it is passed, so cappedTotalParticles does not log the same
    // excess a second time.
    if (!initWithTotalParticles(std::min(maxParticles, kMaxTotalParticles))) {
        return false;
    }
    _configName = dictionary["configName"].asString();
    _angle = dictionary["angle"].asFloat();
    _angleVar = dictionary["angleVariance"].asFloat();
    _duration = dictionary["duration"].asFloat();
    // In a list with a config name the source factor is read as a float and range-checked before
    // conversion; otherwise it is read as an integer. The destination factor is read as an integer
    // either way.
    if (!_configName.empty()) {
        _blendFunc.src = blendFactorFromFloat(dictionary["blendFuncSource"].asFloat());
    } else {
        _blendFunc.src = static_cast<uint32_t>(dictionary["blendFuncSource"].asInt());
    }
    _blendFunc.dst = static_cast<uint32_t>(dictionary["blendFuncDestination"].asInt());

    _startColor.r = dictionary["startColorRed"].asFloat();
    _startColor.g = dictionary["startColorGreen"].asFloat();
    _startColor.b = dictionary["startColorBlue"].asFloat();
    _startColor.a = dictionary["startColorAlpha"].asFloat();
    _startColorVar.r = dictionary["startColorVarianceRed"].asFloat();
    _startColorVar.g = dictionary["startColorVarianceGreen"].asFloat();
    _startColorVar.b = dictionary["startColorVarianceBlue"].asFloat();
    _startColorVar.a = dictionary["startColorVarianceAlpha"].asFloat();
    _endColor.r = dictionary["finishColorRed"].asFloat();
    _endColor.g = dictionary["finishColorGreen"].asFloat();
    _endColor.b = dictionary["finishColorBlue"].asFloat();
    _endColor.a = dictionary["finishColorAlpha"].asFloat();
    _endColorVar.r = dictionary["finishColorVarianceRed"].asFloat();
    _endColorVar.g = dictionary["finishColorVarianceGreen"].asFloat();
    _endColorVar.b = dictionary["finishColorVarianceBlue"].asFloat();
    _endColorVar.a = dictionary["finishColorVarianceAlpha"].asFloat();

    _startSize = dictionary["startParticleSize"].asFloat();
    _startSizeVar = dictionary["startParticleSizeVariance"].asFloat();
    _endSize = dictionary["finishParticleSize"].asFloat();
    _endSizeVar = dictionary["finishParticleSizeVariance"].asFloat();

    // The list's source position moves the node itself. _sourcePosition, the offset that
    // initParticle adds to newborn particles, is not changed here.
    const float x = dictionary["sourcePositionx"].asFloat();
    const float y = dictionary["sourcePositiony"].asFloat();
    setPosition(Vec2(x, y));
    _posVar.x = dictionary["sourcePositionVariancex"].asFloat();
    _posVar.y = dictionary["sourcePositionVariancey"].asFloat();

    _startSpin = dictionary["rotationStart"].asFloat();
    _startSpinVar = dictionary["rotationStartVariance"].asFloat();
    _endSpin = dictionary["rotationEnd"].asFloat();
    _endSpinVar = dictionary["rotationEndVariance"].asFloat();

    // Just the parameter group of the chosen mode is read; the other keeps whatever it held.
    const int emitterType = dictionary["emitterType"].asInt();
    if (emitterType == static_cast<int>(Mode::GRAVITY)) {
        _emitterMode = Mode::GRAVITY;
        modeA.gravity.x = dictionary["gravityx"].asFloat();
        modeA.gravity.y = dictionary["gravityy"].asFloat();
        modeA.speed = dictionary["speed"].asFloat();
        modeA.speedVar = dictionary["speedVariance"].asFloat();
        modeA.radialAccel = dictionary["radialAcceleration"].asFloat();
        modeA.radialAccelVar = dictionary["radialAccelVariance"].asFloat();
        modeA.tangentialAccel = dictionary["tangentialAcceleration"].asFloat();
        modeA.tangentialAccelVar = dictionary["tangentialAccelVariance"].asFloat();
        modeA.rotationIsDir = dictionary["rotationIsDir"].asBool();
    } else if (emitterType == static_cast<int>(Mode::RADIUS)) {
        _emitterMode = Mode::RADIUS;
        // The editor's newer exports (those with a config name) write these as integers.
        auto radiusValue = [&](const char* key) {
            return _configName.empty() ? dictionary[key].asFloat()
                                       : static_cast<float>(dictionary[key].asInt());
        };
        // Particles start at maxRadius and travel towards minRadius, so the "max" key feeds the
        // start radius and the "min" key the end radius, whichever number is larger.
        modeB.startRadius = radiusValue("maxRadius");
        modeB.startRadiusVar = dictionary["maxRadiusVariance"].asFloat();
        modeB.endRadius = radiusValue("minRadius");
        const auto minRadiusVariance = dictionary.find("minRadiusVariance");
        modeB.endRadiusVar =
            minRadiusVariance != dictionary.end() ? minRadiusVariance->second.asFloat() : 0.0f;
        modeB.rotatePerSecond = radiusValue("rotatePerSecond");
        modeB.rotatePerSecondVar = dictionary["rotatePerSecondVariance"].asFloat();
    } else {
        // A broken list, not a broken engine: said with its name, and the create answers nil.
        FileUtils::noteFileNotRead(listName, "emitterType " + std::to_string(emitterType) +
                                                 " is neither 0 (gravity) nor 1 (radius)");
        return false;
    }

    // The rate below is chosen so that the system fills up in about one mean lifespan: 100
    // particles living 2 seconds give 50 per second. A lifespan of 0 gives an infinite rate, which
    // update turns into an interval of 0 and so fills the system at once.
    _life = dictionary["particleLifespan"].asFloat();
    _lifeVar = dictionary["particleLifespanVariance"].asFloat();
    // A system of no particles emits none (0 / 0 would be no rate at all).
    _emissionRate = _totalParticles == 0 ? 0.0f : static_cast<float>(_totalParticles) / _life;

    // A system that already names a batch skips the rest of the texture work, as updateBlendFunc
    // refuses to run while batched. The list's yCoordFlipped is skipped with it.
    if (!_batchNode) {
        _opacityModifyRGB = false;

        // The texture is looked for beside the list, whatever directory it names. With dirname
        // "fx/", both "spark.png" and "art/spark.png" become "fx/spark.png". With an empty dirname
        // the name stays as written, and an empty name stays empty.
        std::string textureName = dictionary["textureFileName"].asString();
        const size_t slash = textureName.rfind('/');
        if (slash != std::string::npos) {
            const std::string textureDir = textureName.substr(0, slash + 1);
            if (!dirname.empty() && textureDir != dirname) {
                textureName = dirname + textureName.substr(slash + 1);
            }
        } else if (!dirname.empty() && !textureName.empty()) {
            textureName = dirname + textureName;
        }

        Director* director = Director::getInstance();
        TextureCache* cache = director ? director->getTextureCache() : nullptr;
        Texture2D* texture = nullptr;
        if (!textureName.empty() && cache) {
            FileUtils* files = FileUtils::getInstance();
            // A texture file that cannot be found is no error yet, since the list may embed the
            // picture, so the popup is silenced for this one lookup. The previous setting is put
            // back afterwards rather than assumed to be on.
            const bool notify = files->isPopupNotify();
            files->setPopupNotify(false);
            texture = cache->addImage(textureName);
            files->setPopupNotify(notify);
        }

        if (texture) {
            // The blend factors must have been read before this point: setTexture runs
            // updateBlendFunc, which may replace them to suit the texture's alpha.
            setTexture(texture);
        } else if (dictionary.find("textureImageData") != dictionary.end()) {
            // The embedded picture passes through base64, then inflation, then a format check,
            // then the image decoder. Each stage frees its input buffer before any return. An
            // empty string is skipped and does not fail the load.
            const std::string textureData = dictionary["textureImageData"].asString();
            if (!textureData.empty()) {
                unsigned char* decoded = nullptr;
                const int decodedLength =
                    base64Decode(reinterpret_cast<const unsigned char*>(textureData.data()),
                                 static_cast<unsigned int>(textureData.size()), &decoded);
                if (!decoded || decodedLength <= 0) {
                    std::free(decoded);
                    FileUtils::noteFileNotRead(listName, "its textureImageData is not base64");
                    return false;
                }
                unsigned char* inflated = nullptr;
                const ssize_t inflatedLength = ZipUtils::inflateMemory(decoded, decodedLength, &inflated);
                // The compressed bytes are finished with whether or not inflation worked, so one
                // call here serves both outcomes.
                std::free(decoded);
                if (!inflated || inflatedLength <= 0) {
                    std::free(inflated);
                    FileUtils::noteFileNotRead(listName, "its textureImageData does not inflate (gzip or zlib)");
                    return false;
                }
                // Bytes of no known format would be the decoder's assertion: a broken list is
                // said in its own line instead.
                bool known = Image::detectFormat(inflated, inflatedLength) != Image::Format::UNKOWN;
                // TGA files have no signature at their start, so detection by leading bytes can
                // miss them; a trial load settles the question.
                if (!known) {
                    sImageTGA* tga = tgaLoadBuffer(inflated, static_cast<long>(inflatedLength));
                    known = tga && tga->status == TGA_OK;
                    tgaDestroy(tga);
                }
                auto* image = new Image();
                // The short circuit keeps unrecognised bytes away from the decoder.
                const bool decodedImage = known && image->initWithImageData(inflated, inflatedLength);
                std::free(inflated);
                if (!decodedImage) {
                    image->release();
                    FileUtils::noteFileNotRead(listName, "its textureImageData is not a picture the engine reads");
                    return false;
                }
                // The picture goes to the cache under the same name that was tried as a file
                // above. The local reference to the image is dropped right after, whether or not a
                // texture came back.
                Texture2D* embedded = cache ? cache->addImage(image, textureName) : nullptr;
                image->release();
                // A null texture (nothing uploaded) leaves the system without one.
                if (embedded) {
                    setTexture(embedded);
                }
            }
        }

        // A key nulled by the kind check is still present, so finding it is not enough. Read as 0,
        // it would multiply each gravity-mode step by zero and hold the particles where they were
        // born; a null therefore counts as the default, 1.
        const auto flipped = dictionary.find("yCoordFlipped");
        _yCoordFlipped = flipped != dictionary.end() && !flipped->second.isNull() ? flipped->second.asInt() : 1;
    }
    // Reached on success alone; a refused list gets its own line at the point of refusal. The
    // wrong kinds and the cap on the count are joined in this one report.
    if (!_readInPart.empty()) {
        FileUtils::noteFileReadInPart(listName, _readInPart);
    }
    return true;
}

void ParticleSystem::noteReadInPart(const std::string& what)
{
    _readInPart += (_readInPart.empty() ? "" : "; ") + what;
}

// ---- particles ------------------------------------------------------------------------------

float ParticleSystem::randomMinus1To1()
{
    // Maps rand onto the range from -1 to 1, given a RAND_MAX of 2147483647: 0 gives -1,
    // 1073741824 gives 0, and the largest value rounds to 1 as a float. Both ends can occur.
    return 2.0f * (static_cast<float>(std::rand()) * (1.0f / 2147483648.0f)) - 1.0f;
}

// Starts a particle in the entry just past the live ones and returns false when there is no room
// for it.
bool ParticleSystem::addParticle()
{
    // The array's real size is tested beside isFull, so the write below stays inside the
    // allocation even where capacity and array disagree.
    if (isFull() || _particleCount >= _allocatedParticles) {
        return false;
    }
    // The entry's atlasIndex is not touched by initParticle. It keeps the slot it was numbered
    // with, or the one update handed it when a particle died.
    initParticle(&_particles[_particleCount]);
    ++_particleCount;
    return true;
}

// Draws each property as its base plus its variance times a fresh random factor: a life of 2 with
// a variance of 0.5 lands between 1.5 and 2.5 seconds. Changes over time are stored as rates per
// second, so update just multiplies them by dt.
void ParticleSystem::initParticle(sParticle* particle)
{
    particle->timeToLive = std::max(0.0f, _life + _lifeVar * randomMinus1To1());

    // This position is relative to the emitter; where the emitter stood is kept apart in startPos.
    particle->pos.x = _sourcePosition.x + _posVar.x * randomMinus1To1();
    particle->pos.y = _sourcePosition.y + _posVar.y * randomMinus1To1();

    Color4F start;
    start.r = clampf01(_startColor.r + _startColorVar.r * randomMinus1To1());
    start.g = clampf01(_startColor.g + _startColorVar.g * randomMinus1To1());
    start.b = clampf01(_startColor.b + _startColorVar.b * randomMinus1To1());
    start.a = clampf01(_startColor.a + _startColorVar.a * randomMinus1To1());
    Color4F end;
    end.r = clampf01(_endColor.r + _endColorVar.r * randomMinus1To1());
    end.g = clampf01(_endColor.g + _endColorVar.g * randomMinus1To1());
    end.b = clampf01(_endColor.b + _endColorVar.b * randomMinus1To1());
    end.a = clampf01(_endColor.a + _endColorVar.a * randomMinus1To1());

    // A red going from 1 to 0 over 2 seconds gets a delta of -0.5. A lifetime of 0 makes these
    // quotients infinite or NaN, but update drops such a particle before applying them, because
    // its remaining time is not above 0.
    const float life = particle->timeToLive;
    particle->color = start;
    particle->deltaColor.r = (end.r - start.r) / life;
    particle->deltaColor.g = (end.g - start.g) / life;
    particle->deltaColor.b = (end.b - start.b) / life;
    particle->deltaColor.a = (end.a - start.a) / life;

    const float startSize = std::max(0.0f, _startSize + _startSizeVar * randomMinus1To1());
    particle->size = startSize;
    // The marker is compared with the base value, before any variance. When it is set, the end
    // size variance has no effect and the particle keeps its starting size.
    if (_endSize == START_SIZE_EQUAL_TO_END_SIZE) {
        particle->deltaSize = 0;
    } else {
        const float endSize = std::max(0.0f, _endSize + _endSizeVar * randomMinus1To1());
        particle->deltaSize = (endSize - startSize) / life;
    }

    const float startSpin = _startSpin + _startSpinVar * randomMinus1To1();
    const float endSpin = _endSpin + _endSpinVar * randomMinus1To1();
    particle->rotation = startSpin;
    particle->deltaRotation = (endSpin - startSpin) / life;

    // Remembers where the emitter was at birth, in the same space update will measure it in, so
    // that particles already out do not follow a moving emitter. For the remaining position type
    // startPos is left alone, and update does not read it.
    if (_positionType == PositionType::WORLD_SPACE) {
        particle->startPos = convertToWorldSpace(Vec2::ZERO);
    } else if (_positionType == PositionType::PARENT_SPACE) {
        particle->startPos = _position;
    }

    // Angle 0 points along positive x and 90 along positive y.
    const float a = (_angle + _angleVar * randomMinus1To1()) * kDegreesToRadians;

    if (_emitterMode == Mode::GRAVITY) {
        const Vec2 v(std::cos(a), std::sin(a));
        const float s = modeA.speed + modeA.speedVar * randomMinus1To1();
        particle->modeA.dir = v * s;
        particle->modeA.radialAccel = modeA.radialAccel + modeA.radialAccelVar * randomMinus1To1();
        particle->modeA.tangentialAccel =
            modeA.tangentialAccel + modeA.tangentialAccelVar * randomMinus1To1();
        // Replaces the start spin with the heading, negated: a direction of (0, 1) gives -90. It
        // is worked out at birth and not refreshed as the path bends, while the spin rate computed
        // above still applies.
        if (modeA.rotationIsDir) {
            particle->rotation =
                -kRadiansToDegrees * std::atan2(particle->modeA.dir.y, particle->modeA.dir.x);
        }
    } else {
        const float startRadius = modeB.startRadius + modeB.startRadiusVar * randomMinus1To1();
        const float endRadius = modeB.endRadius + modeB.endRadiusVar * randomMinus1To1();
        particle->modeB.radius = startRadius;
        // As with the size, the marker is tested on the base value; the end radius drawn above is
        // then unused.
        if (modeB.endRadius == START_RADIUS_EQUAL_TO_END_RADIUS) {
            particle->modeB.deltaRadius = 0;
        } else {
            particle->modeB.deltaRadius = (endRadius - startRadius) / life;
        }
        particle->modeB.angle = a;
        // Despite the field's name the stored value is in radians per second: 180 degrees becomes
        // about 3.14.
        particle->modeB.degreesPerSecond =
            (modeB.rotatePerSecond + modeB.rotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians;
    }
}

// Ends emission but leaves the live particles to finish their lives in update. The emission
// counter is cleared so that no leftover time turns into particles when the system is started
// again.
void ParticleSystem::stopSystem()
{
    _isActive = false;
    _elapsed = _duration;
    _emitCounter = 0;
}

// Restarts emission and marks the live particles as expired. They stay in the array until the next
// update removes them.
void ParticleSystem::resetSystem()
{
    _isActive = true;
    _elapsed = 0;
    // The loop borrows the member index that update walks with; update sets it to 0 again before
    // its own use.
    for (_particleIdx = 0; _particleIdx < _particleCount; ++_particleIdx) {
        _particles[_particleIdx].timeToLive = 0;
    }
}

// ---- frame ----------------------------------------------------------------------------------

void ParticleSystem::onEnter()
{
    const uint32_t exits = exitCount();
    Node::onEnter();
    // Nothing is scheduled for a system that left under its own enter.
    if (exitCount() == exits) {
        scheduleUpdateWithPriority(1);
    }
}

void ParticleSystem::onExit()
{
    unscheduleUpdate();
    Node::onExit();
}

// Runs one frame: emit, check the duration, then age, move and write out each live particle or
// remove it. Particles born in this call are also aged by the full dt.
void ParticleSystem::update(float dt)
{
    if (_isActive && _emissionRate != 0) {
        // The interval between particles in seconds. At 50 per second it is 0.02, so a frame of
        // 0.05 emits two and carries about 0.01 over to the next frame.
        const float rate = 1.0f / _emissionRate;
        // Time is not collected while the system is full; otherwise a long full spell would
        // release a burst as soon as particles died.
        if (_particleCount < _totalParticles) {
            _emitCounter += dt;
        }
        while (_particleCount < _totalParticles && _emitCounter > rate) {
            // Leaving the loop is necessary when an addition is refused: neither the count nor the
            // counter would change, and the loop would not end.
            if (!addParticle()) {
                break;
            }
            _emitCounter -= rate;
        }
        // Time counts towards the duration just while the system is active with a nonzero rate.
        // The comparison follows emission, so the frame that passes the limit still emits.
        _elapsed += dt;
        if (_duration != DURATION_FOREVER && _duration < _elapsed) {
            stopSystem();
        }
    }

    _particleIdx = 0;
    Vec2 currentPosition = Vec2::ZERO;
    if (_positionType == PositionType::WORLD_SPACE) {
        currentPosition = convertToWorldSpace(Vec2::ZERO);
    } else if (_positionType == PositionType::PARENT_SPACE) {
        currentPosition = _position;
    }

    // The index moves on after a survivor alone. After a death the same entry holds the former
    // last particle, which has yet to be handled this frame.
    while (_particleIdx < _particleCount) {
        sParticle* p = &_particles[_particleIdx];
        p->timeToLive -= dt;

        if (p->timeToLive > 0) {
            if (_emitterMode == Mode::GRAVITY) {
                Vec2 radial = Vec2::ZERO;
                // A particle exactly on the emitter has no outward direction, so the radial and
                // tangential pulls are left at zero for that frame.
                if (p->pos.x != 0 || p->pos.y != 0) {
                    radial = p->pos.getNormalized();
                }
                // The outward direction turned a quarter turn counterclockwise: (1, 0) gives (0,
                // 1). It has to be taken before radial is scaled in place on the next line.
                Vec2 tangential(-radial.y, radial.x);
                radial = radial * p->modeA.radialAccel;
                tangential = tangential * p->modeA.tangentialAccel;
                const Vec2 tmp = (radial + tangential + modeA.gravity) * dt;
                // The velocity is updated first and the new one moves the particle, so gravity
                // shows in the position within the same frame.
                p->modeA.dir = p->modeA.dir + tmp;
                const Vec2 step = p->modeA.dir * dt * static_cast<float>(_yCoordFlipped);
                p->pos = p->pos + step;
            } else {
                // The position is rebuilt from angle and radius each frame, so the one set at
                // birth, with its source offset and variance, has no influence in this mode. Both
                // axes are negated: angle 0 at radius 100 gives (-100, 0).
                p->modeB.angle += p->modeB.degreesPerSecond * dt;
                p->modeB.radius += p->modeB.deltaRadius * dt;
                p->pos.x = -std::cos(p->modeB.angle) * p->modeB.radius;
                p->pos.y = -(std::sin(p->modeB.angle) * p->modeB.radius) * static_cast<float>(_yCoordFlipped);
            }

            // No clamp is needed here: a particle that reaches this line has lived for less than
            // its lifetime, so each channel lies between its clamped start and end, apart from
            // rounding.
            p->color.r += p->deltaColor.r * dt;
            p->color.g += p->deltaColor.g * dt;
            p->color.b += p->deltaColor.b * dt;
            p->color.a += p->deltaColor.a * dt;
            p->size = std::max(0.0f, p->size + p->deltaSize * dt);
            p->rotation += p->deltaRotation * dt;

            Vec2 newPos;
            if (_positionType == PositionType::WORLD_SPACE || _positionType == PositionType::PARENT_SPACE) {
                // Cancels the emitter's movement since birth. If it went from (100, 0) to (130,
                // 0), a particle at offset (5, 0) is placed at (-25, 0) from the emitter, which is
                // still 105 for an unscaled, unrotated one.
                const Vec2 diff = currentPosition - p->startPos;
                newPos = p->pos - diff;
            } else {
                newPos = p->pos;
            }
            // A batched system adds its own position to the quad's, which is otherwise relative to
            // the emitter.
            if (_batchNode) {
                newPos.x += _position.x;
                newPos.y += _position.y;
            }
            updateQuadWithParticle(p, newPos);
            ++_particleIdx;
        } else {
            // Saved first, because copying the last particle over this entry replaces its
            // atlasIndex.
            const uint32_t currentIndex = p->atlasIndex;
            if (_particleIdx != _particleCount - 1) {
                _particles[_particleIdx] = _particles[_particleCount - 1];
            }
            // The freed slot is handed to the vacated last entry, so no two entries share a slot.
            // Take three live particles in slots 0, 1 and 2: when the first dies, the third moves
            // to entry 0 and keeps slot 2, slot 0 is blanked, and entry 2 receives slot 0 for the
            // next birth.
            if (_batchNode) {
                disableBatchedSlot(currentIndex);
                _particles[_particleCount - 1].atlasIndex = currentIndex;
            }
            --_particleCount;
            // Tested right after a death, so a system that has not emitted yet is not removed for
            // being empty.
            if (_particleCount == 0 && _isAutoRemoveOnFinish) {
                unscheduleUpdate();
                // The parent may hold the last reference: nothing of this system is touched
                // after the removal.
                if (Node* parent = _parent) {
                    parent->removeChild(this, true);
                }
                return;
            }
        }
    }

    // An invisible system still simulates its particles; it just skips this final step. A batched
    // one skips it too.
    if (_visible && !_batchNode) {
        postStep();
    }
}

// Rewrites the quads without ageing or moving live particles. Expired ones are still dropped, so a
// call after resetSystem clears those it marked.
void ParticleSystem::updateWithNoTime()
{
    update(0.0f);
}

// Called once per surviving particle per update, with the position to draw it at. A subclass
// overrides it to write the quad.
void ParticleSystem::updateQuadWithParticle(sParticle* /*particle*/, const Vec2& /*newPosition*/) {}

// Called after the whole pass for a visible, unbatched system, when the frame's quads have been
// written.
void ParticleSystem::postStep() {}

// ---- node overrides -------------------------------------------------------------------------

void ParticleSystem::setScaleX(float newScaleX)
{
    Node::setScaleX(newScaleX);
}

void ParticleSystem::setScaleY(float newScaleY)
{
    Node::setScaleY(newScaleY);
}

void ParticleSystem::setScale(float s)
{
    Node::setScale(s);
}

void ParticleSystem::setRotation(float newRotation)
{
    Node::setRotation(newRotation);
}

// ---- texture and blending -------------------------------------------------------------------

void ParticleSystem::setTexture(Texture2D* texture)
{
    // Setting the current texture again does nothing, so the blend factors stay as they are. A
    // null texture drops the old one and leaves the factors alone, since updateBlendFunc has
    // nothing to match them to.
    if (_texture != texture) {
        LY_SAFE_RETAIN(texture);
        LY_SAFE_RELEASE(_texture);
        _texture = texture;
        updateBlendFunc();
    }
}

// Fits the default blend pair to the texture's alpha. It must not be called while the system is
// batched.
void ParticleSystem::updateBlendFunc()
{
    if (_batchNode) {
        LYASSERT(false, "Can't change blending functions when the particle is being batched");
        return;
    }
    if (_texture) {
        const bool premultiplied = _texture->hasPremultipliedAlpha();
        _opacityModifyRGB = false;
        // This pair expects colours already multiplied by alpha. A texture of that kind keeps it
        // and sets _opacityModifyRGB; one with straight alpha is switched to the non-premultiplied
        // pair. Any other pair counts as a deliberate choice and stays.
        if (_blendFunc.src == GL_ONE && _blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA) {
            if (premultiplied) {
                _opacityModifyRGB = true;
            } else {
                _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
            }
        }
    }
}

// The stored result can differ from the argument: asking for the premultiplied pair with a
// straight-alpha texture ends as ALPHA_NON_PREMULTIPLIED.
void ParticleSystem::setBlendFunc(const BlendFunc& blendFunc)
{
    if (_blendFunc.src != blendFunc.src || _blendFunc.dst != blendFunc.dst) {
        _blendFunc = blendFunc;
        updateBlendFunc();
    }
}

// Matches this exact pair; another pair that also adds, such as GL_ONE with GL_ONE, answers false.
bool ParticleSystem::isBlendAdditive() const
{
    return _blendFunc.src == GL_SRC_ALPHA && _blendFunc.dst == GL_ONE;
}

// Turning it off picks the normal pair that suits the texture. With no texture yet the
// premultiplied pair is taken, and a later setTexture adjusts it if needed.
void ParticleSystem::setBlendAdditive(bool additive)
{
    if (additive) {
        _blendFunc = BlendFunc::ADDITIVE;
    } else if (_texture && !_texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    } else {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    }
}

// ---- capacity and batching ------------------------------------------------------------------

void ParticleSystem::setTotalParticles(int totalParticles)
{
    // The array is not resized here, so the capacity can move freely up to the allocated size:
    // with 100 allocated, 40 and then 80 are accepted and 150 is refused. The emission rate is not
    // recalculated.
    LYASSERT(totalParticles <= _allocatedParticles,
             "Particle: resizing particle array only supported for quads");
    // A negative capacity would let addParticle write without bound.
    if (totalParticles > _allocatedParticles || totalParticles < 0) {
        return;
    }
    const int oldCapacity = _totalParticles;
    _totalParticles = totalParticles;
    // Surplus live particles are cut from the end of the array at once, without waiting for their
    // lifetimes to run out.
    if (_particleCount > totalParticles) {
        _particleCount = totalParticles;
    }
    // Must follow the assignment of the new capacity, which the call compares with the old one.
    shrinkBatchedRun(oldCapacity);
}

void ParticleSystem::shrinkBatchedRun(int oldCapacity)
{
    // Nothing is to be returned unless the system is batched and its capacity really went down.
    if (!_batchNode || _totalParticles >= oldCapacity) {
        return;
    }
    // The batch takes back the quads past the new capacity. Every particle's slot must lie in
    // the run that is left: slots are numbered afresh, and the run is cleared of what the old
    // numbering drew there.
    for (int i = 0; i < _allocatedParticles; ++i) {
        // Runs over the whole allocation and not just the new capacity, so that entries brought
        // back by a later increase also have distinct slots.
        _particles[i].atlasIndex = static_cast<uint32_t>(i);
    }
    for (int i = 0; i < _totalParticles; ++i) {
        disableBatchedSlot(static_cast<uint32_t>(i));
    }
    // The old capacity is passed because _totalParticles already holds the new one. Going from 100
    // to 60, slots 0 to 59 are blanked above, and the 40 after them are the surplus.
    _batchNode->releaseSurplusQuads(this, oldCapacity);
}

namespace {

// The batches whose numbering a system's atlas index follows: the one it names, and the one
// whose child it is when a script made them differ.
template <class F> void forNumberingBatches(ParticleBatchNode* named, Node* parent, F&& each)
{
    // The named batch comes first, and the parent is skipped when it is the same one, so no batch
    // is visited twice. A parent that is not a batch is ignored.
    if (named) {
        each(named);
    }
    if (parent && parent != named) {
        if (auto* batch = dynamic_cast<ParticleBatchNode*>(parent)) {
            each(batch);
        }
    }
}

} // namespace

// More than a plain getter: the batches close the gaps in their runs first, so the number returned
// is one from after that work. Code here that needs the current index should call this instead of
// reading the field.
int ParticleSystem::getAtlasIndex() const
{
    forNumberingBatches(_batchNode, _parent, [](ParticleBatchNode* batch) { batch->closeRunGaps(); });
    return _atlasIndex;
}

// Gaps are closed while the old index is still in place, and the batches are told of the outside
// change before the new one is stored.
void ParticleSystem::setAtlasIndex(int index)
{
    forNumberingBatches(_batchNode, _parent, [](ParticleBatchNode* batch) {
        batch->closeRunGaps();
        batch->atlasIndexSetFromOutside();
    });
    _atlasIndex = index;
}

// Blanks one quad of this system's run in the batch. The slot is counted from the run's start:
// with an atlas index of 200, slot 5 is quad 205. Without a batch it does nothing to any quad.
void ParticleSystem::disableBatchedSlot(uint32_t slot)
{
    // A script sets the atlas index at will: the quad's index is summed where it cannot
    // overflow, and one no int holds lies past every atlas.
    const int64_t index = static_cast<int64_t>(getAtlasIndex()) + static_cast<int64_t>(slot);
    if (_batchNode && index >= 0 && index <= std::numeric_limits<int>::max()) {
        _batchNode->disableParticle(static_cast<int>(index));
    }
}

// Detaches the systems that name this batch. Their pointers are cleared under the lock and the
// systems collected; the leftBatchNode calls follow, by which time each system already counts as
// unbatched.
void ParticleSystem::forgetBatchNode(ParticleBatchNode* batchNode)
{
    std::vector<ParticleSystem*> forgotten;
    {
        BatchNodeNamers& record = BatchNodeNamers::shared();
        std::lock_guard<std::mutex> lock(record.mutex());
        record.forgetNode(batchNode, [&forgotten](ParticleSystem* system) {
            system->_batchNode = nullptr;
            forgotten.push_back(system);
        });
    }
    // Out of the lock: leaving a batch allocates and sets a texture, and what that releases may
    // name or forget batches in turn. It destroys no system (main thread only): the list holds.
    for (ParticleSystem* system : forgotten) {
        system->leftBatchNode(batchNode);
    }
}

// Empty here. A subclass overrides it to set up what it needs for drawing on its own again.
void ParticleSystem::leftBatchNode(ParticleBatchNode*) {}

// The change goes through the shared record, so that forgetBatchNode can find this system later. A
// new batch starts with entry i in slot i, dropping any order left by earlier deaths; naming the
// same batch again keeps the numbering.
void ParticleSystem::setBatchNode(ParticleBatchNode* batchNode)
{
    if (_batchNode != batchNode) {
        BatchNodeNamers::shared().rename(this, _batchNode, batchNode);
        if (batchNode) {
            for (int i = 0; i < _totalParticles; ++i) {
                _particles[i].atlasIndex = static_cast<uint32_t>(i);
            }
        }
    }
}

// ---- mode parameters ------------------------------------------------------------------------

#define LY_PARTICLE_GRAVITY_CHECK() LYASSERT(_emitterMode == Mode::GRAVITY, "Particle Mode should be Gravity")
// The accessors below assert that the emitter is in the mode their parameter belongs to. Apart
// from gravity, these values are read when a particle is born, so a setter affects later particles
// and not those already out.
#define LY_PARTICLE_RADIUS_CHECK() LYASSERT(_emitterMode == Mode::RADIUS, "Particle Mode should be Radius")

// Returns a reference to the live field, so a later setGravity shows through it; copy the value to
// keep it.
const Vec2& ParticleSystem::getGravity()
{
    LY_PARTICLE_GRAVITY_CHECK();
    return modeA.gravity;
}
// Takes effect on live particles too, since update reads gravity from the system each frame.
void ParticleSystem::setGravity(const Vec2& g)
{
    LY_PARTICLE_GRAVITY_CHECK();
    modeA.gravity = g;
}
float ParticleSystem::getSpeed() const
{
    LY_PARTICLE_GRAVITY_CHECK();
    return modeA.speed;
}
// A speed is a velocity here: a negative one sends particles against their angle, but one that
// is no finite number would leave every particle nowhere.
static bool acceptParticleSpeed(const char* setter, float value, float kept)
{
    if (std::isfinite(value)) {
        return true;
    }
    log("%s: %g is not a finite speed; %g is kept", setter, static_cast<double>(value), static_cast<double>(kept));
    return false;
}

// A refused value leaves the old speed in place, so the call has no effect beyond the log line.
void ParticleSystem::setSpeed(float speed)
{
    LY_PARTICLE_GRAVITY_CHECK();
    if (acceptParticleSpeed("ParticleSystem::setSpeed", speed, modeA.speed)) {
        modeA.speed = speed;
    }
}
float ParticleSystem::getSpeedVar() const
{
    LY_PARTICLE_GRAVITY_CHECK();
    return modeA.speedVar;
}
// The sign of a variance makes no difference, because the random factor covers -1 to 1 evenly.
void ParticleSystem::setSpeedVar(float speedVar)
{
    LY_PARTICLE_GRAVITY_CHECK();
    if (acceptParticleSpeed("ParticleSystem::setSpeedVar", speedVar, modeA.speedVar)) {
        modeA.speedVar = speedVar;
    }
}
float ParticleSystem::getTangentialAccel() const
{
    LY_PARTICLE_GRAVITY_CHECK();
    return modeA.tangentialAccel;
}
// With _yCoordFlipped at 1, a positive value pushes particles counterclockwise around the emitter
// and a negative one clockwise.
void ParticleSystem::setTangentialAccel(float t)
{
    LY_PARTICLE_GRAVITY_CHECK();
    modeA.tangentialAccel = t;
}
float ParticleSystem::getTangentialAccelVar() const
{
    LY_PARTICLE_GRAVITY_CHECK();
    return modeA.tangentialAccelVar;
}
void ParticleSystem::setTangentialAccelVar(float t)
{
    LY_PARTICLE_GRAVITY_CHECK();
    modeA.tangentialAccelVar = t;
}
float ParticleSystem::getRadialAccel() const
{
    LY_PARTICLE_GRAVITY_CHECK();
    return modeA.radialAccel;
}
// With _yCoordFlipped at 1, a positive value drives particles away from the emitter's origin and a
// negative one draws them towards it.
void ParticleSystem::setRadialAccel(float t)
{
    LY_PARTICLE_GRAVITY_CHECK();
    modeA.radialAccel = t;
}
float ParticleSystem::getRadialAccelVar() const
{
    LY_PARTICLE_GRAVITY_CHECK();
    return modeA.radialAccelVar;
}
void ParticleSystem::setRadialAccelVar(float t)
{
    LY_PARTICLE_GRAVITY_CHECK();
    modeA.radialAccelVar = t;
}
bool ParticleSystem::getRotationIsDir() const
{
    LY_PARTICLE_GRAVITY_CHECK();
    return modeA.rotationIsDir;
}
// When true, newborn particles take their rotation from their launch direction, and the start spin
// is ignored.
void ParticleSystem::setRotationIsDir(bool t)
{
    LY_PARTICLE_GRAVITY_CHECK();
    modeA.rotationIsDir = t;
}

float ParticleSystem::getStartRadius() const
{
    LY_PARTICLE_RADIUS_CHECK();
    return modeB.startRadius;
}
void ParticleSystem::setStartRadius(float startRadius)
{
    LY_PARTICLE_RADIUS_CHECK();
    modeB.startRadius = startRadius;
}
float ParticleSystem::getStartRadiusVar() const
{
    LY_PARTICLE_RADIUS_CHECK();
    return modeB.startRadiusVar;
}
void ParticleSystem::setStartRadiusVar(float startRadiusVar)
{
    LY_PARTICLE_RADIUS_CHECK();
    modeB.startRadiusVar = startRadiusVar;
}
float ParticleSystem::getEndRadius() const
{
    LY_PARTICLE_RADIUS_CHECK();
    return modeB.endRadius;
}
// START_RADIUS_EQUAL_TO_END_RADIUS is a marker rather than a distance: particles born with it keep
// their starting radius, and the end radius variance is ignored.
void ParticleSystem::setEndRadius(float endRadius)
{
    LY_PARTICLE_RADIUS_CHECK();
    modeB.endRadius = endRadius;
}
float ParticleSystem::getEndRadiusVar() const
{
    LY_PARTICLE_RADIUS_CHECK();
    return modeB.endRadiusVar;
}
void ParticleSystem::setEndRadiusVar(float endRadiusVar)
{
    LY_PARTICLE_RADIUS_CHECK();
    modeB.endRadiusVar = endRadiusVar;
}
float ParticleSystem::getRotatePerSecond() const
{
    LY_PARTICLE_RADIUS_CHECK();
    return modeB.rotatePerSecond;
}
// Given in degrees and converted to radians when a particle is born. A positive value increases
// the angle over time.
void ParticleSystem::setRotatePerSecond(float degrees)
{
    LY_PARTICLE_RADIUS_CHECK();
    modeB.rotatePerSecond = degrees;
}
float ParticleSystem::getRotatePerSecondVar() const
{
    LY_PARTICLE_RADIUS_CHECK();
    return modeB.rotatePerSecondVar;
}
void ParticleSystem::setRotatePerSecondVar(float degrees)
{
    LY_PARTICLE_RADIUS_CHECK();
    modeB.rotatePerSecondVar = degrees;
}

#undef LY_PARTICLE_GRAVITY_CHECK
#undef LY_PARTICLE_RADIUS_CHECK

} // namespace lyra
