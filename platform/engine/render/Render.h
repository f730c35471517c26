#pragma once
// The renderer's interface for game code: cameras, renderers, materials, textures, lights, lines,
// particles, outlines, labels, sprites, the screen and the quality settings. The module itself is
// engine.module<Renderer>(); backends (GLES, null) are installed by the executable.
#include "platform/engine/render/Camera.h"
#include "platform/engine/render/Light.h"
#include "platform/engine/render/LineRenderer.h"
#include "platform/engine/render/Material.h"
#include "platform/engine/render/MeshRenderer.h"
#include "platform/engine/render/Outline.h"
#include "platform/engine/render/OutlineEffect.h"
#include "platform/engine/render/ParticleSystem.h"
#include "platform/engine/render/QualitySettings.h"
#include "platform/engine/render/Renderer.h"
#include "platform/engine/render/RendererComponent.h"
#include "platform/engine/render/Screen.h"
#include "platform/engine/render/Shader.h"
#include "platform/engine/render/SpriteRenderer.h"
#include "platform/engine/render/TextMesh.h"
#include "platform/engine/render/Texture.h"
