#pragma once

// The mappable fields of a surface, in the order of a surface node's
// children (blocks A to J). The document names one of them when it
// announces a change of a surface's values (Document::surfaceChanged):
// the field whose value changed, or for a value several fields show the
// one that stands for it (a stage position as X, a quad's corners as
// Handles, the UV position as UvX, the visual as MediaNumber, a line
// container's settings as LineThickness, the ambient colour as
// AmbientColor, a fixture slider as FixtureSliders, a light as Lights).
enum class SurfaceField : int {
    Select,
    Visible,
    MediaNumber,
    MediaName,
    Opacity,
    Red,
    Green,
    Blue,
    Color,
    X,
    Y,
    Scale,
    Rot,
    Handles,
    InvertMask,
    BlendMode,
    UvX,
    UvY,
    UvScale,
    UvRot,
    UvFlip,
    LineThickness,
    LineStyle,
    LineTextured,
    LineBlur,
    AnimSlot1,
    AnimSlot2,
    AnimSlot3,
    FixtureLuminosity,
    FixtureResponse,
    FixtureSliders,
    Model3D,
    Rot3DX,
    Rot3DY,
    Rot3DZ,
    AmbientRed,
    AmbientGreen,
    AmbientBlue,
    AmbientColor,
    WireframeRed,
    WireframeGreen,
    WireframeBlue,
    WireframeOpacity,
    WireframeColor,
    SolidRed,
    SolidGreen,
    SolidBlue,
    SolidOpacity,
    SolidColor,
    TextureRed,
    TextureGreen,
    TextureBlue,
    TextureOpacity,
    TextureColor,
    RenderMode,
    Lights,
    Count
};
