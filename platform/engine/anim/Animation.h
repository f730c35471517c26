#pragma once
// The animation interface: clips, controllers, the Animator component and the module that runs them.
#include "platform/engine/anim/AnimationClip.h"
#include "platform/engine/anim/AnimatorController.h"
#include "platform/engine/anim/Animator.h"
#include "platform/engine/anim/AnimationModule.h"
