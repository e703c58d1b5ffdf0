/*
 * Keeps a list of bodies, each pairing a contour record with a same-sized buffer of its vertices,
 * and refills those buffers through the matrix given to updateTransform. Nothing is computed until
 * the detector is made active, so a body added meanwhile reads as zero points. The detector names
 * its bone without retaining it. setBone and the destructor keep the bone's list of links in step
 * with that pointer, and boneGone clears it when the bone ends first.
 */
#include "editor-support/armature/ColliderDetector.h"

#include "editor-support/armature/Bone.h"
#include "math/AffineTransform.h"

using namespace lyra;

namespace lystudio {

ColliderBody::ColliderBody(ContourData* contourData) : _contourData(contourData)
{
    if (_contourData) {
        _contourData->retain();
        // Sized once, here; updateTransform writes into these slots and does not grow them.
        _calculatedVertexList.assign(_contourData->vertices.size(), Vec2(0, 0));
    }
}

ColliderBody::~ColliderBody()
{
    if (_contourData) {
        _contourData->release();
    }
}

ColliderDetector* ColliderDetector::create()
{
    auto* detector = new ColliderDetector();
    detector->init();
    detector->autorelease();
    return detector;
}

ColliderDetector* ColliderDetector::create(Bone* bone)
{
    auto* detector = new ColliderDetector();
    detector->init(bone);
    detector->autorelease();
    return detector;
}

ColliderDetector::~ColliderDetector()
{
    if (_bone) {
        _bone->unlink(this);
    }
}

void ColliderDetector::setBone(Bone* bone)
{
    if (bone == _bone) {
        return;
    }
    // The old bone is unlinked before the pointer moves, or it would later call boneGone on a
    // detector that has left it.
    if (_bone) {
        _bone->unlink(this);
    }
    if (bone) {
        bone->link(this);
    }
    _bone = bone;
}

void ColliderDetector::boneGone(Bone* bone)
{
    // The dying bone is not unlinked from, just forgotten, so the destructor will not call into
    // it.
    if (bone == _bone) {
        _bone = nullptr;
    }
}

bool ColliderDetector::init()
{
    _colliderBodyList.clear();
    return true;
}

bool ColliderDetector::init(Bone* bone)
{
    init();
    setBone(bone);
    return true;
}

void ColliderDetector::addContourData(ContourData* contourData)
{
    if (!contourData) {
        return;
    }
    auto* body = new ColliderBody(contourData);
    _colliderBodyList.pushBack(body);
    // The list holds its own reference, so the one from new is given up.
    body->release();
}

void ColliderDetector::addContourDataList(const Vector<ContourData*>& contourDataList)
{
    for (ContourData* contour : contourDataList) {
        addContourData(contour);
    }
}

void ColliderDetector::removeContourData(ContourData* contourData)
{
    Vector<ColliderBody*> kept;
    for (ColliderBody* body : _colliderBodyList) {
        if (body->getContourData() != contourData) {
            kept.pushBack(body);
        }
    }
    _colliderBodyList = kept;
}

void ColliderDetector::removeAll()
{
    _colliderBodyList.clear();
}

void ColliderDetector::updateTransform(const Mat4& matrix)
{
    if (!_active) {
        return;
    }
    for (ColliderBody* body : _colliderBodyList) {
        ContourData* contour = body->getContourData();
        std::vector<Vec2>& out = body->calculatedVertices();
        // The shorter length bounds the loop, in case the contour's vertices changed in number
        // after the body was made.
        const size_t n = std::min(out.size(), contour->vertices.size());
        for (size_t i = 0; i < n; ++i) {
            out[i] = PointApplyTransform(contour->vertices[i], matrix);
        }
    }
}

} // namespace lystudio
