// src/gpu/gpu.h: the GPU layer, WebGPU-shaped objects over Vulkan 1.3. An Instance lists the
// Adapters; an adapter gives a Device with one queue; the device makes every object from a plain
// descriptor (checked against its limits, labelled for debuggers and logs) and returns a
// move-only handle or an Error. Work is recorded with a CommandEncoder and submitted to the
// Queue, whose timeline values say when it finished; objects are released once the GPU has
// passed their last use. No Vulkan header is included here. Any thread may use the device.
//
// Beside the core (this header): surface.h (windows and swap chains), error_scope.h and
// parallel_build.h (labelled builds under error scopes, on worker threads), completion.h (waits
// with a time-out), mipmap_chain.h, display_color.h, stored_shader.h (shaders compiled into the
// program). The gate that serialises the threads' use of the queue is gpu/queue_gate.
#pragma once

#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/resources.h"
#include "gpu/types.h"
