#pragma once

namespace gxl3d {
class Object;
} // namespace gxl3d

// The models of the document's built-in meshes, each a new model (no
// reference taken) holding one mesh, its edges built and its bounding
// volumes up to date.

// A 1 x 1 x 1 box of one segment per side, its faces laid out as a cross in
// UV space.
gxl3d::Object *builtInBoxModel();
// A sphere of radius 0.5, 20 stacks and 20 slices.
gxl3d::Object *builtInSphereModel();
