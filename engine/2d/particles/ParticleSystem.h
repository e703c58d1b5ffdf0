// A node that emits and simulates point particles: each one is born at the emitter with
// randomised life, position, colour, size, spin and motion, changes linearly over its life
// and dies when its time runs out. Configured in code or from a particle property list
// (a file, or an already parsed ValueMap). This class owns the emitter, the simulation and
// the property-list reader and draws nothing; ParticleSystemQuad draws.
//
// The system retains its texture; a batch node it belongs to is held weakly (the batch
// owns the system as its child). Live particles are always the first entries of the array.
// Main thread only.
#pragma once

#include "2d/Node.h"
#include "2d/TextureProtocol.h"
#include "base/Types.h"
#include "base/Value.h"
#include "math/Vec2.h"

#include <cstdint>
#include <string>

namespace lyra {

class ParticleBatchNode;
class Texture2D;

// One particle. Everything is a 32-bit float unless said otherwise.
struct sParticle
{
    Vec2 pos;
    Vec2 startPos;

    Color4F color;
    Color4F deltaColor;

    float size;
    float deltaSize;

    float rotation;
    float deltaRotation;

    float timeToLive;

    uint32_t atlasIndex;

    // Gravity mode.
    struct
    {
        Vec2 dir;
        float radialAccel;
        float tangentialAccel;
    } modeA;

    // Radius mode.
    struct
    {
        float angle;
        float degreesPerSecond;
        float radius;
        float deltaRadius;
    } modeB;
};

class ParticleSystem : public Node, public TextureProtocol
{
    // The batch numbers its children's runs itself.
    friend class ParticleBatchNode;

public:
    enum class Mode : int32_t
    {
        GRAVITY = 0,
        RADIUS = 1,
    };

    enum class PositionType : int32_t
    {
        WORLD_SPACE = 0,
        PARENT_SPACE = 1,
        NODE_SPACE = 2,
    };

    // Emit forever.
    static constexpr int DURATION_FOREVER = -1;
    // The end size equals the start size.
    static constexpr int START_SIZE_EQUAL_TO_END_SIZE = -1;
    static constexpr int SIZE_UNCHANGED = -1;
    // The end radius equals the start radius.
    static constexpr int START_RADIUS_EQUAL_TO_END_RADIUS = -1;
    static constexpr int RADIUS_UNCHANGED = -1;

    // The capacity init() asks for.
    static constexpr int kDefaultTotalParticles = 150;
    // The largest capacity: what 16-bit quad indices reach (4 vertices a particle), and what
    // one texture atlas holds. A larger one, from a file, a factory or setTotalParticles, is
    // capped at this with a log line.
    static constexpr int kMaxTotalParticles = 16384;

    // Null when the list's emitter type is invalid or its embedded image does not decode. A
    // list that cannot be read is reported ("Particles: file not found") and gives a system
    // of no particles that never emits: scripts chain calls on the result, and a missing
    // effect must not become a script error.
    static ParticleSystem* create(const std::string& plistFile);
    // Null for a negative capacity or when the array cannot be allocated.
    static ParticleSystem* createWithTotalParticles(int numberOfParticles);

    ~ParticleSystem() override;

    bool init() override;
    virtual bool initWithTotalParticles(int numberOfParticles);
    bool initWithFile(const std::string& plistFile);
    bool initWithDictionary(ValueMap& dictionary);
    bool initWithDictionary(ValueMap& dictionary, const std::string& dirname);

    // Node
    void setScaleX(float newScaleX) override;
    void setScaleY(float newScaleY) override;
    void setScale(float s) override;
    using Node::setScale;
    void setRotation(float newRotation) override;
    void onEnter() override;
    void onExit() override;
    void update(float dt) override;
    void setOpacityModifyRGB(bool opacityModifyRGB) override { _opacityModifyRGB = opacityModifyRGB; }
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }

    // Hooks of the drawing subclass; nothing here.
    virtual void updateQuadWithParticle(sParticle* particle, const Vec2& newPosition);
    virtual void postStep();
    // update with no time: the quads are rewritten without advancing the simulation.
    virtual void updateWithNoTime();

    virtual bool isAutoRemoveOnFinish() const { return _isAutoRemoveOnFinish; }
    virtual void setAutoRemoveOnFinish(bool var) { _isAutoRemoveOnFinish = var; }

    // Gravity mode ("Particle Mode should be Gravity" when the mode differs; the value is
    // read or written all the same).
    virtual const Vec2& getGravity();
    virtual void setGravity(const Vec2& g);
    virtual float getSpeed() const;
    virtual void setSpeed(float speed);
    virtual float getSpeedVar() const;
    virtual void setSpeedVar(float speed);
    virtual float getTangentialAccel() const;
    virtual void setTangentialAccel(float t);
    virtual float getTangentialAccelVar() const;
    virtual void setTangentialAccelVar(float t);
    virtual float getRadialAccel() const;
    virtual void setRadialAccel(float t);
    virtual float getRadialAccelVar() const;
    virtual void setRadialAccelVar(float t);
    virtual bool getRotationIsDir() const;
    virtual void setRotationIsDir(bool t);
    // Radius mode ("Particle Mode should be Radius").
    virtual float getStartRadius() const;
    virtual void setStartRadius(float startRadius);
    virtual float getStartRadiusVar() const;
    virtual void setStartRadiusVar(float startRadiusVar);
    virtual float getEndRadius() const;
    virtual void setEndRadius(float endRadius);
    virtual float getEndRadiusVar() const;
    virtual void setEndRadiusVar(float endRadiusVar);
    virtual float getRotatePerSecond() const;
    virtual void setRotatePerSecond(float degrees);
    virtual float getRotatePerSecondVar() const;
    virtual void setRotatePerSecondVar(float degrees);

    virtual bool isActive() const { return _isActive; }
    virtual bool isBlendAdditive() const;
    virtual void setBlendAdditive(bool value);

    // The batch is named, not held: a script may name one the system is no child of, and keep
    // the system longer than the batch. Null once the batch died (forgetBatchNode).
    virtual ParticleBatchNode* getBatchNode() const { return _batchNode; }
    virtual void setBatchNode(ParticleBatchNode* batchNode);
    // For a dying batch: every system naming it forgets it and draws on its own again.
    static void forgetBatchNode(ParticleBatchNode* batchNode);

    virtual int getTotalParticles() const { return _totalParticles; }
    // Here the capacity may only shrink or stay; a negative value is refused too.
    virtual void setTotalParticles(int totalParticles);

    // TextureProtocol
    Texture2D* getTexture() const override { return _texture; }
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // Adds one particle at the index equal to the count; false when full.
    bool addParticle();
    void initParticle(sParticle* particle);
    bool isFull() const { return _particleCount == _totalParticles; }
    void stopSystem();
    void resetSystem();

    // The first quad of the system's run in its batch's atlas. A batch numbers its children
    // only when something reads: both close the batch's runs left by removals first.
    int getAtlasIndex() const;
    void setAtlasIndex(int index);
    int getParticleCount() const { return _particleCount; }
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    const Vec2& getSourcePosition() const { return _sourcePosition; }
    void setSourcePosition(const Vec2& pos) { _sourcePosition = pos; }
    const Vec2& getPosVar() const { return _posVar; }
    void setPosVar(const Vec2& pos) { _posVar = pos; }
    float getLife() const { return _life; }
    void setLife(float life) { _life = life; }
    float getLifeVar() const { return _lifeVar; }
    void setLifeVar(float lifeVar) { _lifeVar = lifeVar; }
    float getAngle() const { return _angle; }
    void setAngle(float angle) { _angle = angle; }
    float getAngleVar() const { return _angleVar; }
    void setAngleVar(float angleVar) { _angleVar = angleVar; }
    Mode getEmitterMode() const { return _emitterMode; }
    void setEmitterMode(Mode mode) { _emitterMode = mode; }
    float getStartSize() const { return _startSize; }
    void setStartSize(float startSize) { _startSize = startSize; }
    float getStartSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float sizeVar) { _startSizeVar = sizeVar; }
    float getEndSize() const { return _endSize; }
    void setEndSize(float endSize) { _endSize = endSize; }
    float getEndSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float sizeVar) { _endSizeVar = sizeVar; }
    const Color4F& getStartColor() const { return _startColor; }
    void setStartColor(const Color4F& color) { _startColor = color; }
    const Color4F& getStartColorVar() const { return _startColorVar; }
    void setStartColorVar(const Color4F& color) { _startColorVar = color; }
    const Color4F& getEndColor() const { return _endColor; }
    void setEndColor(const Color4F& color) { _endColor = color; }
    const Color4F& getEndColorVar() const { return _endColorVar; }
    void setEndColorVar(const Color4F& color) { _endColorVar = color; }
    float getStartSpin() const { return _startSpin; }
    void setStartSpin(float spin) { _startSpin = spin; }
    float getStartSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float pinVar) { _startSpinVar = pinVar; }
    float getEndSpin() const { return _endSpin; }
    void setEndSpin(float endSpin) { _endSpin = endSpin; }
    float getEndSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float endSpinVar) { _endSpinVar = endSpinVar; }
    float getEmissionRate() const { return _emissionRate; }
    void setEmissionRate(float rate) { _emissionRate = rate; }
    PositionType getPositionType() const { return _positionType; }
    void setPositionType(PositionType type) { _positionType = type; }
    int getYCoordFlipped() const { return _yCoordFlipped; }

    // The full path of the property list the system was loaded from.
    const std::string& getPlistFile() const { return _plistFile; }
    const std::string& getConfigName() const { return _configName; }
    float getElapsed() const { return _elapsed; }
    float getEmitCounter() const { return _emitCounter; }
    int getParticleIndex() const { return _particleIdx; }
    // The particle array (allocated entries; the first getParticleCount() are live).
    sParticle* getParticles() const { return _particles; }

protected:
    // The capacity to use for the one asked for: at most kMaxTotalParticles (logged beyond).
    static int cappedTotalParticles(int numberOfParticles);
    // After the capacity went down from oldCapacity in a batch: the batch takes back the
    // surplus quads and the particles' slots are kept inside the run that is left.
    void shrinkBatchedRun(int oldCapacity);

    ParticleSystem();

    virtual void updateBlendFunc();

    // A draw in [-1, 1) from rand(); one call per randomised quantity.
    static float randomMinus1To1();

    bool _isAutoRemoveOnFinish;
    std::string _plistFile;
    // The list as the script named it, for the lines about it; and what of it is read as its
    // default rather than as written.
    std::string _listName;
    std::string _readInPart;
    void noteReadInPart(const std::string& what);
    float _elapsed;

    struct
    {
        Vec2 gravity;
        float speed;
        float speedVar;
        float tangentialAccel;
        float tangentialAccelVar;
        float radialAccel;
        float radialAccelVar;
        bool rotationIsDir;
    } modeA;

    struct
    {
        float startRadius;
        float startRadiusVar;
        float endRadius;
        float endRadiusVar;
        float rotatePerSecond;
        float rotatePerSecondVar;
    } modeB;

    // What a system does once it no longer names the batch it drew through, after its batch
    // pointer is null; nothing here.
    virtual void leftBatchNode(ParticleBatchNode* oldBatch);

    sParticle* _particles;
    std::string _configName;
    float _emitCounter;
    int _particleIdx;
    ParticleBatchNode* _batchNode;
    int _atlasIndex;
    int _allocatedParticles;
    bool _isActive;
    int _particleCount;
    float _duration;
    Vec2 _sourcePosition;
    Vec2 _posVar;
    float _life;
    float _lifeVar;
    float _angle;
    float _angleVar;
    Mode _emitterMode;
    float _startSize;
    float _startSizeVar;
    float _endSize;
    float _endSizeVar;
    Color4F _startColor;
    Color4F _startColorVar;
    Color4F _endColor;
    Color4F _endColorVar;
    float _startSpin;
    float _startSpinVar;
    float _endSpin;
    float _endSpinVar;
    float _emissionRate;
    int _totalParticles;
    Texture2D* _texture;
    BlendFunc _blendFunc;
    bool _opacityModifyRGB;
    int _yCoordFlipped;
    PositionType _positionType;

private:
    // Clears the quad of one particle slot of this system's run in its batch's atlas.
    void disableBatchedSlot(uint32_t slot);
};

} // namespace lyra
