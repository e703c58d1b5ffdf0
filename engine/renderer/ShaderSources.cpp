#include "renderer/ShaderSources.h"

namespace lyra {

namespace {

// Varyings carry explicit precisions so both stages read them alike whatever their default.

// Model-view-projection transform; colour and uv passed on.
constexpr const char* kPositionTextureColorVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main()
{
    gl_Position = LY_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Colour times texel.
constexpr const char* kPositionTextureColorFrag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main()
{
    gl_FragColor = v_fragmentColor * texture2D(LY_Texture0, v_texCoord);
}
)";

// Texture only: uv passed on.
constexpr const char* kPositionTextureVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying mediump vec2 v_texCoord;

void main()
{
    gl_Position = LY_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Plain colour.
constexpr const char* kPositionColorFrag = R"(
varying lowp vec4 v_fragmentColor;

void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

} // namespace

const char* const lyPositionTextureColor_vert = kPositionTextureColorVert;

// Vertices already in world space (the renderer's batched quads): projection only.
const char* const lyPositionTextureColor_noMVP_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main()
{
    gl_Position = LY_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Position exactly as the world-space program above computes it, so both cover the same pixels.
const char* const lyPositionTexture_noMVP_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying mediump vec2 v_texCoord;

void main()
{
    gl_Position = LY_PMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

const char* const lyPositionColor_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;

varying lowp vec4 v_fragmentColor;

void main()
{
    gl_Position = LY_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* const lyPositionTexture_vert = kPositionTextureVert;
const char* const lyPositionTexture_uColor_vert = kPositionTextureVert;

const char* const lyPositionTextureA8Color_vert = kPositionTextureColorVert;

// Drawn shapes and points: one colour and point size for the whole draw.
const char* const lyPosition_uColor_vert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;

varying lowp vec4 v_fragmentColor;

void main()
{
    gl_Position = LY_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// Draw-node geometry: the colour leaves premultiplied; "a_texcoord" (lower-case c) has no
// fixed slot, the linker places it.
const char* const lyPositionColorLengthTexture_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;

varying lowp vec4 v_color;
varying mediump vec2 v_texcoord;

void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texcoord = a_texcoord;
    gl_Position = LY_MVPMatrix * a_position;
}
)";

const char* const lyLabel_vert = kPositionTextureColorVert;

// Meshes: v is flipped because model files store it top down.
const char* const ly3D_PositionTex_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying mediump vec2 TextureCoordOut;

void main()
{
    gl_Position = LY_MVPMatrix * a_position;
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
}
)";

// Skinned meshes: up to four joints per vertex, each joint three rows of an affine matrix in
// the palette. The first influence always counts; the others only with a positive weight.
const char* const ly3D_SkinPositionTex_vert = R"(
attribute vec3 a_position;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
attribute vec2 a_texCoord;

const int SKINNING_JOINT_COUNT = 60;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];

varying mediump vec2 TextureCoordOut;

void addJoint(float weight, float joint, inout vec4 row0, inout vec4 row1, inout vec4 row2)
{
    int index = int(joint) * 3;
    row0 += u_matrixPalette[index] * weight;
    row1 += u_matrixPalette[index + 1] * weight;
    row2 += u_matrixPalette[index + 2] * weight;
}

vec4 getPosition()
{
    vec4 row0 = vec4(0.0);
    vec4 row1 = vec4(0.0);
    vec4 row2 = vec4(0.0);
    addJoint(a_blendWeight.x, a_blendIndex.x, row0, row1, row2);
    if (a_blendWeight.y > 0.0) {
        addJoint(a_blendWeight.y, a_blendIndex.y, row0, row1, row2);
    }
    if (a_blendWeight.z > 0.0) {
        addJoint(a_blendWeight.z, a_blendIndex.z, row0, row1, row2);
    }
    if (a_blendWeight.w > 0.0) {
        addJoint(a_blendWeight.w, a_blendIndex.w, row0, row1, row2);
    }
    vec4 p = vec4(a_position, 1.0);
    return vec4(dot(p, row0), dot(p, row1), dot(p, row2), 1.0);
}

void main()
{
    gl_Position = LY_MVPMatrix * getPosition();
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
}
)";

const char* const lyPositionTextureColor_frag = kPositionTextureColorFrag;
const char* const lyPositionTextureColor_noMVP_frag = kPositionTextureColorFrag;

// Stencils: texels at or below the threshold leave no fragment (so no stencil mark).
const char* const lyPositionTextureColorAlphaTest_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform float LY_alpha_value;

void main()
{
    vec4 texColor = texture2D(LY_Texture0, v_texCoord);
    if (texColor.a <= LY_alpha_value) {
        discard;
    }
    gl_FragColor = texColor * v_fragmentColor;
}
)";

const char* const lyPositionColor_frag = kPositionColorFrag;

const char* const lyPositionTexture_frag = R"(
varying mediump vec2 v_texCoord;

void main()
{
    gl_FragColor = texture2D(LY_Texture0, v_texCoord);
}
)";

const char* const lyPositionTexture_uColor_frag = R"(
varying mediump vec2 v_texCoord;
uniform vec4 u_color;

void main()
{
    gl_FragColor = texture2D(LY_Texture0, v_texCoord) * u_color;
}
)";

// Alpha-only textures (glyph pages): the texture gives coverage, the vertex the colour.
const char* const lyPositionTextureA8Color_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(LY_Texture0, v_texCoord).a);
}
)";

const char* const lyPosition_uColor_frag = kPositionColorFrag;

// Round dots and segment caps: the colour inside the unit circle of uv, nothing outside.
const char* const lyPositionColorLengthTexture_frag = R"(
varying lowp vec4 v_color;
varying mediump vec2 v_texcoord;

void main()
{
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";

// Distance-field glyphs: a narrow smooth edge around the field's midpoint.
const char* const lyLabelDistanceFieldNormal_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(LY_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist) * u_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, alpha);
}
)";

// Distance-field glyphs with a glow fading out beyond the edge.
const char* const lyLabelDistanceFieldGlow_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(LY_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.46, 0.54, dist);
    float mu = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = u_effectColor * (1.0 - alpha) + u_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, mu) * color.a);
}
)";

const char* const lyLabelNormal_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_textColor;

void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(LY_Texture0, v_texCoord).a);
}
)";

// Outlined glyph pages keep the glyph in alpha and the outline in red.
const char* const lyLabelOutline_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    vec4 texel = texture2D(LY_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (outlineAlpha > 0.0) {
        vec4 color = u_textColor * fontAlpha + u_effectColor * (1.0 - fontAlpha);
        gl_FragColor = v_fragmentColor * vec4(color.rgb, max(fontAlpha, outlineAlpha) * color.a);
    } else {
        discard;
    }
}
)";

const char* const ly3D_Color_frag = R"(
uniform vec4 u_color;

void main()
{
    gl_FragColor = u_color;
}
)";

const char* const ly3D_ColorTex_frag = R"(
varying mediump vec2 TextureCoordOut;
uniform vec4 u_color;

void main()
{
    gl_FragColor = texture2D(LY_Texture0, TextureCoordOut) * u_color;
}
)";

} // namespace lyra
