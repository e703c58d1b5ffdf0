/*
 * Forwards sound calls to the shared SimpleAudioEngine and remembers one file path and one loop
 * flag, which the overloads of playBackgroundMusic and playEffect without arguments use. Both
 * preload methods store the path and reset the flag, so setLoop has to come after them. When a
 * scene is read, serialize picks by class name between starting music at once and loading an
 * effect for later.
 */
#include "editor-support/scene/ComAudio.h"

#include "audio/SimpleAudioEngine.h"
#include "editor-support/scene/ComBase.h"
#include "platform/FileUtils.h"

using namespace lyra;
using LyraAudio::SimpleAudioEngine;

namespace lystudio {

ObjectFactory::TInfo ComAudio::Type("ComAudio", &ComAudio::createInstance);

ComAudio::ComAudio() : _filePath(""), _loop(false)
{
    _name = "LYComAudio";
}

ComAudio::~ComAudio() = default;

ComAudio* ComAudio::create()
{
    auto* com = new ComAudio();
    if (com->init()) {
        com->autorelease();
        return com;
    }
    delete com;
    return nullptr;
}

Ref* ComAudio::createInstance()
{
    return create();
}

bool ComAudio::init()
{
    return true;
}

// Nothing starts on entry: serialize has already started any background music, and effects wait
// for a playEffect call.
void ComAudio::onEnter() {}

void ComAudio::onExit()
{
    // The engine is shared, so leaving also silences music and effects that other components
    // started.
    stopBackgroundMusic(true);
    stopAllEffects();
}

bool ComAudio::isEnabled() const
{
    return _enabled;
}

void ComAudio::setEnabled(bool b)
{
    // Changes the flag and nothing else: sounds that are playing go on, and the play methods here
    // do not look at it.
    _enabled = b;
}

bool ComAudio::serialize(void* r)
{
    auto* data = static_cast<ComponentSerializeData*>(r);
    ComponentFields fields;
    if (!fields.read(data, 4) || !fields.hasClassName || !fields.hasFileData || !fields.hasPath ||
        fields.resourceType != 0) {
        return false;
    }
    // From here on a binary section counts as read, whatever its sound; a JSON one only when
    // it names a sound this component can take.
    const bool binary = fields.binary;
    setName(fields.name);
    // A path member can be present but empty, which passes the hasPath test above. There is
    // nothing to load then, so the result depends on the form alone: true for binary, false for
    // JSON.
    if (fields.path.empty()) {
        return binary;
    }
    const std::string path = FileUtils::getInstance()->fullPathForFilename(fields.path);
    // preloadBackgroundMusic clears _loop, so the file's flag must be set after it. With those two
    // calls swapped, a file that says loop = 1 would play looped now, but a later
    // playBackgroundMusic() would play it once.
    if (fields.className == "LYBackgroundAudio") {
        preloadBackgroundMusic(path.c_str());
        setLoop(fields.loop);
        playBackgroundMusic(path.c_str(), fields.loop);
        return true;
    }
    // The effect is loaded but not played. Its path stays in _filePath, so a script can start it
    // with playEffect() and no arguments.
    if (fields.className == "LYComAudio") {
        preloadEffect(path.c_str());
        return true;
    }
    return binary;
}

void ComAudio::end()
{
    // This is a static call on the engine class, so it concerns the engine that all audio
    // components share, not just this one.
    SimpleAudioEngine::end();
}

void ComAudio::preloadBackgroundMusic(const char* pszFilePath)
{
    SimpleAudioEngine::getInstance()->preloadBackgroundMusic(pszFilePath);
    setFile(pszFilePath);
    setLoop(false);
}

void ComAudio::playBackgroundMusic(const char* pszFilePath, bool bLoop)
{
    // The path is not remembered, so a later call without arguments still plays the file kept by
    // setFile or a preload.
    SimpleAudioEngine::getInstance()->playBackgroundMusic(pszFilePath, bLoop);
}

void ComAudio::playBackgroundMusic(const char* pszFilePath)
{
    // Plays without looping, whatever setLoop was given.
    SimpleAudioEngine::getInstance()->playBackgroundMusic(pszFilePath, false);
}

void ComAudio::playBackgroundMusic()
{
    // Uses the path and flag stored last, by a preload or by setFile and setLoop. Before either,
    // the engine is handed an empty path.
    SimpleAudioEngine::getInstance()->playBackgroundMusic(_filePath.c_str(), _loop);
}

void ComAudio::stopBackgroundMusic(bool bReleaseData)
{
    SimpleAudioEngine::getInstance()->stopBackgroundMusic(bReleaseData);
}

void ComAudio::stopBackgroundMusic()
{
    // Unlike onExit, this form does not ask the engine to release the music's data.
    SimpleAudioEngine::getInstance()->stopBackgroundMusic(false);
}

void ComAudio::pauseBackgroundMusic()
{
    SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
}

void ComAudio::resumeBackgroundMusic()
{
    SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
}

void ComAudio::rewindBackgroundMusic()
{
    SimpleAudioEngine::getInstance()->rewindBackgroundMusic();
}

bool ComAudio::willPlayBackgroundMusic()
{
    return SimpleAudioEngine::getInstance()->willPlayBackgroundMusic();
}

bool ComAudio::isBackgroundMusicPlaying()
{
    return SimpleAudioEngine::getInstance()->isBackgroundMusicPlaying();
}

float ComAudio::getBackgroundMusicVolume()
{
    return SimpleAudioEngine::getInstance()->getBackgroundMusicVolume();
}

void ComAudio::setBackgroundMusicVolume(float volume)
{
    SimpleAudioEngine::getInstance()->setBackgroundMusicVolume(volume);
}

float ComAudio::getEffectsVolume()
{
    return SimpleAudioEngine::getInstance()->getEffectsVolume();
}

void ComAudio::setEffectsVolume(float volume)
{
    SimpleAudioEngine::getInstance()->setEffectsVolume(volume);
}

unsigned int ComAudio::playEffect(const char* pszFilePath, bool bLoop)
{
    // The returned number is what pauseEffect, resumeEffect and stopEffect take to address this
    // one sound. The three overloads pass the same trailing values and differ only in where the
    // path and loop flag come from.
    return SimpleAudioEngine::getInstance()->playEffect(pszFilePath, bLoop, 1.0f, 0.0f, 1.0f);
}

unsigned int ComAudio::playEffect(const char* pszFilePath)
{
    return SimpleAudioEngine::getInstance()->playEffect(pszFilePath, false, 1.0f, 0.0f, 1.0f);
}

unsigned int ComAudio::playEffect()
{
    return SimpleAudioEngine::getInstance()->playEffect(_filePath.c_str(), _loop, 1.0f, 0.0f, 1.0f);
}

void ComAudio::pauseEffect(unsigned int nSoundId)
{
    SimpleAudioEngine::getInstance()->pauseEffect(nSoundId);
}

void ComAudio::pauseAllEffects()
{
    SimpleAudioEngine::getInstance()->pauseAllEffects();
}

void ComAudio::resumeEffect(unsigned int nSoundId)
{
    SimpleAudioEngine::getInstance()->resumeEffect(nSoundId);
}

void ComAudio::resumeAllEffects()
{
    SimpleAudioEngine::getInstance()->resumeAllEffects();
}

void ComAudio::stopEffect(unsigned int nSoundId)
{
    SimpleAudioEngine::getInstance()->stopEffect(nSoundId);
}

void ComAudio::stopAllEffects()
{
    SimpleAudioEngine::getInstance()->stopAllEffects();
}

void ComAudio::preloadEffect(const char* pszFilePath)
{
    SimpleAudioEngine::getInstance()->preloadEffect(pszFilePath);
    // Music and effects share one remembered path and flag, so preloading an effect replaces the
    // music path that playBackgroundMusic() would have used.
    setFile(pszFilePath);
    setLoop(false);
}

void ComAudio::unloadEffect(const char* pszFilePath)
{
    // _filePath is left alone, so playEffect() still asks for this file if it was the remembered
    // one.
    SimpleAudioEngine::getInstance()->unloadEffect(pszFilePath);
}

void ComAudio::setFile(const char* pszFilePath)
{
    // Null is stored as an empty string, because assigning a null pointer to a std::string is
    // undefined.
    _filePath.assign(pszFilePath != nullptr ? pszFilePath : "");
}

const char* ComAudio::getFile()
{
    // The pointer leads into _filePath, so it is good only until the next setFile or preload, or
    // until the component is destroyed.
    return _filePath.c_str();
}

void ComAudio::setLoop(bool bLoop)
{
    _loop = bLoop;
}

bool ComAudio::isLoop()
{
    return _loop;
}

} // namespace lystudio
