// Turns armature files (XML, JSON or the binary container) into the shared armature records
// and registers them with ArmatureDataManager, either at once on the calling thread or through
// one loader thread that decodes bytes read on the main thread.
//
// Threads: the decoders keep all their state in the _DataInfo they are given. On the loader
// thread they touch no registry, cache or scene object: what they decode waits in the
// _DataInfo and is registered, with its sprite sheets, by the main-thread step.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "base/Ref.h"
#include "base/Scheduler.h"
#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/FileNotes.h"
#include "editor-support/StudioJson.h"

namespace tinyxml2 {
class XMLElement;
}

namespace lystudio {

class CocoLoader;
struct stExpCocoNode;

class DataReaderHelper : public Ref
{
public:
    // One asynchronous request: the file's bytes travel with it to the loader thread.
    struct _AsyncStruct
    {
        std::string filename;
        std::string fileContent;
        // 0 XML, 1 JSON, 2 binary.
        int configType = 0;
        // Whether the file was there to read (a missing one is said on the main thread).
        bool fileFound = false;
        std::string baseFilePath;
        // Retained while the request is queued.
        Ref* target = nullptr;
        lyra::SEL_SCHEDULE selector = nullptr;
        bool autoLoadSpriteFile = false;
        std::string imagePath;
        std::string plistPath;
    };

    // The context of one file being decoded.
    struct _DataInfo
    {
        _DataInfo() = default;
        ~_DataInfo();
        _DataInfo(const _DataInfo&) = delete;
        _DataInfo& operator=(const _DataInfo&) = delete;

        _AsyncStruct* asyncStruct = nullptr;
        // Sprite-sheet base names found while decoding asynchronously.
        std::queue<std::string> configFileQueue;
        float contentScale = 0.0f;
        std::string filename;
        std::string baseFilePath;
        float flashToolVersion = 0.0f;
        float lyStudioVersion = 0.0f;

        // Decoded asynchronously and not yet registered: each holds one reference, handed to
        // the manager on the main thread (or dropped with the _DataInfo).
        std::vector<ArmatureData*> armatures;
        std::vector<AnimationData*> animations;
        std::vector<TextureData*> textures;
        // Records replaced by a later one of the same name while decoding on the loader
        // thread, released with the _DataInfo on the main thread.
        std::vector<lyra::Ref*> displaced;
        // What the decoders left out of the file or read otherwise than written.
        FileNotes notes;
    };

    static DataReaderHelper* getInstance();
    // Forgets every loaded path and releases the singleton, stopping the loader thread.
    static void purge();

    // Decodes and registers what the file holds; a path read before counts as loaded.
    void addDataFromFile(const std::string& filePath);
    // Queues the file for the loader thread; selector gets the batch's progress on target.
    void addDataFromFileAsync(const std::string& imagePath, const std::string& plistPath,
                              const std::string& filePath, Ref* target, lyra::SEL_SCHEDULE selector);
    // The main-thread step: registers one decoded file per frame and reports progress.
    void addDataAsyncCallBack(float dt);

    // Lets the path be read again.
    void removeConfigFile(const std::string& configFile);

    // Whole documents already in memory.
    static void addDataFromCache(const std::string& pFileContent, _DataInfo* dataInfo = nullptr);
    static void addDataFromJsonCache(const std::string& fileContent, _DataInfo* dataInfo = nullptr);
    static void addDataFromBinaryCache(const char* fileContent, std::size_t size, _DataInfo* dataInfo = nullptr);

    // XML elements.
    static ArmatureData* decodeArmature(tinyxml2::XMLElement* armatureXML, _DataInfo* dataInfo);
    static BoneData* decodeBone(tinyxml2::XMLElement* boneXML, tinyxml2::XMLElement* parentXML,
                                _DataInfo* dataInfo);
    static DisplayData* decodeBoneDisplay(tinyxml2::XMLElement* displayXML, _DataInfo* dataInfo);
    static AnimationData* decodeAnimation(tinyxml2::XMLElement* animationXML, _DataInfo* dataInfo);
    static MovementData* decodeMovement(tinyxml2::XMLElement* movementXML, ArmatureData* armatureData,
                                        _DataInfo* dataInfo);
    static MovementBoneData* decodeMovementBone(tinyxml2::XMLElement* movBoneXml, tinyxml2::XMLElement* parentXml,
                                                BoneData* boneData, _DataInfo* dataInfo);
    static FrameData* decodeFrame(tinyxml2::XMLElement* frameXML, tinyxml2::XMLElement* parentFrameXml,
                                  BoneData* boneData, _DataInfo* dataInfo);
    static TextureData* decodeTexture(tinyxml2::XMLElement* textureXML, _DataInfo* dataInfo);
    static ContourData* decodeContour(tinyxml2::XMLElement* contourXML, _DataInfo* dataInfo);

    // JSON values.
    static ArmatureData* decodeArmature(const rapidjson::Value& json, _DataInfo* dataInfo);
    static BoneData* decodeBone(const rapidjson::Value& json, _DataInfo* dataInfo);
    static DisplayData* decodeBoneDisplay(const rapidjson::Value& json, _DataInfo* dataInfo);
    static AnimationData* decodeAnimation(const rapidjson::Value& json, _DataInfo* dataInfo);
    static MovementData* decodeMovement(const rapidjson::Value& json, _DataInfo* dataInfo);
    static MovementBoneData* decodeMovementBone(const rapidjson::Value& json, _DataInfo* dataInfo);
    static FrameData* decodeFrame(const rapidjson::Value& json, _DataInfo* dataInfo);
    static TextureData* decodeTexture(const rapidjson::Value& json);
    static ContourData* decodeContour(const rapidjson::Value& json);
    static void decodeNode(BaseData* node, const rapidjson::Value& json, _DataInfo* dataInfo);

    // Binary container nodes.
    static ArmatureData* decodeArmature(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo);
    static BoneData* decodeBone(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo);
    static DisplayData* decodeBoneDisplay(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo);
    static AnimationData* decodeAnimation(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo);
    static MovementData* decodeMovement(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo);
    static MovementBoneData* decodeMovementBone(CocoLoader* cocoLoader, stExpCocoNode* cocoNode,
                                                _DataInfo* dataInfo);
    static FrameData* decodeFrame(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo);
    static TextureData* decodeTexture(CocoLoader* cocoLoader, stExpCocoNode* cocoNode);
    static ContourData* decodeContour(CocoLoader* cocoLoader, stExpCocoNode* cocoNode);
    static void decodeNode(BaseData* node, CocoLoader* cocoLoader, stExpCocoNode* cocoNode, _DataInfo* dataInfo);

    DataReaderHelper() = default;
    ~DataReaderHelper() override;

private:
    void loadData();
    // Decodes a file's bytes by its kind (any thread) and says, in a line naming it, a file
    // that gives nothing (empty, of an ending no reader takes) or what its read left out.
    static void decodeFile(int configType, bool found, const std::string& content, _DataInfo* dataInfo);

    static DataReaderHelper* _dataReaderHelper;
    // Every path given to a read and not removed since, for both paths.
    static std::vector<std::string> _configFileList;

    std::condition_variable _sleepCondition;
    std::thread* _loadingThread = nullptr;
    std::mutex _sleepMutex;
    std::mutex _asyncStructQueueMutex;
    std::mutex _dataInfoMutex;
    std::mutex _addDataMutex;
    std::mutex _getFileMutex;
    int _asyncRefCount = 0;
    int _asyncRefTotalCount = 0;
    bool _needQuit = false;
    std::queue<_AsyncStruct*>* _asyncStructQueue = nullptr;
    std::queue<_DataInfo*>* _dataQueue = nullptr;
    // Hands decoded files over while loads run; the helper outlives directors, so loads still
    // running when one ends report on the next.
    lyra::MainThreadUpdate _asyncUpdate{0.0f, [this](float dt) { addDataAsyncCallBack(dt); }};
};

} // namespace lystudio
