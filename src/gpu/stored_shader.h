// src/gpu/stored_shader.h: the shaders built into the program. Each GLSL text is compiled to
// SPIR-V at build time (cmake/NuvraShaders.cmake), once per entry point, and reaches its user
// through a generated accessor returning a StoredShader. Constant data; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace nuvra::gpu {

// Shader stages, combinable as a binding's visibility.
enum class ShaderStage : std::uint8_t { None = 0, Vertex = 1, Fragment = 2, Compute = 4 };
constexpr ShaderStage operator|(ShaderStage a, ShaderStage b) {
    return static_cast<ShaderStage>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has_stage(ShaderStage set, ShaderStage stage) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(stage)) != 0;
}

// One entry point: its name, its stage and the SPIR-V module whose `main` implements it.
struct ShaderEntry {
    std::string_view name;
    ShaderStage stage = ShaderStage::Compute;
    std::span<const std::uint32_t> spirv;
};

struct StoredShader {
    std::string_view name;
    std::span<const ShaderEntry> entries;
};

}  // namespace nuvra::gpu
