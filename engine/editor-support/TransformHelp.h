// Conversions between an armature record's decomposed pose and matrices. Every call works on
// its own locals, so the file reader may use them on the loader thread while bones use them on
// the main thread.
#pragma once

#include "editor-support/ArmatureDatas.h"
#include "math/AffineTransform.h"
#include "math/Mat4.h"

namespace lystudio {

class TransformHelp
{
public:
    // Expresses node, given in the same space as parentNode, relative to parentNode.
    static void transformFromParent(BaseData& node, const BaseData& parentNode);

    static void nodeToMatrix(const BaseData& node, lyra::AffineTransform& matrix);
    static void nodeToMatrix(const BaseData& node, lyra::Mat4& matrix);
    static void matrixToNode(const lyra::AffineTransform& matrix, BaseData& node);
    static void matrixToNode(const lyra::Mat4& matrix, BaseData& node);

    static void nodeConcat(BaseData& target, BaseData& source);
    static void nodeSub(BaseData& target, BaseData& source);
};

} // namespace lystudio
