// Conversions between an armature record's decomposed pose and matrices. Every call works on
// its own locals, so the file reader may use them on the loader thread while bones use them on
// the main thread.
#pragma once

#include "editor-support/armature/ArmatureDatas.h"
#include "math/AffineTransform.h"
#include "math/Mat4.h"

namespace lystudio {

class TransformHelp
{
public:
    // Expresses node, given in the same space as parentNode, relative to parentNode.
    static void transformFromParent(BaseData& node, const BaseData& parentNode);
    static void transformFromParent(BaseData& node, const lyra::AffineTransform& parentMatrix);
    // The matrix of a pose given by its parts, for callers that hold no record (the loader
    // thread must not make and destroy one).
    static lyra::AffineTransform poseMatrix(float x, float y, float skewX, float skewY, float scaleX, float scaleY);

    static void nodeToMatrix(const BaseData& node, lyra::AffineTransform& matrix);
    static void nodeToMatrix(const BaseData& node, lyra::Mat4& matrix);
    static void matrixToNode(const lyra::AffineTransform& matrix, BaseData& node);
    static void matrixToNode(const lyra::Mat4& matrix, BaseData& node);

    static void nodeConcat(BaseData& target, BaseData& source);
    static void nodeSub(BaseData& target, BaseData& source);
};

} // namespace lystudio
