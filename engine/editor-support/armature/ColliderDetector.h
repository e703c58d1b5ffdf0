// Collision contours of a bone's sprite display kept in armature space every frame: plain
// polygons for the game to query and for Armature::drawContour to draw.
//
// A detector does not hold its bone: it may be kept, or handed to another display, past the
// bone's end, so it links itself to the bone (see BoneLink) and names no bone once it is gone.
#pragma once

#include <vector>

#include "base/Ref.h"
#include "base/Vector.h"
#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/BoneLink.h"
#include "math/Mat4.h"
#include "math/Vec2.h"

namespace lystudio {

class Bone;

class ColliderBody : public lyra::Ref
{
public:
    explicit ColliderBody(ContourData* contourData);
    ~ColliderBody() override;

    virtual const std::vector<lyra::Vec2>& getCalculatedVertexList() const { return _calculatedVertexList; }

    ContourData* getContourData() const { return _contourData; }
    std::vector<lyra::Vec2>& calculatedVertices() { return _calculatedVertexList; }

private:
    std::vector<lyra::Vec2> _calculatedVertexList;
    ContourData* _contourData = nullptr;
};

class ColliderDetector : public lyra::Ref, public BoneLink
{
public:
    static ColliderDetector* create();
    static ColliderDetector* create(Bone* bone);

    ColliderDetector() = default;
    ~ColliderDetector() override;

    virtual bool init();
    virtual bool init(Bone* bone);
    virtual void setBone(Bone* bone);
    // Null once the bone is gone.
    virtual Bone* getBone() const { return _bone; }

    void boneGone(Bone* bone) override;

    void addContourData(ContourData* contourData);
    void addContourDataList(const lyra::Vector<ContourData*>& contourDataList);
    void removeContourData(ContourData* contourData);
    void removeAll();

    void updateTransform(const lyra::Mat4& matrix);

    void setActive(bool active) { _active = active; }
    bool getActive() const { return _active; }

    const lyra::Vector<ColliderBody*>& getColliderBodyList() const { return _colliderBodyList; }

private:
    lyra::Vector<ColliderBody*> _colliderBodyList;
    bool _active = false;
    Bone* _bone = nullptr;
};

} // namespace lystudio
