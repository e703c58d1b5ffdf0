// GLSL ES 1.00 sources of the built-in programs (see GLProgramCache for which program pairs
// which stages).
//
// Each source is compiled behind GLProgram's header, which supplies the precision line and
// declares the built-in uniforms (LY_PMatrix, LY_MVPMatrix, LY_Texture0, ...), so the
// sources use those without declaring them. "Colour" and "uv" in the comments of the .cpp
// are the values the vertex stage hands to the fragment stage.
#pragma once

namespace lyra {

// Vertex stages.
extern const char* const lyPositionTextureColor_vert;
extern const char* const lyPositionTextureColor_noMVP_vert;
extern const char* const lyPositionColor_vert;
extern const char* const lyPositionTexture_vert;
extern const char* const lyPositionTexture_uColor_vert;
extern const char* const lyPositionTextureA8Color_vert;
extern const char* const lyPosition_uColor_vert;
extern const char* const lyPositionColorLengthTexture_vert;
extern const char* const lyLabel_vert;
extern const char* const ly3D_PositionTex_vert;
extern const char* const ly3D_SkinPositionTex_vert;
// World-space vertices without colour: the renderer's stand-in for the sprite program on
// runs of white quads (GLProgramCache::getProgramForWhiteQuads).
extern const char* const lyPositionTexture_noMVP_vert;

// Fragment stages.
extern const char* const lyPositionTextureColor_frag;
extern const char* const lyPositionTextureColor_noMVP_frag;
extern const char* const lyPositionTextureColorAlphaTest_frag;
extern const char* const lyPositionColor_frag;
extern const char* const lyPositionTexture_frag;
extern const char* const lyPositionTexture_uColor_frag;
extern const char* const lyPositionTextureA8Color_frag;
extern const char* const lyPosition_uColor_frag;
extern const char* const lyPositionColorLengthTexture_frag;
extern const char* const lyLabelDistanceFieldNormal_frag;
extern const char* const lyLabelDistanceFieldGlow_frag;
extern const char* const lyLabelNormal_frag;
extern const char* const lyLabelOutline_frag;
extern const char* const ly3D_Color_frag;
extern const char* const ly3D_ColorTex_frag;

} // namespace lyra
