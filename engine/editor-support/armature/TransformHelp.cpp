/*
 * Turns an armature record's position, skews and scales into a matrix and back. Both matrix kinds
 * share poseLinearTerms on the way out and poseFromTerms on the way back, so they agree on the
 * layout; transformFromParent chains the two around an inverted parent matrix. nodeConcat and
 * nodeSub work on the parts themselves and involve no matrix.
 */
#include "editor-support/armature/TransformHelp.h"

#include <cmath>
#include <math.h>

namespace lystudio {

namespace {

// The four linear terms of a pose; a skew pair with skewX == -skewY is a pure rotation and
// takes the rotation form so that its terms stay exactly orthogonal.
void poseLinearTerms(float skewX, float skewY, float scaleX, float scaleY, float& a, float& b, float& c, float& d)
{
    // Mathematically both forms give the same terms; this one takes a single sine and cosine for
    // both axes. With skewX -pi/2, skewY pi/2 and unit scales, (a, b, c, d) is about (0, 1, -1,
    // 0), a quarter turn.
    if (skewX == -skewY) {
        const double sine = std::sin(static_cast<double>(skewX));
        const double cosine = std::cos(static_cast<double>(skewX));
        a = static_cast<float>(scaleX * cosine);
        b = static_cast<float>(-scaleX * sine);
        c = static_cast<float>(scaleY * sine);
        d = static_cast<float>(scaleY * cosine);
    } else {
        a = static_cast<float>(scaleX * std::cos(static_cast<double>(skewY)));
        b = static_cast<float>(scaleX * std::sin(static_cast<double>(skewY)));
        c = static_cast<float>(scaleY * std::sin(static_cast<double>(skewX)));
        d = static_cast<float>(scaleY * std::cos(static_cast<double>(skewX)));
    }
}

void poseLinearTerms(const BaseData& node, float& a, float& b, float& c, float& d)
{
    poseLinearTerms(node.skewX, node.skewY, node.scaleX, node.scaleY, a, b, c, d);
}

void poseFromTerms(float a, float b, float c, float d, float tx, float ty, BaseData& node)
{
    // The images of the unit axes, taken as transformed points less the translation.
    const float p1x = (c + tx) - tx;
    // The detour rounds the terms to the precision left beside tx and ty, which can shift the low
    // bits of the angles; the scales below use the unrounded terms.
    const float p1y = (d + ty) - ty;
    const float p2x = (a + tx) - tx;
    const float p2y = (b + ty) - ty;

    // Undoes c = scaleY * sin(skewX) and d = scaleY * cos(skewX): atan2(d, c) is pi/2 less skewX.
    node.skewX = -(::atan2f(p1y, p1x) - 1.5707964f);
    node.skewY = ::atan2f(p2y, p2x);
    // Roots carry no sign: scaleX -1 without skew comes back as scaleX 1 with skewY pi, the same
    // matrix in other parts.
    node.scaleX = std::sqrt(a * a + b * b);
    node.scaleY = std::sqrt(c * c + d * d);
    node.x = tx;
    node.y = ty;
}

} // namespace

void TransformHelp::transformFromParent(BaseData& node, const BaseData& parentNode)
{
    lyra::AffineTransform parentMatrix;
    nodeToMatrix(parentNode, parentMatrix);
    transformFromParent(node, parentMatrix);
}

void TransformHelp::transformFromParent(BaseData& node, const lyra::AffineTransform& parentMatrix)
{
    lyra::AffineTransform matrix;
    nodeToMatrix(node, matrix);
    // The node's matrix is applied first, then the parent's inverse: x 30 with an unrotated parent
    // at x 10 and scale 2 becomes 10. A parent scale of zero has no inverse.
    matrixToNode(lyra::AffineTransformConcat(matrix, lyra::AffineTransformInvert(parentMatrix)), node);
}

lyra::AffineTransform TransformHelp::poseMatrix(float x, float y, float skewX, float skewY, float scaleX, float scaleY)
{
    lyra::AffineTransform matrix;
    poseLinearTerms(skewX, skewY, scaleX, scaleY, matrix.a, matrix.b, matrix.c, matrix.d);
    matrix.tx = x;
    matrix.ty = y;
    return matrix;
}

void TransformHelp::nodeToMatrix(const BaseData& node, lyra::AffineTransform& matrix)
{
    poseLinearTerms(node, matrix.a, matrix.b, matrix.c, matrix.d);
    matrix.tx = node.x;
    matrix.ty = node.y;
}

void TransformHelp::nodeToMatrix(const BaseData& node, lyra::Mat4& matrix)
{
    matrix = lyra::Mat4::IDENTITY;
    poseLinearTerms(node, matrix.m[0], matrix.m[1], matrix.m[4], matrix.m[5]);
    matrix.m[12] = node.x;
    matrix.m[13] = node.y;
}

void TransformHelp::matrixToNode(const lyra::AffineTransform& matrix, BaseData& node)
{
    poseFromTerms(matrix.a, matrix.b, matrix.c, matrix.d, matrix.tx, matrix.ty, node);
}

void TransformHelp::matrixToNode(const lyra::Mat4& matrix, BaseData& node)
{
    poseFromTerms(matrix.m[0], matrix.m[1], matrix.m[4], matrix.m[5], matrix.m[12], matrix.m[13], node);
}

void TransformHelp::nodeConcat(BaseData& target, BaseData& source)
{
    // Sums part by part, scales included, so a source scale of 0, not 1, leaves the target's scale
    // unchanged; nodeSub takes the same parts off again.
    target.x += source.x;
    target.y += source.y;
    target.skewX += source.skewX;
    target.skewY += source.skewY;
    target.scaleX += source.scaleX;
    target.scaleY += source.scaleY;
}

void TransformHelp::nodeSub(BaseData& target, BaseData& source)
{
    target.x -= source.x;
    target.y -= source.y;
    target.skewX -= source.skewX;
    target.skewY -= source.skewY;
    target.scaleX -= source.scaleX;
    target.scaleY -= source.scaleY;
}

} // namespace lystudio
