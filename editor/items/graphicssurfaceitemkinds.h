#pragma once

#include "editor/items/graphicscircleitem.h"
#include "editor/items/graphicsfixtureitem.h"
#include "editor/items/graphicsfixturelineitem.h"
#include "editor/items/graphicslinecontaineritem.h"
#include "editor/items/graphicslineitem.h"
#include "editor/items/graphicsmaskitem.h"
#include "editor/items/graphicspolygonitem.h"
#include "editor/items/graphicsquaditem.h"
#include "editor/items/graphicsquadlineitem.h"
#include "editor/items/graphicssurface3ditem.h"
#include "editor/items/graphicssurfacegroupitem.h"
#include "editor/items/graphicssurfaceitem.h"

// Every editing item kind, for the scenes that make them.
