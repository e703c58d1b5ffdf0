/*
 * Reads armature files in three forms (XML, JSON and a binary container) and turns each into
 * skeleton, animation and texture records for ArmatureDataManager. Both entry points end in
 * decodeFile, which picks the reader by the file's ending; each reader walks its sections and
 * hands every finished record to registerDecoded. A _DataInfo travels through all the decoders
 * with the versions, the scale and the notes gathered so far, so skeletons have to be decoded
 * before animations. Asynchronous requests are read on the main thread, decoded on the loader
 * thread, and registered by addDataAsyncCallBack back on the main thread.
 */
#include "editor-support/armature/DataReaderHelper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <tinyxml2.h>

#include "base/Macros.h"
#include "base/StringUtils.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/armature/TransformHelp.h"
#include "platform/FileUtils.h"

using tinyxml2::XMLElement;

namespace lystudio {

namespace {

// Format versions at which the files changed how they store things.
constexpr float kVersionCombined = 0.3f;
// Tracks of JSON and binary data below this version go through unwrapSkews once their key frames
// are in. XML tracks go through it whatever their version.
constexpr float kVersionChangeRotationRange = 1.0f;
// From this version on a node's colour is looked up under the key "color"; below it, the colour is
// taken from the node's first element.
constexpr float kVersionColorReading = 1.1f;
// Compared with the XML root's version, not with a skeleton's: from here on, positions and pivots
// are read from the attributes whose names start with "lyra_".
constexpr float kVersion2_0 = 2.0f;

// Used for XML, whose skews are in degrees: 90 becomes about 1.5708. The JSON and binary decoders
// take their skews as they stand.
constexpr float kAngleToRadian = 0.017453292f;

// Kept as a plain int in the queued request, so that the loader thread need not look at the path
// again. The value steers decodeFile and also the mode in which the file is opened.
enum ConfigType
{
    kConfigXML = 0,
    kConfigJSON = 1,
    kConfigBinary = 2,
    kConfigUnknown = 3
};

// The slash stays on the result, so that names can be appended directly: "anim/hero.json" gives
// "anim/", and "hero.json" gives an empty text.
std::string armatureBasePath(const std::string& filePath)
{
    const std::size_t slash = filePath.find_last_of('/');
    return slash == std::string::npos ? std::string() : filePath.substr(0, slash + 1);
}

// The text from the last dot on is compared exactly, capitals included: "hero.ExportJson" is JSON,
// while "hero.XML" or a path without a dot is unknown.
int armatureConfigType(const std::string& filePath)
{
    const std::size_t dot = filePath.find_last_of('.');
    const std::string extension = dot == std::string::npos ? std::string() : filePath.substr(dot);
    if (extension == ".xml") {
        return kConfigXML;
    }
    if (extension == ".json" || extension == ".ExportJson") {
        return kConfigJSON;
    }
    if (extension == ".lsb") {
        return kConfigBinary;
    }
    return kConfigUnknown;
}

std::string withoutExtension(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

// Hands a decoded object to the manager, or keeps it for the main thread when the file is
// being read on the loader thread. Either way the decoder's reference is passed on.
template <typename Record>
void registerDecoded(Record* data, std::vector<Record*>& pending, DataReaderHelper::_DataInfo* dataInfo,
                     void (ArmatureDataManager::*add)(const std::string&, Record*, const std::string&))
{
    // A set asyncStruct is the sign that this runs on the loader thread. The list then owns the
    // reference until ~_DataInfo releases it, after the main thread has registered the record.
    if (dataInfo->asyncStruct != nullptr) {
        pending.push_back(data);
        return;
    }
    (ArmatureDataManager::getInstance()->*add)(data->name, data, dataInfo->filename);
    // The decoder's reference ends here, so callers must not touch the record after handing it
    // over.
    data->release();
}

void registerArmature(ArmatureData* data, DataReaderHelper::_DataInfo* dataInfo)
{
    registerDecoded(data, dataInfo->armatures, dataInfo, &ArmatureDataManager::addArmatureData);
}

void registerAnimation(AnimationData* data, DataReaderHelper::_DataInfo* dataInfo)
{
    registerDecoded(data, dataInfo->animations, dataInfo, &ArmatureDataManager::addAnimationData);
}

void registerTexture(TextureData* data, DataReaderHelper::_DataInfo* dataInfo)
{
    registerDecoded(data, dataInfo->textures, dataInfo, &ArmatureDataManager::addTextureData);
}

// Nothing decoded on the loader thread may die there: a destructor reaches the script engine,
// which belongs to the main thread. A record displaced by a later one of the same name is kept
// in the _DataInfo and released with it, on the main thread.
void keepDisplaced(lyra::Ref* record, DataReaderHelper::_DataInfo* dataInfo)
{
    // Call this before the new record is added under the same name, since adding it lets go of the
    // old one. A null record means that the name was still free, and on the main thread the old
    // record may simply die.
    if (record != nullptr && dataInfo->asyncStruct != nullptr) {
        record->retain();
        dataInfo->displaced.push_back(record);
    }
}

// The skeleton an animation's tracks take their parents from: on the loader thread only the
// file's own skeletons are visible (the registry belongs to the main thread).
ArmatureData* skeletonFor(const std::string& name, DataReaderHelper::_DataInfo* dataInfo)
{
    if (dataInfo->asyncStruct == nullptr) {
        return ArmatureDataManager::getInstance()->getArmatureData(name);
    }
    // Searched from the end, so that of two skeletons with one name the one decoded last is found.
    for (auto it = dataInfo->armatures.rbegin(); it != dataInfo->armatures.rend(); ++it) {
        if ((*it)->name == name) {
            return *it;
        }
    }
    // Without a skeleton no parent can be looked up, and decodeMovement then leaves the key frames
    // as the file gives them.
    return nullptr;
}

bool autoLoadsSpriteFiles(DataReaderHelper::_DataInfo* dataInfo)
{
    // The request carries a copy of the setting, taken on the main thread when it was made, so the
    // loader thread has no need to ask the manager.
    if (dataInfo->asyncStruct != nullptr) {
        return dataInfo->asyncStruct->autoLoadSpriteFile;
    }
    return ArmatureDataManager::getInstance()->isAutoLoadSpriteFile();
}

// One sprite sheet named inside a JSON or binary file.
void addNamedSpriteSheet(const std::string& path, DataReaderHelper::_DataInfo* dataInfo)
{
    const std::string name = withoutExtension(path);
    // Sprite frames are not loaded on the loader thread. The bare name is queued, and
    // addDataAsyncCallBack puts the folder and the endings back on.
    if (dataInfo->asyncStruct != nullptr) {
        dataInfo->configFileQueue.push(name);
        return;
    }
    const std::string plistPath = dataInfo->baseFilePath + name + ".plist";
    std::string imagePath = dataInfo->baseFilePath + name + ".pvr.lyz";
    ssize_t size = 0;
    // The file is read once just to learn whether it is there and has content; the bytes are
    // thrown away. With the base "anim/" and the path "hero0.png", "anim/hero0.pvr.lyz" is tried
    // first and "anim/hero0.png" is the fallback, both with "anim/hero0.plist".
    unsigned char* probe = lyra::FileUtils::getInstance()->getFileData(imagePath, "rb", &size);
    const bool compressedImage = probe != nullptr && size > 0;
    delete[] probe;
    if (!compressedImage) {
        imagePath = dataInfo->baseFilePath + name + ".png";
    }
    ArmatureDataManager::getInstance()->addSpriteFrameFromFile(plistPath, imagePath, dataInfo->filename);
}

// Frame counts and indices stay within what a float holds exactly (tracks keep their length
// as one) and sum without overflow; z orders are added in pairs.
constexpr int kMaxFrames = 1 << 24;
// 16777216 on either side of zero: two such values add up to 33554432 at most, far inside an int.
constexpr int kMaxZOrder = 1 << 24;
// The easing that writes nothing, kept by the tween as it is.
constexpr int kHoldEasing = 10000;

// The value comes in wide so that it can be compared before it is narrowed: 5000000000 with int's
// limits gives 2147483647 instead of wrapping round.
int clampedInt(long long value, int low, int high)
{
    return static_cast<int>(std::max<long long>(low, std::min<long long>(high, value)));
}

// A number of the file brought into its field's range, the change noted for the file's line.
int keptInRange(int value, int low, int high, const char* key, const std::string& where,
                DataReaderHelper::_DataInfo* dataInfo)
{
    const int kept = clampedInt(value, low, high);
    // A value changed by the clamp leaves one note, such as a z of 20000000 "read as 16777216".
    // Without a dataInfo the clamp still applies, silently.
    if (kept != value && dataInfo != nullptr) {
        dataInfo->notes.note(where + key + " " + std::to_string(value) + " is outside " + std::to_string(low) +
                             " to " + std::to_string(high) + ": read as " + std::to_string(kept));
    }
    return kept;
}

// A frame count held as a float or a wide total, as an int of the frames' range.
int clampedFrames(double frames)
{
    // Written as a negated comparison so that NaN lands here too and gives 0; a plain test for
    // zero or less would let it through to the conversion below.
    if (!(frames > 0.0)) {
        return 0;
    }
    // The fraction is cut off, so 12.9 gives 12, and the limit is applied before the conversion,
    // because converting a double beyond int's range is undefined.
    return frames < kMaxFrames ? static_cast<int>(frames) : kMaxFrames;
}

// An easing code the tween knows; any other plays as sine in-out, the curve the easing
// functions give for codes they do not know.
int knownEasing(int code)
{
    // The known codes are taken as one unbroken run from CUSTOM_EASING to Bounce_EaseInOut, with
    // the hold code standing apart from it. A code added to the tween outside that run must be
    // allowed here too, or it would play as sine in-out.
    const bool known = (code >= lyra::tweenfunc::CUSTOM_EASING && code <= lyra::tweenfunc::Bounce_EaseInOut) ||
                       code == kHoldEasing;
    return known ? code : lyra::tweenfunc::Sine_EaseInOut;
}

// Every number a file gives, brought into its field's range once read: the players add,
// subtract and convert them without further checks.
void keepInRange(BaseData* node, const std::string& where, DataReaderHelper::_DataInfo* dataInfo)
{
    // Out-of-range values are pulled to the nearest limit, not rejected: a channel of 305 becomes
    // 255 and one of -20 becomes 0. Each change is noted under the key the file uses.
    node->zOrder = keptInRange(node->zOrder, -kMaxZOrder, kMaxZOrder, "z", where, dataInfo);
    node->a = keptInRange(node->a, 0, 255, "a", where, dataInfo);
    node->r = keptInRange(node->r, 0, 255, "r", where, dataInfo);
    node->g = keptInRange(node->g, 0, 255, "g", where, dataInfo);
    node->b = keptInRange(node->b, 0, 255, "b", where, dataInfo);
}

// Call this after the name has been read, since the notes quote it to say which bone they are
// about.
void keepInRange(BoneData* bone, DataReaderHelper::_DataInfo* dataInfo)
{
    keepInRange(static_cast<BaseData*>(bone), "bone \"" + bone->name + "\": ", dataInfo);
}

void keepInRange(FrameData* frame, DataReaderHelper::_DataInfo* dataInfo)
{
    const std::string where = "a key frame's ";
    keepInRange(static_cast<BaseData*>(frame), where, dataInfo);
    // XML tracks, and older JSON and binary ones, write frameIndex again after this call, from
    // their running total of durations. That total goes through clampedFrames and so ends in the
    // same range.
    frame->frameIndex = keptInRange(frame->frameIndex, 0, kMaxFrames, "fi", where, dataInfo);
    frame->duration = keptInRange(frame->duration, 0, kMaxFrames, "dr", where, dataInfo);
    // An unknown easing is swapped without a note, unlike the numbers above.
    frame->easing = knownEasing(frame->easing);
}

void keepInRange(MovementData* movement, DataReaderHelper::_DataInfo* dataInfo)
{
    const std::string where = "movement \"" + movement->name + "\": ";
    // Runs once every field is in, because the decoders store the file's numbers as they come. The
    // three lengths share the key frames' limit, so adding them together stays inside an int.
    movement->duration = keptInRange(movement->duration, 0, kMaxFrames, "dr", where, dataInfo);
    movement->durationTo = keptInRange(movement->durationTo, 0, kMaxFrames, "to", where, dataInfo);
    movement->durationTween = keptInRange(movement->durationTween, 0, kMaxFrames, "drTW", where, dataInfo);
    movement->easing = knownEasing(movement->easing);
}

// Bones whose parent the skeleton does not hold are built as top bones: said for the file.
void noteMissingParents(ArmatureData* armatureData, const std::vector<std::string>& boneOrder,
                        DataReaderHelper::_DataInfo* dataInfo)
{
    // Has to wait until all the bones are in, because a child may stand before its parent in the
    // file. The list of names keeps the notes in file order, and an empty parent name is an
    // ordinary top bone that needs no note.
    for (const std::string& name : boneOrder) {
        BoneData* bone = armatureData->getBoneData(name);
        if (bone != nullptr && !bone->parentName.empty() && armatureData->getBoneData(bone->parentName) == nullptr) {
            dataInfo->notes.note("armature \"" + armatureData->name + "\": bone \"" + name + "\" names a parent \"" +
                                 bone->parentName + "\" it does not hold: built as a top bone");
        }
    }
}

// Notes a member of a JSON object that is there but of another kind than an array.
bool arrayReadable(const rapidjson::Value& json, const char* key, const std::string& where,
                   DataReaderHelper::_DataInfo* dataInfo)
{
    // A null kind means there is nothing to complain of. The note tells a section of the wrong
    // kind apart from one that is merely absent, as both would otherwise read as no entries.
    const char* kind = FileNotes::wrongKind(json, key, false);
    if (kind != nullptr) {
        dataInfo->notes.note(where + "\"" + key + "\" is " + kind + ", not an array: left out");
    }
    return kind == nullptr;
}

// Neighbouring key frames more than half a turn apart are brought within half a turn by
// turning the earlier one, walking back from the end.
void unwrapSkews(MovementBoneData* movBoneData)
{
    constexpr double kPi = 3.141592653589793;
    constexpr double kTwoPi = 6.283185307179586;
    // Going backwards, each key is compared with a later one that is already settled, so a shift
    // carries on towards the start. The last key keeps its value, and a track of one key or none
    // is left alone.
    for (ssize_t i = movBoneData->frames.size() - 1; i > 0; --i) {
        FrameData* frame = movBoneData->frames.at(i);
        FrameData* previous = movBoneData->frames.at(i - 1);
        const float differenceX = frame->skewX - previous->skewX;
        // With skews of 3.0 and then -3.0 the difference is -6.0, below minus half a turn, so the
        // earlier key becomes 3.0 - 6.283 = -3.283. The tween then covers 0.283 instead of going
        // the long way round. A pair is moved by one turn at most.
        if (differenceX < -kPi || differenceX > kPi) {
            previous->skewX = static_cast<float>(differenceX < 0 ? previous->skewX - kTwoPi : previous->skewX + kTwoPi);
        }
        const float differenceY = frame->skewY - previous->skewY;
        // The two skews are judged separately, so one may be turned while the other stays.
        if (differenceY < -kPi || differenceY > kPi) {
            previous->skewY = static_cast<float>(differenceY < 0 ? previous->skewY - kTwoPi : previous->skewY + kTwoPi);
        }
    }
}

// A copy of the last key frame at the track's end, so the last pose holds to the end.
void appendClosingFrame(MovementBoneData* movBoneData)
{
    // With no last pose there is nothing to copy, and back() on an empty list would be invalid.
    if (movBoneData->frames.empty()) {
        return;
    }
    auto* closing = new FrameData();
    closing->copy(movBoneData->frames.back());
    // The copy brought the last key's own index along, so it is replaced by the track's length.
    // With durations of 5 and 10 the keys stand at 0 and 5 and the closing one at 15. The duration
    // must therefore be complete before this is called.
    closing->frameIndex = clampedFrames(movBoneData->duration);
    movBoneData->addFrameData(closing);
    closing->release();
}

// Shared by movements and key frames. A missing attribute or the text "NaN" means linear, and
// other text is read as a whole number, with words giving 0. The result may still be an unknown
// code, which keepInRange settles later.
int xmlEasing(XMLElement* element)
{
    const char* text = element->Attribute("twE");
    if (text == nullptr || std::strcmp(text, "NaN") == 0) {
        return lyra::tweenfunc::Linear;
    }
    // Read through strtoll and then clamped, so that a number too long for an int gives the
    // nearest limit.
    int value = clampedInt(std::strtoll(text, nullptr, 10), INT_MIN, INT_MAX);
    if (value == 2) {
        value = 3;
    }
    return value;
}

// Maps a blend number of an XML key frame to a source and destination pair; a number not listed
// here gets the default pair. Key frames without the attribute do not come here and keep the blend
// of a new FrameData.
lyra::BlendFunc xmlBlend(int mode)
{
    switch (mode) {
    case 0:
        return lyra::BlendFunc::ALPHA_NON_PREMULTIPLIED;
    case 3:
        return {774, 771};
    case 5:
        return {1, 769};
    case 8:
        return {770, 1};
    default:
        return {1, 771};
    }
}

// The integer text of a binary node, or the default when it has none.
int cocoInt(CocoLoader* loader, stExpCocoNode* node, int def)
{
    // An empty text counts as no value, so the default is used for it as well as for a null one.
    // Text that is there but is not a number gives 0, not the default.
    const char* value = node->GetValue(loader);
    // Text beyond int's range (undefined for atoi) reads as the nearest int.
    return value != nullptr && value[0] != '\0' ? clampedInt(std::strtoll(value, nullptr, 10), INT_MIN, INT_MAX) : def;
}

float cocoFloat(CocoLoader* loader, stExpCocoNode* node, float def)
{
    // Follows the same rule as cocoInt: null and empty texts give the default.
    const char* value = node->GetValue(loader);
    return value != nullptr && value[0] != '\0' ? static_cast<float>(lyra::utils::atof(value)) : def;
}

bool cocoNamed(CocoLoader* loader, stExpCocoNode* node, const char* name)
{
    // A nameless node matches nothing, so the chains of name tests below can be run on any child.
    const char* nodeName = node->GetName(loader);
    return nodeName != nullptr && std::strcmp(nodeName, name) == 0;
}

} // namespace

// The one shared instance, made on the first getInstance and dropped by purge.
DataReaderHelper* DataReaderHelper::_dataReaderHelper = nullptr;
// Paths already asked for, on either route. They are compared as plain text, so two spellings of
// one path count as two files. An entry stays until removeConfigFile or purge takes it out.
std::vector<std::string> DataReaderHelper::_configFileList;

// Must run on the main thread, as it may drop the last reference to a record. After a direct read
// the lists are empty, because registerDecoded and keepDisplaced fill them for asynchronous
// requests alone.
DataReaderHelper::_DataInfo::~_DataInfo()
{
    for (ArmatureData* data : armatures) {
        data->release();
    }
    for (AnimationData* data : animations) {
        data->release();
    }
    for (TextureData* data : textures) {
        data->release();
    }
    for (lyra::Ref* record : displaced) {
        record->release();
    }
}

DataReaderHelper* DataReaderHelper::getInstance()
{
    if (_dataReaderHelper == nullptr) {
        _dataReaderHelper = new DataReaderHelper();
    }
    return _dataReaderHelper;
}

void DataReaderHelper::purge()
{
    _configFileList.clear();
    // The shared pointer is cleared before the release, so that a getInstance call made while the
    // old helper goes down gets a new one and not the one being destroyed. Emptying the list lets
    // every file be read again.
    DataReaderHelper* helper = _dataReaderHelper;
    _dataReaderHelper = nullptr;
    if (helper != nullptr) {
        helper->release();
    }
}

DataReaderHelper::~DataReaderHelper()
{
    // The thread exists only once an asynchronous load has been asked for. It uses this object's
    // queues and mutexes, so it has to be finished before any of them go.
    if (_loadingThread != nullptr) {
        {
            // The flag is set under the mutex the thread waits with. Otherwise it could change
            // between the thread's check and its wait, and the wake-up would be lost, leaving the
            // join waiting for good.
            std::lock_guard<std::mutex> lock(_sleepMutex);
            _needQuit = true;
        }
        _sleepCondition.notify_one();
        // From here on no other thread touches the queues, which is why they are emptied below
        // without their locks.
        _loadingThread->join();
        delete _loadingThread;
        _loadingThread = nullptr;
    }
    // Requests the thread never reached, and files it decoded that the main thread never
    // took, are dropped with the references they hold.
    if (_asyncStructQueue != nullptr) {
        while (!_asyncStructQueue->empty()) {
            _AsyncStruct* request = _asyncStructQueue->front();
            _asyncStructQueue->pop();
            // Balances the retain made in addDataFromFileAsync. The target is let go without its
            // callback being called.
            if (request->target != nullptr) {
                request->target->release();
            }
            delete request;
        }
        delete _asyncStructQueue;
        _asyncStructQueue = nullptr;
    }
    if (_dataQueue != nullptr) {
        while (!_dataQueue->empty()) {
            _DataInfo* dataInfo = _dataQueue->front();
            _dataQueue->pop();
            // The target is reached through the request, so it is released before the request is
            // deleted. Deleting the _DataInfo then releases the records that were decoded but not
            // registered.
            if (dataInfo->asyncStruct->target != nullptr) {
                dataInfo->asyncStruct->target->release();
            }
            delete dataInfo->asyncStruct;
            delete dataInfo;
        }
        delete _dataQueue;
        _dataQueue = nullptr;
    }
    _asyncUpdate.stop();
}

void DataReaderHelper::removeConfigFile(const std::string& configFile)
{
    // One erase is enough, as both loaders look for the path before adding it, so it is listed
    // once at most. The records already registered from the file are not touched; just the memory
    // of having read it goes.
    auto it = std::find(_configFileList.begin(), _configFileList.end(), configFile);
    if (it != _configFileList.end()) {
        _configFileList.erase(it);
    }
}

void DataReaderHelper::addDataFromFile(const std::string& filePath)
{
    // A second call for the same path does nothing, even if the first found no file or a broken
    // one.
    if (std::find(_configFileList.begin(), _configFileList.end(), filePath) != _configFileList.end()) {
        return;
    }
    // Listed before the read, so a file that names itself or is asked for again meanwhile is not
    // read twice. To have it read again, call removeConfigFile first.
    _configFileList.push_back(filePath);
    // Read as empty data either way; a missing file is named once, as every missing file is.
    const bool missing = lyra::FileUtils::getInstance()->noteIfMissing(filePath);

    const int type = armatureConfigType(filePath);
    ssize_t size = 0;
    unsigned char* bytes = nullptr;
    {
        std::lock_guard<std::mutex> lock(_getFileMutex);
        // Binary files are opened in binary mode so that their bytes arrive unchanged; the other
        // kinds are opened as text.
        bytes = lyra::FileUtils::getInstance()->getFileData(filePath, type == kConfigBinary ? "rb" : "r", &size);
    }

    // Its asyncStruct is left unset, and that makes the decoders register each record with the
    // manager as soon as it is done.
    _DataInfo dataInfo;
    dataInfo.filename = filePath;
    dataInfo.baseFilePath = armatureBasePath(filePath);
    // Built with an explicit size, because binary content may hold zero bytes that would end a
    // plain C text early. No bytes at all gives an empty text.
    const std::string text = bytes != nullptr ? std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(size))
                                              : std::string();
    // getFileData hands over an array the caller must free; the text above is a separate copy.
    delete[] bytes;

    decodeFile(type, !missing, text, &dataInfo);
}

void DataReaderHelper::decodeFile(int configType, bool found, const std::string& content, _DataInfo* dataInfo)
{
    // A missing file was already named by noteIfMissing, so it ends here without a second message.
    // The order of the checks matters: each of them reports its own cause and stops, so a file
    // gets one reason.
    if (!found) {
        return;
    }
    if (configType == kConfigUnknown) {
        lyra::FileUtils::noteFileNotRead(dataInfo->filename,
                                         "its ending is none of .xml, .json, .ExportJson and .lsb: nothing is read");
        return;
    }
    if (content.empty()) {
        lyra::FileUtils::noteFileNotRead(dataInfo->filename, "the file is empty");
        return;
    }
    switch (configType) {
    case kConfigXML:
        addDataFromCache(content, dataInfo);
        break;
    case kConfigJSON:
        addDataFromJsonCache(content, dataInfo);
        break;
    // Only the binary kind can arrive here, since the unknown one returned above.
    default:
        addDataFromBinaryCache(content.data(), content.size(), dataInfo);
        break;
    }
    // The notes the decoders gathered are said together at the end, under the file's name.
    dataInfo->notes.sayReadInPart(dataInfo->filename);
}

// ---------------------------------------------------------------------------------------------
// XML

void DataReaderHelper::addDataFromCache(const std::string& pFileContent, _DataInfo* dataInfo)
{
    tinyxml2::XMLDocument document;
    // Parsed by length, with the text copied into the document, so the elements below live as long
    // as the document does.
    document.Parse(pFileContent.c_str(), pFileContent.size());
    // A document that does not parse whole (a truncated file) counts as having no root.
    XMLElement* root = document.Error() ? nullptr : document.RootElement();
    if (root == nullptr) {
        // A broken file, not a refused call: its line, and nothing read, wherever the read was
        // asked for.
        lyra::FileUtils::noteFileNotRead(dataInfo->filename, pFileContent.empty() ? "the file is empty"
                                                                                  : "not well-formed XML: cut short?");
        return;
    }
    // Read before any section, because decodeFrame and decodeTexture choose their attribute names
    // by it. A missing attribute leaves the field as it was.
    root->QueryFloatAttribute("version", &dataInfo->flashToolVersion);

    // Skeletons come first: decodeAnimation looks up the one with the animation's own name, and
    // finds it only if it is already registered or pending.
    if (XMLElement* armatures = root->FirstChildElement("armatures")) {
        for (XMLElement* element = armatures->FirstChildElement("armature"); element != nullptr;
             element = element->NextSiblingElement("armature")) {
            registerArmature(decodeArmature(element, dataInfo), dataInfo);
        }
    }
    if (XMLElement* animations = root->FirstChildElement("animations")) {
        for (XMLElement* element = animations->FirstChildElement("animation"); element != nullptr;
             element = element->NextSiblingElement("animation")) {
            registerAnimation(decodeAnimation(element, dataInfo), dataInfo);
        }
    }
    // The sub-images have no tie to the sections above, so their place in the order is free.
    if (XMLElement* atlas = root->FirstChildElement("TextureAtlas")) {
        for (XMLElement* element = atlas->FirstChildElement("SubTexture"); element != nullptr;
             element = element->NextSiblingElement("SubTexture")) {
            registerTexture(decodeTexture(element, dataInfo), dataInfo);
        }
    }
}

// Returns a record whose single reference belongs to the caller, as every decoder here does. The
// parent takes its own reference on being given a child, and the child's first one is then
// released.
ArmatureData* DataReaderHelper::decodeArmature(XMLElement* armatureXML, _DataInfo* dataInfo)
{
    auto* armatureData = new ArmatureData();
    if (const char* name = armatureXML->Attribute("name")) {
        armatureData->name = name;
    }
    std::vector<std::string> boneOrder;
    for (XMLElement* boneXML = armatureXML->FirstChildElement("b"); boneXML != nullptr;
         boneXML = boneXML->NextSiblingElement("b")) {
        BoneData* boneData = decodeBone(boneXML, nullptr, dataInfo);
        // If two bones share a name the later one takes the place of the earlier, which is kept
        // alive here when on the loader thread.
        keepDisplaced(armatureData->bones.at(boneData->name), dataInfo);
        armatureData->addBoneData(boneData);
        boneOrder.push_back(boneData->name);
        boneData->release();
    }
    // Done last, when each parent that the skeleton does have can be found.
    noteMissingParents(armatureData, boneOrder, dataInfo);
    return armatureData;
}

// The bone's own pose is not read from XML; apart from the names, the z order and the displays,
// the record keeps its defaults.
BoneData* DataReaderHelper::decodeBone(XMLElement* boneXML, XMLElement* /*parentXML*/, _DataInfo* dataInfo)
{
    auto* boneData = new BoneData();
    if (const char* name = boneXML->Attribute("name")) {
        boneData->name = name;
    }
    if (const char* parent = boneXML->Attribute("parent")) {
        boneData->parentName = parent;
    }
    // tinyxml2 leaves the target unchanged when the attribute is missing or unreadable, so the
    // record's default stands. Most queries below rely on this.
    boneXML->QueryIntAttribute("z", &boneData->zOrder);
    for (XMLElement* displayXML = boneXML->FirstChildElement("d"); displayXML != nullptr;
         displayXML = displayXML->NextSiblingElement("d")) {
        DisplayData* displayData = decodeBoneDisplay(displayXML, dataInfo);
        boneData->addDisplayData(displayData);
        displayData->release();
    }
    keepInRange(boneData, dataInfo);
    return boneData;
}

DisplayData* DataReaderHelper::decodeBoneDisplay(XMLElement* displayXML, _DataInfo* /*dataInfo*/)
{
    // Zero beforehand, so a display without the attribute counts as a sprite. XML tells just these
    // two kinds apart.
    int isArmature = 0;
    displayXML->QueryIntAttribute("isArmature", &isArmature);
    DisplayData* displayData = nullptr;
    if (isArmature != 0) {
        displayData = new ArmatureDisplayData();
    } else {
        displayData = new SpriteDisplayData();
    }
    if (const char* name = displayXML->Attribute("name")) {
        displayData->displayName = name;
    }
    return displayData;
}

AnimationData* DataReaderHelper::decodeAnimation(XMLElement* animationXML, _DataInfo* dataInfo)
{
    auto* aniData = new AnimationData();
    if (const char* name = animationXML->Attribute("name")) {
        aniData->name = name;
    }
    // An animation belongs to the skeleton of the same name. Null is allowed and means the tracks
    // are read without parents.
    ArmatureData* armatureData = skeletonFor(aniData->name, dataInfo);
    for (XMLElement* movementXML = animationXML->FirstChildElement("mov"); movementXML != nullptr;
         movementXML = movementXML->NextSiblingElement("mov")) {
        MovementData* movementData = decodeMovement(movementXML, armatureData, dataInfo);
        // Movements of one name replace each other, the last one staying.
        keepDisplaced(aniData->movements.at(movementData->name), dataInfo);
        aniData->addMovement(movementData);
        movementData->release();
    }
    return aniData;
}

// Decodes one movement with all its tracks. The skeleton says which track is the parent of which,
// since a track does not name its parent itself; a null skeleton leaves every track without one.
MovementData* DataReaderHelper::decodeMovement(XMLElement* movementXML, ArmatureData* armatureData,
                                               _DataInfo* dataInfo)
{
    auto* movementData = new MovementData();
    if (const char* name = movementXML->Attribute("name")) {
        movementData->name = name;
    }
    movementXML->QueryIntAttribute("dr", &movementData->duration);
    movementXML->QueryIntAttribute("to", &movementData->durationTo);
    movementXML->QueryIntAttribute("drTW", &movementData->durationTween);
    int loop = 0;
    // The loop flag is written just when the attribute is there; otherwise the default of a new
    // MovementData stays. Any number but 0 means that it loops.
    if (movementXML->QueryIntAttribute("lp", &loop) == tinyxml2::XML_SUCCESS) {
        movementData->loop = loop != 0;
    }
    movementData->easing = xmlEasing(movementXML);

    // The tracks by name, once: each track's parent is looked up here (the first track of a
    // name, as the tracks themselves are taken).
    std::unordered_map<std::string, XMLElement*> tracksByName;
    for (XMLElement* track = movementXML->FirstChildElement("b"); track != nullptr;
         track = track->NextSiblingElement("b")) {
        if (const char* trackName = track->Attribute("name")) {
            // emplace does not overwrite, so the first track of a name stays in the table. A
            // nameless track cannot be anybody's parent and is left out.
            tracksByName.emplace(trackName, track);
        }
    }

    for (XMLElement* movBoneXml = movementXML->FirstChildElement("b"); movBoneXml != nullptr;
         movBoneXml = movBoneXml->NextSiblingElement("b")) {
        const char* boneName = movBoneXml->Attribute("name");
        const std::string name = boneName != nullptr ? boneName : "";
        // A second track of the same name is skipped before it is decoded, so the first one wins.
        // In the JSON and binary forms it is the other way round: the later track replaces the
        // earlier.
        if (movementData->getMovementBoneData(name) != nullptr) {
            continue;
        }

        BoneData* boneData = armatureData != nullptr ? armatureData->getBoneData(name) : nullptr;
        XMLElement* parentXml = nullptr;
        if (boneData != nullptr && !boneData->parentName.empty()) {
            // A parent bone may have no track in this movement. The child's keys are then read
            // without a parent pose.
            const auto parent = tracksByName.find(boneData->parentName);
            if (parent != tracksByName.end()) {
                parentXml = parent->second;
            }
        }

        MovementBoneData* movBoneData = decodeMovementBone(movBoneXml, parentXml, boneData, dataInfo);
        keepDisplaced(movementData->boneMovements.at(movBoneData->name), dataInfo);
        movementData->addMovementBoneData(movBoneData);
        movBoneData->release();
    }
    // The lengths were stored unchecked above, so this has to happen before the movement is handed
    // out.
    keepInRange(movementData, dataInfo);
    return movementData;
}

// Builds a track from keys that carry durations but no positions: each key starts where the ones
// before it end. Along the way it finds the parent key in force at that moment, so that
// decodeFrame can work out the child's pose against it.
MovementBoneData* DataReaderHelper::decodeMovementBone(XMLElement* movBoneXml, XMLElement* parentXml,
                                                       BoneData* boneData, _DataInfo* dataInfo)
{
    auto* movBoneData = new MovementBoneData();
    if (const char* name = movBoneXml->Attribute("name")) {
        movBoneData->name = name;
    }
    movBoneXml->QueryFloatAttribute("sc", &movBoneData->scale);
    float delay = 0.0f;
    if (movBoneXml->QueryFloatAttribute("dl", &delay) == tinyxml2::XML_SUCCESS) {
        // A positive delay is moved down by one, so 0.25 becomes -0.75 and 1 becomes 0, while 0
        // and negative values stay as they are.
        movBoneData->delay = delay > 0.0f ? delay - 1.0f : delay;
    }

    // The parent's key frames are walked once alongside the child's.
    XMLElement* nextParentFrame = parentXml != nullptr ? parentXml->FirstChildElement("f") : nullptr;
    // Null until the loop below has taken the first parent key, and null for good when there is no
    // parent track.
    XMLElement* parentFrameXML = nullptr;
    // Wide: the durations of a file may sum past int's range.
    long long parentStart = 0;
    // Together with parentStart this marks the stretch the current parent key covers, from
    // parentStart up to but not including parentStart plus parentDuration.
    int parentDuration = 0;
    long long totalDuration = 0;

    for (XMLElement* frameXML = movBoneXml->FirstChildElement("f"); frameXML != nullptr;
         frameXML = frameXML->NextSiblingElement("f")) {
        // Moves on to the parent key covering this child key's start. With parent durations of 10
        // and 5, a child key at 0 gets the first, covering 0 to 9, and one at 12 gets the second,
        // covering 10 to 14. Starts do not go backwards, so the search need not restart. Past the
        // parent's end its last key stays in use.
        while (nextParentFrame != nullptr
               && (parentFrameXML == nullptr || totalDuration < parentStart
                   || totalDuration >= parentStart + parentDuration)) {
            parentStart += parentDuration;
            parentFrameXML = nextParentFrame;
            parentFrameXML->QueryIntAttribute("dr", &parentDuration);
            nextParentFrame = nextParentFrame->NextSiblingElement("f");
        }

        FrameData* frameData = decodeFrame(frameXML, parentFrameXML, boneData, dataInfo);
        // The key starts at the sum so far, taken before its own duration is added: durations of
        // 5, 10 and 3 give indices 0, 5 and 15.
        frameData->frameIndex = clampedFrames(static_cast<double>(totalDuration));
        // decodeFrame has already brought the duration into range, so it cannot be negative and
        // the sum does not shrink.
        totalDuration += frameData->duration;
        movBoneData->addFrameData(frameData);
        frameData->release();
    }
    // Set before appendClosingFrame, which places its copy at this index.
    movBoneData->duration = static_cast<float>(totalDuration);

    unwrapSkews(movBoneData);
    appendClosingFrame(movBoneData);
    return movBoneData;
}

// Reads one key frame and, given a parent key, works its pose out against the parent's. The place
// in the track is not known here; decodeMovementBone fills it in.
FrameData* DataReaderHelper::decodeFrame(XMLElement* frameXML, XMLElement* parentFrameXml, BoneData* /*boneData*/,
                                         _DataInfo* dataInfo)
{
    auto* frameData = new FrameData();
    if (const char* text = frameXML->Attribute("mov")) {
        frameData->movementName = text;
    }
    if (const char* text = frameXML->Attribute("evt")) {
        frameData->eventName = text;
    }
    if (const char* text = frameXML->Attribute("sd")) {
        frameData->soundName = text;
    }
    if (const char* text = frameXML->Attribute("sdE")) {
        frameData->soundEffectName = text;
    }
    frameXML->QueryBoolAttribute("tweenFrame", &frameData->tweened);

    // Picks one pair of names for the child and for the parent further down, so that both
    // positions come from the same kind of attribute.
    const bool lyraNames = dataInfo->flashToolVersion >= kVersion2_0;
    const char* xName = lyraNames ? "lyra_x" : "x";
    const char* yName = lyraNames ? "lyra_y" : "y";
    float x = 0.0f;
    float y = 0.0f;
    if (frameXML->QueryFloatAttribute(xName, &x) == tinyxml2::XML_SUCCESS) {
        frameData->x = x;
    }
    if (frameXML->QueryFloatAttribute(yName, &y) == tinyxml2::XML_SUCCESS) {
        // The file's y axis runs the other way, so the sign is turned: 20 becomes -20. The
        // temporary is needed because a missing attribute must leave the record's own default
        // alone.
        frameData->y = -y;
    }
    frameXML->QueryFloatAttribute("cX", &frameData->scaleX);
    frameXML->QueryFloatAttribute("cY", &frameData->scaleY);
    float skewX = 0.0f;
    float skewY = 0.0f;
    if (frameXML->QueryFloatAttribute("kX", &skewX) == tinyxml2::XML_SUCCESS) {
        frameData->skewX = skewX * kAngleToRadian;
    }
    if (frameXML->QueryFloatAttribute("kY", &skewY) == tinyxml2::XML_SUCCESS) {
        // Turning the y axis also turns the sense of this skew, so a kY of 90 degrees becomes
        // about -1.5708, while kX keeps its sign.
        frameData->skewY = skewY * -kAngleToRadian;
    }
    frameXML->QueryIntAttribute("dr", &frameData->duration);
    frameXML->QueryIntAttribute("dI", &frameData->displayIndex);
    frameXML->QueryIntAttribute("z", &frameData->zOrder);
    frameXML->QueryFloatAttribute("twR", &frameData->extraTurns);
    int blendMode = 0;
    // Converted only if the attribute is there, as mode 0 is a real blend and could not be told
    // from a missing one.
    if (frameXML->QueryIntAttribute("bd", &blendMode) == tinyxml2::XML_SUCCESS) {
        frameData->blendFunc = xmlBlend(blendMode);
    }

    // Colour applies only to keys that have this element; the others leave useColor at its
    // default.
    if (XMLElement* colorTransform = frameXML->FirstChildElement("colorTransform")) {
        // A channel whose multiplier or offset is missing reads as full multiplier, no offset.
        double alpha = 0, red = 0, green = 0, blue = 0;
        // Multipliers are percentages and offsets are added afterwards, in steps of the 0 to 255
        // range. A multiplier of 50 with an offset of 10 gives 127.5 + 10 = 137.5, stored as 137.
        double alphaM = 100, redM = 100, greenM = 100, blueM = 100;
        colorTransform->QueryDoubleAttribute("a", &alpha);
        colorTransform->QueryDoubleAttribute("r", &red);
        colorTransform->QueryDoubleAttribute("g", &green);
        colorTransform->QueryDoubleAttribute("b", &blue);
        colorTransform->QueryDoubleAttribute("aM", &alphaM);
        colorTransform->QueryDoubleAttribute("rM", &redM);
        colorTransform->QueryDoubleAttribute("gM", &greenM);
        colorTransform->QueryDoubleAttribute("bM", &blueM);
        auto channel = [](double multiplier, double offset) {
            // Multiplier × 2.55, taken as × 255 ÷ 100: 2.55 has no exact double, and a full
            // multiplier of 100 would otherwise truncate to 254.
            const double value = multiplier * 255.0 / 100.0 + offset;
            // Out-of-range text must not reach an undefined conversion.
            return static_cast<int>(std::max(-2147483648.0, std::min(2147483647.0, std::isnan(value) ? 0.0 : value)));
        };
        // The four values may still lie outside 0 to 255, for example 305 from a full multiplier
        // with an offset of 50; keepInRange at the end brings that to 255.
        frameData->useColor = true;
        frameData->a = channel(alphaM, alpha);
        frameData->r = channel(redM, red);
        frameData->g = channel(greenM, green);
        frameData->b = channel(blueM, blue);
    }

    frameData->easing = xmlEasing(frameXML);

    // The parent's attributes are read afresh from its element, with the same sign changes and the
    // same degree conversion as the child's, or the two poses would not match. Its scale is not
    // read: the matrix is built with a scale of 1 on both axes.
    if (parentFrameXml != nullptr) {
        float parentX = 0.0f;
        float parentY = 0.0f;
        float parentSkewX = 0.0f;
        float parentSkewY = 0.0f;
        parentFrameXml->QueryFloatAttribute(xName, &parentX);
        parentFrameXml->QueryFloatAttribute(yName, &parentY);
        parentFrameXml->QueryFloatAttribute("kX", &parentSkewX);
        parentFrameXml->QueryFloatAttribute("kY", &parentSkewY);
        // The parent pose goes straight to a matrix: a record made for it here would be
        // destroyed on the loader thread.
        TransformHelp::transformFromParent(
            *frameData, TransformHelp::poseMatrix(parentX, -parentY, parentSkewX * kAngleToRadian,
                                                  parentSkewY * -kAngleToRadian, 1.0f, 1.0f));
    }
    // Last, so that it sees the final colour, z order, duration and easing.
    keepInRange(frameData, dataInfo);
    return frameData;
}

// Reads one sub-image. XML gives the pivot in the image's own units, and it is stored as a
// fraction of the size, so width and height have to be read before the pivot is worked out.
TextureData* DataReaderHelper::decodeTexture(XMLElement* textureXML, _DataInfo* dataInfo)
{
    auto* textureData = new TextureData();
    if (const char* name = textureXML->Attribute("name")) {
        textureData->name = name;
    }
    const bool lyraNames = dataInfo->flashToolVersion >= kVersion2_0;
    float px = 0.0f;
    float py = 0.0f;
    textureXML->QueryFloatAttribute(lyraNames ? "lyra_pX" : "pX", &px);
    textureXML->QueryFloatAttribute(lyraNames ? "lyra_pY" : "pY", &py);
    textureXML->QueryFloatAttribute("width", &textureData->width);
    textureXML->QueryFloatAttribute("height", &textureData->height);
    // A sub-image without a size has no pivot to scale: it keeps the centre.
    if (textureData->width != 0.0f) {
        // A px of 30 in an image 120 wide gives 0.25. The division is also why a width of zero has
        // to be kept out.
        textureData->pivotX = px / textureData->width;
    }
    if (textureData->height != 0.0f) {
        // Measured from the opposite edge, because y is turned: a py of 20 in a height of 80 gives
        // (80 - 20) / 80 = 0.75.
        textureData->pivotY = (textureData->height - py) / textureData->height;
    }

    for (XMLElement* contourXML = textureXML->FirstChildElement("con"); contourXML != nullptr;
         contourXML = contourXML->NextSiblingElement("con")) {
        ContourData* contourData = decodeContour(contourXML, dataInfo);
        textureData->addContourData(contourData);
        contourData->release();
    }
    return textureData;
}

// Points keep the file's order but have their y turned. The JSON and binary forms do the reverse:
// they leave y alone and take the points from last to first.
ContourData* DataReaderHelper::decodeContour(XMLElement* contourXML, _DataInfo* /*dataInfo*/)
{
    auto* contourData = new ContourData();
    for (XMLElement* vertexXML = contourXML->FirstChildElement("con_vt"); vertexXML != nullptr;
         vertexXML = vertexXML->NextSiblingElement("con_vt")) {
        // Declared inside the loop, so that a vertex with a missing coordinate gets 0 and not the
        // value of the vertex before it.
        float x = 0.0f;
        float y = 0.0f;
        vertexXML->QueryFloatAttribute("x", &x);
        vertexXML->QueryFloatAttribute("y", &y);
        contourData->addVertex(lyra::Vec2(x, -y));
    }
    return contourData;
}

// ---------------------------------------------------------------------------------------------
// JSON

void DataReaderHelper::addDataFromJsonCache(const std::string& fileContent, _DataInfo* dataInfo)
{
    // A UTF-8 byte order mark may stand in front of the text. It is not part of the JSON, so the
    // parser starts after its three bytes.
    std::size_t start = 0;
    if (fileContent.size() > 2 && static_cast<unsigned char>(fileContent[0]) == 0xEF
        && static_cast<unsigned char>(fileContent[1]) == 0xBB && static_cast<unsigned char>(fileContent[2]) == 0xBF) {
        start = 3;
    }
    rapidjson::Document json;
    // Parsing uses the remaining length as well as the pointer, so both have to move by the same
    // start.
    if (!parseJson(json, fileContent.c_str() + start, fileContent.size() - start)) {
        // (An empty text is a missing file, said already, or one with nothing to read.)
        if (!fileContent.empty()) {
            lyra::FileUtils::noteFileNotRead(dataInfo->filename, "not well-formed JSON: cut short?");
        }
        return;
    }
    // The lookups below go by member name, which needs an object at the top; a lone array or
    // number is well-formed JSON but holds nothing to look up.
    if (!json.IsObject()) {
        lyra::FileUtils::noteFileNotRead(dataInfo->filename, "its JSON is not an object");
        return;
    }
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    // Read before any section, since positions are multiplied by it as they are decoded.
    dataInfo->contentScale = dictionary->getFloatValue_json(json, "content_scale", 1.0f);
    // This pass only gathers notes. The counts below are still asked for each section.
    for (const char* key : {"armature_data", "animation_data", "texture_data", "config_file_path"}) {
        arrayReadable(json, key, "", dataInfo);
    }

    // Skeletons first: decodeArmature stores its version in dataInfo, and the key frames below are
    // read by that version. With several skeletons in a file, the last one's version applies to
    // all its animations.
    const int armatureCount = dictionary->getArrayCount_json(json, "armature_data");
    for (int i = 0; i < armatureCount; ++i) {
        registerArmature(decodeArmature(dictionary->getDictionaryFromArray_json(json, "armature_data", i), dataInfo),
                         dataInfo);
    }
    const int animationCount = dictionary->getArrayCount_json(json, "animation_data");
    for (int i = 0; i < animationCount; ++i) {
        registerAnimation(
            decodeAnimation(dictionary->getDictionaryFromArray_json(json, "animation_data", i), dataInfo), dataInfo);
    }
    const int textureCount = dictionary->getArrayCount_json(json, "texture_data");
    for (int i = 0; i < textureCount; ++i) {
        registerTexture(decodeTexture(dictionary->getDictionaryFromArray_json(json, "texture_data", i)), dataInfo);
    }

    // Sheets are named after all the records are done, and only if the setting asks for it;
    // otherwise the list of paths is ignored.
    if (autoLoadsSpriteFiles(dataInfo)) {
        const int length = dictionary->getArrayCount_json(json, "config_file_path");
        for (int i = 0; i < length; ++i) {
            const char* path = dictionary->getStringValueFromArray_json(json, "config_file_path", i);
            // An entry that is not a text ends the list: those after it are not loaded either.
            if (path == nullptr) {
                break;
            }
            addNamedSpriteSheet(path, dataInfo);
        }
    }
}

// Decodes a skeleton and, as a side effect, sets the version that the node and track decoders go
// by until the next skeleton is read.
ArmatureData* DataReaderHelper::decodeArmature(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    auto* armatureData = new ArmatureData();
    if (const char* name = dictionary->getStringValue_json(json, "name")) {
        armatureData->name = name;
    }
    // Data without a version counts as 0.1, below every threshold here, and so is read in the
    // oldest way: durations instead of indices, skews unwrapped and colour in the old place.
    const float version = dictionary->getFloatValue_json(json, "version", 0.1f);
    armatureData->dataVersion = version;
    // Set before the bones are decoded, as decodeNode already needs it for their colour.
    dataInfo->lyStudioVersion = version;

    arrayReadable(json, "bone_data", "armature \"" + armatureData->name + "\": ", dataInfo);
    std::vector<std::string> boneOrder;
    const int length = dictionary->getArrayCount_json(json, "bone_data");
    for (int i = 0; i < length; ++i) {
        BoneData* boneData = decodeBone(dictionary->getDictionaryFromArray_json(json, "bone_data", i), dataInfo);
        // The name is the key the bone is stored under, so it is looked up after decodeBone has
        // filled it in.
        keepDisplaced(armatureData->bones.at(boneData->name), dataInfo);
        armatureData->addBoneData(boneData);
        boneOrder.push_back(boneData->name);
        boneData->release();
    }
    noteMissingParents(armatureData, boneOrder, dataInfo);
    return armatureData;
}

// A bone has a rest pose of its own in this form, which decodeNode reads with the same keys as a
// key frame's.
BoneData* DataReaderHelper::decodeBone(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    auto* boneData = new BoneData();
    decodeNode(boneData, json, dataInfo);
    if (const char* name = dictionary->getStringValue_json(json, "name")) {
        boneData->name = name;
    }
    if (const char* parent = dictionary->getStringValue_json(json, "parent")) {
        boneData->parentName = parent;
    }
    arrayReadable(json, "display_data", "bone \"" + boneData->name + "\": ", dataInfo);
    const int length = dictionary->getArrayCount_json(json, "display_data");
    for (int i = 0; i < length; ++i) {
        DisplayData* displayData =
            decodeBoneDisplay(dictionary->getDictionaryFromArray_json(json, "display_data", i), dataInfo);
        boneData->addDisplayData(displayData);
        displayData->release();
    }
    // Comes after the names and the pose, because it checks the z order and colour that decodeNode
    // stored and quotes the name in its notes.
    keepInRange(boneData, dataInfo);
    return boneData;
}

DisplayData* DataReaderHelper::decodeBoneDisplay(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    // A display without a type is a sprite. The type decides the class of the record and which of
    // the keys are looked at.
    const int displayType = dictionary->getIntValue_json(json, "displayType", DISPLAY_SPRITE);
    DisplayData* displayData = nullptr;
    switch (displayType) {
    case DISPLAY_SPRITE: {
        auto* sprite = new SpriteDisplayData();
        if (const char* name = dictionary->getStringValue_json(json, "name")) {
            sprite->displayName = name;
        }
        // The skin is a list in the file, and its first entry is used. Without one, the record's
        // own skin pose stays.
        const rapidjson::Value& skin = dictionary->getSubDictionary_json(json, "skin_data", 0);
        if (!skin.IsNull()) {
            BaseData& skinData = sprite->skinData;
            // Offsets are lengths and follow the content scale, with 10 at a scale of 0.5 giving
            // 5. Scales and skews are not lengths and stay as they are.
            skinData.x = dictionary->getFloatValue_json(skin, "x", 0.0f) * dataInfo->contentScale;
            skinData.y = dictionary->getFloatValue_json(skin, "y", 0.0f) * dataInfo->contentScale;
            skinData.scaleX = dictionary->getFloatValue_json(skin, "cX", 1.0f);
            skinData.scaleY = dictionary->getFloatValue_json(skin, "cY", 1.0f);
            skinData.skewX = dictionary->getFloatValue_json(skin, "kX", 1.0f);
            skinData.skewY = dictionary->getFloatValue_json(skin, "kY", 1.0f);
        }
        displayData = sprite;
        break;
    }
    case DISPLAY_ARMATURE: {
        displayData = new ArmatureDisplayData();
        if (const char* name = dictionary->getStringValue_json(json, "name")) {
            displayData->displayName = name;
        }
        break;
    }
    case DISPLAY_PARTICLE: {
        displayData = new ParticleDisplayData();
        if (const char* plist = dictionary->getStringValue_json(json, "plist")) {
            // A particle file is named relative to the armature file, so its folder is put in
            // front: "anim/" and "fire.plist" give "anim/fire.plist". Without the key the name
            // stays at its default.
            displayData->displayName = dataInfo->baseFilePath + plist;
        }
        break;
    }
    default:
        displayData = new SpriteDisplayData();
        break;
    }
    displayData->displayType = displayType;
    return displayData;
}

// No skeleton is looked up here, unlike in the XML form: key frames in JSON are taken as they
// stand, without being worked out against a parent.
AnimationData* DataReaderHelper::decodeAnimation(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    auto* aniData = new AnimationData();
    if (const char* name = dictionary->getStringValue_json(json, "name")) {
        aniData->name = name;
    }
    arrayReadable(json, "mov_data", "animation \"" + aniData->name + "\": ", dataInfo);
    const int length = dictionary->getArrayCount_json(json, "mov_data");
    for (int i = 0; i < length; ++i) {
        MovementData* movementData =
            decodeMovement(dictionary->getDictionaryFromArray_json(json, "mov_data", i), dataInfo);
        // A movement whose name was already used takes the earlier one's place.
        keepDisplaced(aniData->movements.at(movementData->name), dataInfo);
        aniData->addMovement(movementData);
        movementData->release();
    }
    return aniData;
}

MovementData* DataReaderHelper::decodeMovement(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    auto* movementData = new MovementData();
    // Movements loop unless the file says otherwise.
    movementData->loop = dictionary->getBooleanValue_json(json, "lp", true);
    movementData->durationTween = dictionary->getIntValue_json(json, "drTW", 0);
    movementData->durationTo = dictionary->getIntValue_json(json, "to", 0);
    movementData->duration = dictionary->getIntValue_json(json, "dr", 0);
    movementData->scale = dictionary->checkObjectExist_json(json, "dr") ? dictionary->getFloatValue_json(json, "sc", 1.0f)
                                                                         : 1.0f;
    // The raw code is stored and is checked against the known ones by keepInRange below.
    movementData->easing = dictionary->getIntValue_json(json, "twE", 0);
    if (const char* name = dictionary->getStringValue_json(json, "name")) {
        movementData->name = name;
    }
    arrayReadable(json, "mov_bone_data", "movement \"" + movementData->name + "\": ", dataInfo);
    const int length = dictionary->getArrayCount_json(json, "mov_bone_data");
    for (int i = 0; i < length; ++i) {
        MovementBoneData* movBoneData =
            decodeMovementBone(dictionary->getDictionaryFromArray_json(json, "mov_bone_data", i), dataInfo);
        // Of two tracks for one bone the later stays; the earlier is kept from dying on the loader
        // thread.
        keepDisplaced(movementData->boneMovements.at(movBoneData->name), dataInfo);
        movementData->addMovementBoneData(movBoneData);
        movBoneData->release();
    }
    keepInRange(movementData, dataInfo);
    return movementData;
}

// Handles two layouts. Older data gives each key a duration, so indices are added up here and a
// closing key is appended. Newer data gives each key its own index and needs neither.
MovementBoneData* DataReaderHelper::decodeMovementBone(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    auto* movBoneData = new MovementBoneData();
    movBoneData->delay = dictionary->getFloatValue_json(json, "dl", 0.0f);
    if (const char* name = dictionary->getStringValue_json(json, "name")) {
        movBoneData->name = name;
    }
    arrayReadable(json, "frame_data", "the track of bone \"" + movBoneData->name + "\": ", dataInfo);
    const int length = dictionary->getArrayCount_json(json, "frame_data");
    for (int i = 0; i < length; ++i) {
        FrameData* frameData = decodeFrame(dictionary->getDictionaryFromArray_json(json, "frame_data", i), dataInfo);
        // The duration field doubles as the running total: keys lasting 3 and 4 frames get the
        // indices 0 and 3 and leave a total of 7, where the closing key then goes.
        if (dataInfo->lyStudioVersion < kVersionCombined) {
            frameData->frameIndex = clampedFrames(movBoneData->duration);
            movBoneData->duration += static_cast<float>(frameData->duration);
        }
        movBoneData->addFrameData(frameData);
        frameData->release();
    }
    // Waits until the whole track is in, as it compares each key with the next one.
    if (dataInfo->lyStudioVersion < kVersionChangeRotationRange) {
        unwrapSkews(movBoneData);
    }
    // The same limit as inside the loop: only then has the duration been added up from the keys,
    // and the closing key is placed by it.
    if (dataInfo->lyStudioVersion < kVersionCombined) {
        appendClosingFrame(movBoneData);
    }
    return movBoneData;
}

// Reads one key frame. By the version it takes either the duration, leaving the index to
// decodeMovementBone, or the index straight from the file.
FrameData* DataReaderHelper::decodeFrame(const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    auto* frameData = new FrameData();
    decodeNode(frameData, json, dataInfo);
    frameData->easing = dictionary->getIntValue_json(json, "twE", 0);
    frameData->displayIndex = dictionary->getIntValue_json(json, "dI", 0);
    // The blend is stored as the two factors themselves, not as a mode number as in XML. Each has
    // its own default, so one may be missing.
    frameData->blendFunc.src = static_cast<uint32_t>(dictionary->getIntValue_json(json, "bd_src", 770));
    frameData->blendFunc.dst = static_cast<uint32_t>(dictionary->getIntValue_json(json, "bd_dst", 771));
    frameData->tweened = dictionary->getBooleanValue_json(json, "tweenFrame", true);
    if (const char* event = dictionary->getStringValue_json(json, "evt")) {
        frameData->eventName = event;
    }
    if (dataInfo->lyStudioVersion < kVersionCombined) {
        // A key without a duration lasts one frame. A default of 0 would put the next key on the
        // same index.
        frameData->duration = dictionary->getIntValue_json(json, "dr", 1);
    } else {
        frameData->frameIndex = dictionary->getIntValue_json(json, "fi", 0);
    }
    const int length = dictionary->getArrayCount_json(json, "twEP");
    // Allocated only when there are parameters, so the pointer and the count stay at their
    // defaults together. The record owns the array, which has to come from new[].
    if (length > 0) {
        frameData->easingParams = new float[static_cast<std::size_t>(length)];
        frameData->easingParamCount = length;
        for (int i = 0; i < length; ++i) {
            frameData->easingParams[i] = dictionary->getFloatValueFromArray_json(json, "twEP", i, 0.0f);
        }
    }
    keepInRange(frameData, dataInfo);
    return frameData;
}

// Needs no _DataInfo, since nothing here depends on version or scale: sizes, pivots and contour
// points are taken as the file has them. The pivot is stored without being divided by the size,
// unlike in XML.
TextureData* DataReaderHelper::decodeTexture(const rapidjson::Value& json)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    auto* textureData = new TextureData();
    if (const char* name = dictionary->getStringValue_json(json, "name")) {
        textureData->name = name;
    }
    textureData->width = dictionary->getFloatValue_json(json, "width", 0.0f);
    textureData->height = dictionary->getFloatValue_json(json, "height", 0.0f);
    textureData->pivotX = dictionary->getFloatValue_json(json, "pX", 0.0f);
    textureData->pivotY = dictionary->getFloatValue_json(json, "pY", 0.0f);
    const int length = dictionary->getArrayCount_json(json, "contour_data");
    for (int i = 0; i < length; ++i) {
        ContourData* contourData = decodeContour(dictionary->getDictionaryFromArray_json(json, "contour_data", i));
        textureData->addContourData(contourData);
        contourData->release();
    }
    return textureData;
}

ContourData* DataReaderHelper::decodeContour(const rapidjson::Value& json)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    auto* contourData = new ContourData();
    const int length = dictionary->getArrayCount_json(json, "vertex");
    // From last to first, so points A, B, C are stored as C, B, A and the polygon runs the
    // opposite way round.
    for (int i = length - 1; i >= 0; --i) {
        const rapidjson::Value& vertex = dictionary->getDictionaryFromArray_json(json, "vertex", i);
        contourData->addVertex(lyra::Vec2(dictionary->getFloatValue_json(vertex, "x", 0.0f),
                                          dictionary->getFloatValue_json(vertex, "y", 0.0f)));
    }
    return contourData;
}

// Reads what bones and key frames have in common. It needs contentScale and lyStudioVersion to be
// set already, and leaves range checks to the caller, which still has fields to add.
void DataReaderHelper::decodeNode(BaseData* node, const rapidjson::Value& json, _DataInfo* dataInfo)
{
    DictionaryHelper* dictionary = DictionaryHelper::getInstance();
    // Positions alone follow the content scale: an x of 100 at a scale of 0.5 is stored as 50.
    node->x = dictionary->getFloatValue_json(json, "x", 0.0f) * dataInfo->contentScale;
    node->y = dictionary->getFloatValue_json(json, "y", 0.0f) * dataInfo->contentScale;
    node->zOrder = dictionary->getIntValue_json(json, "z", 0);
    node->skewX = dictionary->getFloatValue_json(json, "kX", 0.0f);
    node->skewY = dictionary->getFloatValue_json(json, "kY", 0.0f);
    node->scaleX = dictionary->getFloatValue_json(json, "cX", 1.0f);
    node->scaleY = dictionary->getFloatValue_json(json, "cY", 1.0f);

    // Shared by both places a colour may stand. A channel that is missing reads as 255, and
    // useColor marks that the file did give a colour.
    auto readColour = [&](const rapidjson::Value& colour) {
        node->a = dictionary->getIntValue_json(colour, "a", 255);
        node->r = dictionary->getIntValue_json(colour, "r", 255);
        node->g = dictionary->getIntValue_json(colour, "g", 255);
        node->b = dictionary->getIntValue_json(colour, "b", 255);
        node->useColor = true;
    };
    // Newer data names its colour, and a node without one keeps the record's defaults. Older data
    // has it as the first element of a node written as a list; a node that is an object gets no
    // colour from there.
    if (dataInfo->lyStudioVersion >= kVersionColorReading) {
        if (dictionary->checkObjectExist_json(json, "color")) {
            readColour(dictionary->getSubDictionary_json(json, "color"));
        }
    } else if (json.IsArray() && json.Size() > 0) {
        readColour(dictionary->getSubDictionary_json(json, 0));
    }
}

// ---------------------------------------------------------------------------------------------
// Binary container

void DataReaderHelper::addDataFromBinaryCache(const char* fileContent, std::size_t size, _DataInfo* dataInfo)
{
    // The scale starts at 1 and changes if the file holds a content_scale entry.
    dataInfo->contentScale = 1.0f;
    // The container is read in place and rewrites some of its texts: it gets its own copy.
    std::vector<char> buffer(fileContent, fileContent + size);
    // Nodes and texts belong to the loader and the buffer behind it, so both must outlive the
    // decoding. The records keep copies of the texts they need.
    CocoLoader loader;
    if (!loader.ReadCocoBinBuff(buffer.data(), buffer.size())) {
        if (size > 0) {
            lyra::FileUtils::noteFileNotRead(dataInfo->filename, "not an editor binary file: cut short?");
        }
        return;
    }
    stExpCocoNode* root = loader.GetRootCocoNode();
    // The children are told apart by name, which only an object's children have.
    if (root == nullptr || root->GetType(&loader) != static_cast<int>(CocoValueKind::Object)) {
        lyra::FileUtils::noteFileNotRead(dataInfo->filename, "the binary file holds no object at its top");
        return;
    }
    const int count = root->GetChildNum();
    stExpCocoNode* children = root->GetChildArray(&loader);
    // Sections are taken in the order in which they stand in the file, unlike in the other two
    // forms. The content scale therefore has to stand before what it scales, and the skeletons
    // before the animations that are read by their version.
    for (int i = 0; i < count; ++i) {
        stExpCocoNode* child = &children[i];
        const int sectionCount = child->GetChildNum();
        if (cocoNamed(&loader, child, "content_scale")) {
            dataInfo->contentScale = cocoFloat(&loader, child, dataInfo->contentScale);
        } else if (cocoNamed(&loader, child, "armature_data")) {
            stExpCocoNode* items = child->GetChildArray(&loader);
            for (int j = 0; j < sectionCount; ++j) {
                registerArmature(decodeArmature(&loader, &items[j], dataInfo), dataInfo);
            }
        } else if (cocoNamed(&loader, child, "animation_data")) {
            stExpCocoNode* items = child->GetChildArray(&loader);
            for (int j = 0; j < sectionCount; ++j) {
                registerAnimation(decodeAnimation(&loader, &items[j], dataInfo), dataInfo);
            }
        } else if (cocoNamed(&loader, child, "texture_data")) {
            stExpCocoNode* items = child->GetChildArray(&loader);
            for (int j = 0; j < sectionCount; ++j) {
                registerTexture(decodeTexture(&loader, &items[j]), dataInfo);
            }
        }
    }

    // Everything is registered or pending by now; what is left is the sprite sheets, which the
    // setting may rule out.
    if (!autoLoadsSpriteFiles(dataInfo) || count == 0) {
        return;
    }
    // A second pass, so that sheets are named after all the records wherever the list stands in
    // the file.
    for (int i = 0; i < count; ++i) {
        stExpCocoNode* child = &children[i];
        if (!cocoNamed(&loader, child, "config_file_path")) {
            continue;
        }
        const int pathCount = child->GetChildNum();
        stExpCocoNode* paths = child->GetChildArray(&loader);
        for (int j = 0; j < pathCount; ++j) {
            const char* path = paths[j].GetValue(&loader);
            // An empty path ends the whole reading of sheets, not just this entry.
            if (path == nullptr || path[0] == '\0') {
                return;
            }
            addNamedSpriteSheet(path, dataInfo);
        }
    }
}

// Goes by position, not by name: child 1 is the version, child 2 the name and child 3 the bones.
// Each is read only if the node has that many children, so a short node gives a skeleton with
// defaults.
ArmatureData* DataReaderHelper::decodeArmature(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo)
{
    auto* armatureData = new ArmatureData();
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    if (length > 1) {
        armatureData->dataVersion = cocoFloat(cocoLoader, &children[1], armatureData->dataVersion);
    }
    // Set even when the version was missing, in which case it is the record's default, and set
    // before the bones, whose colour is read by it.
    dataInfo->lyStudioVersion = armatureData->dataVersion;
    if (length > 2) {
        if (const char* name = children[2].GetValue(cocoLoader)) {
            // The text is copied, as the buffer it lies in goes away at the end of the read.
            armatureData->name = name;
        }
    }
    if (length > 3) {
        std::vector<std::string> boneOrder;
        const int boneCount = children[3].GetChildNum();
        stExpCocoNode* bones = children[3].GetChildArray(cocoLoader);
        for (int i = 0; i < boneCount; ++i) {
            BoneData* boneData = decodeBone(cocoLoader, &bones[i], dataInfo);
            keepDisplaced(armatureData->bones.at(boneData->name), dataInfo);
            armatureData->addBoneData(boneData);
            boneOrder.push_back(boneData->name);
            boneData->release();
        }
        noteMissingParents(armatureData, boneOrder, dataInfo);
    }
    return armatureData;
}

// The shared pose is read first by decodeNode. The same children are then walked again for the
// bone's own keys, which may stand in any order.
BoneData* DataReaderHelper::decodeBone(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo)
{
    auto* boneData = new BoneData();
    decodeNode(boneData, cocoLoader, cocoNode, dataInfo);
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < length; ++i) {
        stExpCocoNode* child = &children[i];
        if (cocoNamed(cocoLoader, child, "name")) {
            boneData->name = child->GetValue(cocoLoader);
        } else if (cocoNamed(cocoLoader, child, "parent")) {
            boneData->parentName = child->GetValue(cocoLoader);
        } else if (cocoNamed(cocoLoader, child, "display_data")) {
            const int displayCount = child->GetChildNum();
            stExpCocoNode* displays = child->GetChildArray(cocoLoader);
            for (int j = 0; j < displayCount; ++j) {
                DisplayData* displayData = decodeBoneDisplay(cocoLoader, &displays[j], dataInfo);
                // A display not laid out as expected gives no record, so the bone has one display
                // fewer and the later ones move up an index.
                if (displayData == nullptr) {
                    continue;
                }
                boneData->addDisplayData(displayData);
                displayData->release();
            }
        }
    }
    keepInRange(boneData, dataInfo);
    return boneData;
}

// Returns null when the second child is not the display type. The layout is partly fixed: for a
// sprite, child 0 holds the name and child 2 the list of skins, while the keys inside a skin are
// found by name.
DisplayData* DataReaderHelper::decodeBoneDisplay(CocoLoader* cocoLoader, stExpCocoNode* cocoNode,
                                                 _DataInfo* dataInfo)
{
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    if (length < 2 || !cocoNamed(cocoLoader, &children[1], "displayType")) {
        return nullptr;
    }
    const int displayType = cocoInt(cocoLoader, &children[1], DISPLAY_SPRITE);
    DisplayData* displayData = nullptr;
    switch (displayType) {
    case DISPLAY_SPRITE: {
        auto* sprite = new SpriteDisplayData();
        sprite->displayName = children[0].GetValue(cocoLoader);
        if (length > 2 && children[2].GetChildNum() > 0) {
            // GetChildArray gives the first skin of the list, and the rest are not looked at. The
            // test for children above keeps this from being done on an empty list.
            stExpCocoNode* skin = children[2].GetChildArray(cocoLoader);
            const int skinKeys = skin->GetChildNum();
            stExpCocoNode* keys = skin->GetChildArray(cocoLoader);
            BaseData& skinData = sprite->skinData;
            for (int i = 0; i < skinKeys; ++i) {
                stExpCocoNode* key = &keys[i];
                if (cocoNamed(cocoLoader, key, "x")) {
                    skinData.x = cocoFloat(cocoLoader, key, 0.0f) * dataInfo->contentScale;
                } else if (cocoNamed(cocoLoader, key, "y")) {
                    skinData.y = cocoFloat(cocoLoader, key, 0.0f) * dataInfo->contentScale;
                } else if (cocoNamed(cocoLoader, key, "cX")) {
                    // The present value serves as the default, so a key with an empty text changes
                    // nothing. Positions use 0 instead.
                    skinData.scaleX = cocoFloat(cocoLoader, key, skinData.scaleX);
                } else if (cocoNamed(cocoLoader, key, "cY")) {
                    skinData.scaleY = cocoFloat(cocoLoader, key, skinData.scaleY);
                } else if (cocoNamed(cocoLoader, key, "kX")) {
                    skinData.skewX = cocoFloat(cocoLoader, key, skinData.skewX);
                } else if (cocoNamed(cocoLoader, key, "kY")) {
                    skinData.skewY = cocoFloat(cocoLoader, key, skinData.skewY);
                }
            }
        }
        displayData = sprite;
        break;
    }
    case DISPLAY_ARMATURE:
        displayData = new ArmatureDisplayData();
        displayData->displayName = cocoNode->GetValue(cocoLoader);
        break;
    case DISPLAY_PARTICLE:
        displayData = new ParticleDisplayData();
        // The path is searched for by name among all the children, and the armature file's folder
        // is put in front as in the JSON form.
        for (int i = 0; i < length; ++i) {
            if (cocoNamed(cocoLoader, &children[i], "plist")) {
                displayData->displayName = dataInfo->baseFilePath + children[i].GetValue(cocoLoader);
            }
        }
        break;
    default:
        displayData = new SpriteDisplayData();
        break;
    }
    displayData->displayType = displayType;
    return displayData;
}

// Children are matched by name, so the name may stand before or after the movements; nothing in
// them depends on it.
AnimationData* DataReaderHelper::decodeAnimation(CocoLoader* cocoLoader, stExpCocoNode* cocoNode,
                                                 _DataInfo* dataInfo)
{
    auto* aniData = new AnimationData();
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < length; ++i) {
        stExpCocoNode* child = &children[i];
        if (cocoNamed(cocoLoader, child, "name")) {
            aniData->name = child->GetValue(cocoLoader);
        } else if (cocoNamed(cocoLoader, child, "mov_data")) {
            const int movementCount = child->GetChildNum();
            stExpCocoNode* movements = child->GetChildArray(cocoLoader);
            for (int j = 0; j < movementCount; ++j) {
                MovementData* movementData = decodeMovement(cocoLoader, &movements[j], dataInfo);
                keepDisplaced(aniData->movements.at(movementData->name), dataInfo);
                aniData->addMovement(movementData);
                movementData->release();
            }
        }
    }
    return aniData;
}

// Every child is looked at once and its name decides the field. Keys that are absent leave the
// record's defaults, apart from the scale, which is set to 1 beforehand.
MovementData* DataReaderHelper::decodeMovement(CocoLoader* cocoLoader, stExpCocoNode* cocoNode,
                                               _DataInfo* dataInfo)
{
    auto* movementData = new MovementData();
    movementData->scale = 1.0f;
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < length; ++i) {
        stExpCocoNode* child = &children[i];
        const char* value = child->GetValue(cocoLoader);
        const bool hasValue = value != nullptr && value[0] != '\0';
        if (cocoNamed(cocoLoader, child, "name")) {
            movementData->name = value;
        } else if (cocoNamed(cocoLoader, child, "lp")) {
            // An empty text means that it loops, as does "1"; any other text, such as "0", means
            // that it does not.
            movementData->loop = !hasValue || std::strcmp(value, "1") == 0;
        } else if (cocoNamed(cocoLoader, child, "drTW")) {
            movementData->durationTween = cocoInt(cocoLoader, child, 0);
        } else if (cocoNamed(cocoLoader, child, "to")) {
            movementData->durationTo = cocoInt(cocoLoader, child, 0);
        } else if (cocoNamed(cocoLoader, child, "dr")) {
            movementData->duration = cocoInt(cocoLoader, child, 0);
        } else if (cocoNamed(cocoLoader, child, "sc")) {
            movementData->scale = cocoFloat(cocoLoader, child, 1.0f);
        } else if (cocoNamed(cocoLoader, child, "twE")) {
            movementData->easing = cocoInt(cocoLoader, child, 0);
        } else if (cocoNamed(cocoLoader, child, "mov_bone_data")) {
            const int trackCount = child->GetChildNum();
            stExpCocoNode* tracks = child->GetChildArray(cocoLoader);
            for (int j = 0; j < trackCount; ++j) {
                MovementBoneData* movBoneData = decodeMovementBone(cocoLoader, &tracks[j], dataInfo);
                // Same rule as in JSON: the later of two tracks with one name stays.
                keepDisplaced(movementData->boneMovements.at(movBoneData->name), dataInfo);
                movementData->addMovementBoneData(movBoneData);
                movBoneData->release();
            }
        }
    }
    // After the loop, because the name and the lengths may come in any order and the notes quote
    // the name.
    keepInRange(movementData, dataInfo);
    return movementData;
}

// Follows the JSON decoder's two layouts: below kVersionCombined indices are summed from
// durations, and from it on the keys carry their own.
MovementBoneData* DataReaderHelper::decodeMovementBone(CocoLoader* cocoLoader, stExpCocoNode* cocoNode,
                                                       _DataInfo* dataInfo)
{
    auto* movBoneData = new MovementBoneData();
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < length; ++i) {
        stExpCocoNode* child = &children[i];
        if (cocoNamed(cocoLoader, child, "name")) {
            movBoneData->name = child->GetValue(cocoLoader);
        } else if (cocoNamed(cocoLoader, child, "dl")) {
            movBoneData->delay = cocoFloat(cocoLoader, child, movBoneData->delay);
        } else if (cocoNamed(cocoLoader, child, "frame_data")) {
            const int frameCount = child->GetChildNum();
            stExpCocoNode* frames = child->GetChildArray(cocoLoader);
            for (int j = 0; j < frameCount; ++j) {
                FrameData* frameData = decodeFrame(cocoLoader, &frames[j], dataInfo);
                if (dataInfo->lyStudioVersion < kVersionCombined) {
                    // clampedFrames turns the float total into an index. Keys lasting 2, 2 and 6
                    // frames stand at 0, 2 and 4, and the total of 10 is where the closing key
                    // goes.
                    frameData->frameIndex = clampedFrames(movBoneData->duration);
                    movBoneData->duration += static_cast<float>(frameData->duration);
                }
                movBoneData->addFrameData(frameData);
                frameData->release();
            }
        }
    }
    if (dataInfo->lyStudioVersion < kVersionChangeRotationRange) {
        // Placed after the walk over the children, so that it sees the full track whatever the
        // order of the keys in the file.
        unwrapSkews(movBoneData);
    }
    if (dataInfo->lyStudioVersion < kVersionCombined) {
        appendClosingFrame(movBoneData);
    }
    return movBoneData;
}

// Reads the shared pose first and then the key frame's own entries by name. The duration and the
// index exclude each other by version, as in JSON: the one that does not apply is passed over even
// if the file has it.
FrameData* DataReaderHelper::decodeFrame(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo)
{
    auto* frameData = new FrameData();
    decodeNode(frameData, cocoLoader, cocoNode, dataInfo);
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < length; ++i) {
        stExpCocoNode* child = &children[i];
        const char* value = child->GetValue(cocoLoader);
        const bool hasValue = value != nullptr && value[0] != '\0';
        if (cocoNamed(cocoLoader, child, "twE")) {
            frameData->easing = cocoInt(cocoLoader, child, 0);
        } else if (cocoNamed(cocoLoader, child, "dI")) {
            frameData->displayIndex = cocoInt(cocoLoader, child, frameData->displayIndex);
        } else if (cocoNamed(cocoLoader, child, "bd_src")) {
            frameData->blendFunc.src = static_cast<uint32_t>(cocoInt(cocoLoader, child, 770));
        } else if (cocoNamed(cocoLoader, child, "bd_dst")) {
            frameData->blendFunc.dst = static_cast<uint32_t>(cocoInt(cocoLoader, child, 771));
        } else if (cocoNamed(cocoLoader, child, "tweenFrame")) {
            // Read like the loop flag: empty or "1" means tweened, anything else not.
            frameData->tweened = !hasValue || std::strcmp(value, "1") == 0;
        } else if (cocoNamed(cocoLoader, child, "evt")) {
            // An empty event text is left out, so the record's event name stays as it was.
            if (hasValue) {
                frameData->eventName = value;
            }
        } else if (cocoNamed(cocoLoader, child, "dr")) {
            // From kVersionCombined on, the keys are placed by index and this entry is not used.
            if (dataInfo->lyStudioVersion < kVersionCombined) {
                frameData->duration = cocoInt(cocoLoader, child, 1);
            }
        } else if (cocoNamed(cocoLoader, child, "fi")) {
            // In older data this would be overwritten anyway, since decodeMovementBone sets the
            // index from the total.
            if (dataInfo->lyStudioVersion >= kVersionCombined) {
                frameData->frameIndex = cocoInt(cocoLoader, child, frameData->frameIndex);
            }
        } else if (cocoNamed(cocoLoader, child, "twEP")) {
            const int count = child->GetChildNum();
            // An earlier list on the same key frame is freed first, so that a repeated entry does
            // not leak it; delete[] on null does nothing.
            delete[] frameData->easingParams;
            frameData->easingParams = nullptr;
            // The pointer is null whenever the count is 0, and an array of exactly that many
            // values exists otherwise. Readers can rely on the two agreeing.
            frameData->easingParamCount = count;
            if (count > 0) {
                frameData->easingParams = new float[static_cast<std::size_t>(count)];
                stExpCocoNode* params = child->GetChildArray(cocoLoader);
                for (int j = 0; j < count; ++j) {
                    frameData->easingParams[j] = cocoFloat(cocoLoader, &params[j], 0.0f);
                }
            }
        }
    }
    keepInRange(frameData, dataInfo);
    return frameData;
}

// A missing or empty entry leaves the record's default in place, where the JSON form would store 0
// for a size or a pivot. Nothing here is scaled.
TextureData* DataReaderHelper::decodeTexture(CocoLoader* cocoLoader, stExpCocoNode* cocoNode)
{
    auto* textureData = new TextureData();
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < length; ++i) {
        stExpCocoNode* child = &children[i];
        if (cocoNamed(cocoLoader, child, "name")) {
            textureData->name = child->GetValue(cocoLoader);
        } else if (cocoNamed(cocoLoader, child, "width")) {
            textureData->width = cocoFloat(cocoLoader, child, textureData->width);
        } else if (cocoNamed(cocoLoader, child, "height")) {
            textureData->height = cocoFloat(cocoLoader, child, textureData->height);
        } else if (cocoNamed(cocoLoader, child, "pX")) {
            textureData->pivotX = cocoFloat(cocoLoader, child, textureData->pivotX);
        } else if (cocoNamed(cocoLoader, child, "pY")) {
            textureData->pivotY = cocoFloat(cocoLoader, child, textureData->pivotY);
        } else if (cocoNamed(cocoLoader, child, "contour_data")) {
            const int contourCount = child->GetChildNum();
            stExpCocoNode* contours = child->GetChildArray(cocoLoader);
            for (int j = 0; j < contourCount; ++j) {
                ContourData* contourData = decodeContour(cocoLoader, &contours[j]);
                // The texture record takes its own reference, and the decoder's one is released
                // after it.
                textureData->addContourData(contourData);
                contourData->release();
            }
        }
    }
    return textureData;
}

ContourData* DataReaderHelper::decodeContour(CocoLoader* cocoLoader, stExpCocoNode* cocoNode)
{
    auto* contourData = new ContourData();
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < length; ++i) {
        stExpCocoNode* child = &children[i];
        // Only the first child named "vertex" is used: the break after its points ends the search.
        // With no such child the contour is returned empty.
        if (!cocoNamed(cocoLoader, child, "vertex")) {
            continue;
        }
        const int vertexCount = child->GetChildNum();
        stExpCocoNode* vertices = child->GetChildArray(cocoLoader);
        // Read from last to first, so the points come out in the same order as from JSON.
        for (int j = vertexCount - 1; j >= 0; --j) {
            stExpCocoNode* vertex = &vertices[j];
            lyra::Vec2 point;
            // The coordinates go by position, x first and then y. The counts are checked
            // beforehand, so a vertex with one or none keeps the default for the rest.
            if (vertex->GetChildNum() > 0) {
                stExpCocoNode* coordinates = vertex->GetChildArray(cocoLoader);
                point.x = cocoFloat(cocoLoader, &coordinates[0], 0.0f);
                if (vertex->GetChildNum() > 1) {
                    point.y = cocoFloat(cocoLoader, &coordinates[1], 0.0f);
                }
            }
            contourData->addVertex(point);
        }
        break;
    }
    return contourData;
}

// Does for the binary form what the JSON decodeNode does, with one difference: most missing values
// keep what the node already holds instead of a default written here.
void DataReaderHelper::decodeNode(BaseData* node, CocoLoader* cocoLoader, stExpCocoNode* cocoNode,
                                  _DataInfo* dataInfo)
{
    const int length = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    auto readColour = [&](stExpCocoNode* colour) {
        // The channels go by position, in the order a, r, g, b, so exactly four are required.
        // Anything else leaves the node's values as they are.
        if (colour->GetType(cocoLoader) == static_cast<int>(CocoValueKind::Object) && colour->GetChildNum() == 4) {
            stExpCocoNode* channels = colour->GetChildArray(cocoLoader);
            node->a = cocoInt(cocoLoader, &channels[0], node->a);
            node->r = cocoInt(cocoLoader, &channels[1], node->r);
            node->g = cocoInt(cocoLoader, &channels[2], node->g);
            node->b = cocoInt(cocoLoader, &channels[3], node->b);
        }
    };
    for (int i = 0; i < length; ++i) {
        stExpCocoNode* child = &children[i];
        if (cocoNamed(cocoLoader, child, "x")) {
            // Scaled while being read, so a content scale that comes later in the file has no
            // effect on this node.
            node->x = cocoFloat(cocoLoader, child, 0.0f) * dataInfo->contentScale;
        } else if (cocoNamed(cocoLoader, child, "y")) {
            node->y = cocoFloat(cocoLoader, child, 0.0f) * dataInfo->contentScale;
        } else if (cocoNamed(cocoLoader, child, "z")) {
            node->zOrder = cocoInt(cocoLoader, child, node->zOrder);
        } else if (cocoNamed(cocoLoader, child, "kX")) {
            node->skewX = cocoFloat(cocoLoader, child, node->skewX);
        } else if (cocoNamed(cocoLoader, child, "kY")) {
            node->skewY = cocoFloat(cocoLoader, child, node->skewY);
        } else if (cocoNamed(cocoLoader, child, "cX")) {
            node->scaleX = cocoFloat(cocoLoader, child, node->scaleX);
        } else if (cocoNamed(cocoLoader, child, "cY")) {
            node->scaleY = cocoFloat(cocoLoader, child, node->scaleY);
        } else if (cocoNamed(cocoLoader, child, "color") && dataInfo->lyStudioVersion >= kVersionColorReading) {
            readColour(child);
            node->useColor = true;
        }
    }
    // In older data the colour is the node's first child, recognised by having children of its
    // own. A plain value there has none, and the node then gets no colour.
    if (dataInfo->lyStudioVersion < kVersionColorReading && length > 0 && children[0].GetChildNum() > 0) {
        node->useColor = true;
        readColour(&children[0]);
    }
}

// ---------------------------------------------------------------------------------------------
// Loader thread

void DataReaderHelper::addDataFromFileAsync(const std::string& imagePath, const std::string& plistPath,
                                            const std::string& filePath, Ref* target, lyra::SEL_SCHEDULE selector)
{
    // A path already listed is not read again, but the caller is still told, directly from this
    // call and not on a later frame. The file itself may still be waiting in a queue at that
    // point.
    if (std::find(_configFileList.begin(), _configFileList.end(), filePath) != _configFileList.end()) {
        if (target != nullptr && selector != nullptr) {
            // With nothing outstanding the progress is 1, which also avoids dividing by a total of
            // 0. With 4 files asked for and 1 still to come it is (4 - 1) / 4 = 0.75.
            const float progress = _asyncRefTotalCount == 0 && _asyncRefCount == 0
                                       ? 1.0f
                                       : static_cast<float>(_asyncRefTotalCount - _asyncRefCount)
                                             / static_cast<float>(_asyncRefTotalCount);
            (target->*selector)(progress);
        }
        return;
    }
    // Listed at once, so a second request made before this one is finished takes the branch above.
    _configFileList.push_back(filePath);
    // Named here, on the main thread; the loader thread then reads it as empty data.
    const bool missing = lyra::FileUtils::getInstance()->noteIfMissing(filePath);

    const std::string basePath = armatureBasePath(filePath);

    if (_asyncStructQueue == nullptr) {
        // Made here, before the loader thread could be the first to ask for it.
        DictionaryHelper::getInstance();
        // Both queues exist before the thread starts, as it looks into them straight away. They
        // and the thread are made once, on the first request, and then stay until the helper is
        // destroyed.
        _asyncStructQueue = new std::queue<_AsyncStruct*>();
        _dataQueue = new std::queue<_DataInfo*>();
        _needQuit = false;
        _loadingThread = new std::thread(&DataReaderHelper::loadData, this);
    }

    // The updates run only while something is outstanding: the first request starts them, and
    // addDataAsyncCallBack stops them after the last.
    if (_asyncRefCount == 0) {
        _asyncUpdate.start();
    }
    // The two counters are changed here and in addDataAsyncCallBack, both on the main thread, so
    // they need no lock.
    ++_asyncRefCount;
    ++_asyncRefTotalCount;

    if (target != nullptr) {
        // Keeps the target alive until its callback has been called, however long the file waits;
        // addDataAsyncCallBack or the destructor releases it.
        target->retain();
    }

    // Holds everything the loader thread needs as copies, so that it does not reach back to the
    // caller or the manager. It is owned by whichever queue or function has it at the moment, and
    // deleted in addDataAsyncCallBack or the destructor.
    auto* data = new _AsyncStruct();
    data->filename = filePath;
    data->baseFilePath = basePath;
    data->target = target;
    data->selector = selector;
    data->autoLoadSpriteFile = ArmatureDataManager::getInstance()->isAutoLoadSpriteFile();
    data->imagePath = imagePath;
    data->plistPath = plistPath;

    const int type = armatureConfigType(filePath);
    // A path of none of the three kinds reads nothing, as on the synchronous path; it still
    // travels through the queues so that its progress is reported in turn.
    data->configType = type;
    data->fileFound = !missing;
    // The file is read here, on the calling thread; just the decoding is left to the loader
    // thread.
    if (type != kConfigUnknown) {
        std::lock_guard<std::mutex> lock(_getFileMutex);
        lyra::FileUtils* fileUtils = lyra::FileUtils::getInstance();
        const std::string fullPath = fileUtils->fullPathForFilename(filePath);
        ssize_t size = 0;
        unsigned char* bytes = fileUtils->getFileData(fullPath, type == kConfigBinary ? "rb" : "r", &size);
        if (bytes != nullptr) {
            // Assigned with its size, so zero bytes inside a binary file are kept.
            data->fileContent.assign(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(size));
        }
        delete[] bytes;
    }

    {
        // Pushed before the notify below, and with this lock given up before the next one is
        // taken. loadData takes the two the other way round, the sleep mutex and then the queue's,
        // so holding both here could block the threads on each other.
        std::lock_guard<std::mutex> lock(_asyncStructQueueMutex);
        _asyncStructQueue->push(data);
    }
    {
        // Taken so that the wake-up cannot fall between the thread's check and its wait.
        std::lock_guard<std::mutex> lock(_sleepMutex);
    }
    _sleepCondition.notify_one();
}

// The loader thread's whole life: take a request, decode it, pass the result on, and sleep when
// there is none. No lock is held while decoding, so the main thread can go on adding requests and
// collecting results.
void DataReaderHelper::loadData()
{
    for (;;) {
        _AsyncStruct* data = nullptr;
        {
            // Held just long enough to take one request, in the order in which they were made.
            std::lock_guard<std::mutex> lock(_asyncStructQueueMutex);
            if (!_asyncStructQueue->empty()) {
                data = _asyncStructQueue->front();
                _asyncStructQueue->pop();
            }
        }

        if (data == nullptr) {
            std::unique_lock<std::mutex> lock(_sleepMutex);
            // Looked at only when no request was found, so those already queued are still decoded
            // before the thread ends.
            if (_needQuit) {
                return;
            }
            // The condition is checked before waiting and after each wake-up. A request that came
            // in since the look above is therefore not missed, and a wake-up without cause goes
            // back to sleep.
            _sleepCondition.wait(lock, [this] {
                if (_needQuit) {
                    return true;
                }
                std::lock_guard<std::mutex> queueLock(_asyncStructQueueMutex);
                return !_asyncStructQueue->empty();
            });
            // Nothing has been taken from the queue yet: the loop starts again and takes the
            // request, or finds the queue empty and the quit flag set.
            continue;
        }

        auto* dataInfo = new _DataInfo();
        // Being set, this tells the shared decoders to keep their records in the _DataInfo instead
        // of reaching for the manager.
        dataInfo->asyncStruct = data;
        dataInfo->filename = data->filename;
        dataInfo->baseFilePath = data->baseFilePath;
        // A missing, empty or unknown file decodes to nothing, but its result is still passed on,
        // so the count of outstanding files comes down.
        decodeFile(data->configType, data->fileFound, data->fileContent, dataInfo);

        std::lock_guard<std::mutex> lock(_dataInfoMutex);
        _dataQueue->push(dataInfo);
    }
}

// Finishes one decoded file per call, on the main thread: it registers the records, loads the
// sheets, updates the progress and tells the target. Taking one at a time spreads the work over
// several calls.
void DataReaderHelper::addDataAsyncCallBack(float /*dt*/)
{
    _DataInfo* dataInfo = nullptr;
    {
        std::lock_guard<std::mutex> lock(_dataInfoMutex);
        // The queue pointer is null until the first request is made.
        if (_dataQueue == nullptr || _dataQueue->empty()) {
            return;
        }
        dataInfo = _dataQueue->front();
        // From here on the result belongs to this call alone, so the lock is not needed any
        // longer.
        _dataQueue->pop();
    }
    _AsyncStruct* asyncStruct = dataInfo->asyncStruct;
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();

    // What the loader thread decoded joins the registry here, on the thread that reads it.
    for (ArmatureData* data : dataInfo->armatures) {
        // The _DataInfo keeps its own references through all three loops and gives them up when it
        // is deleted below.
        manager->addArmatureData(data->name, data, dataInfo->filename);
    }
    for (AnimationData* data : dataInfo->animations) {
        manager->addAnimationData(data->name, data, dataInfo->filename);
    }
    for (TextureData* data : dataInfo->textures) {
        manager->addTextureData(data->name, data, dataInfo->filename);
    }

    // The sheet given with the request is loaded only if both its paths were given.
    if (!asyncStruct->imagePath.empty() && !asyncStruct->plistPath.empty()) {
        std::lock_guard<std::mutex> lock(_getFileMutex);
        manager->addSpriteFrameFromFile(asyncStruct->plistPath, asyncStruct->imagePath, dataInfo->filename);
    }
    // Names found inside the file, queued by addNamedSpriteSheet without folder or ending: "hero0"
    // with the base "anim/" gives "anim/hero0.plist" and "anim/hero0.png".
    while (!dataInfo->configFileQueue.empty()) {
        const std::string name = dataInfo->configFileQueue.front();
        dataInfo->configFileQueue.pop();
        std::lock_guard<std::mutex> lock(_getFileMutex);
        manager->addSpriteFrameFromFile(dataInfo->baseFilePath + name + ".plist",
                                        dataInfo->baseFilePath + name + ".png", dataInfo->filename);
    }

    // Counted down before the progress is worked out, so this file counts as done: with 4 files
    // the calls report 0.25, 0.5, 0.75 and 1. A request made in between raises the total, so the
    // value can fall, as from 1 of 2 to 1 of 3.
    --_asyncRefCount;
    const float progress = static_cast<float>(_asyncRefTotalCount - _asyncRefCount)
                           / static_cast<float>(_asyncRefTotalCount);
    const bool finished = _asyncRefCount == 0;
    if (finished) {
        // Reset once nothing is outstanding, so that the next batch counts from nothing. The
        // progress was worked out above, before the total is lost.
        _asyncRefTotalCount = 0;
        _asyncUpdate.stop();
    }

    // The request is finished with before the caller hears of it: the callback may start
    // further loads or tear the reader down.
    Ref* target = asyncStruct->target;
    // Copied out first, because the request holding both is deleted on the next line.
    const lyra::SEL_SCHEDULE selector = asyncStruct->selector;
    delete asyncStruct;
    // Releases the decoded records, on the main thread as ~_DataInfo needs.
    delete dataInfo;
    if (target != nullptr) {
        if (selector != nullptr) {
            (target->*selector)(progress);
        }
        // Released after the callback, so the target cannot go away in the middle of its own call.
        // Nothing after the callback touches this object, which may be gone by then.
        target->release();
    }
}

} // namespace lystudio
