// Which graphics adapter the render loop runs on. Pure functions over adapter facts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gpu/types.h"

namespace nuvra::app::render_loop::internal {

struct AdapterCandidate {
    std::string name;
    gpu::AdapterKind kind = gpu::AdapterKind::Other;
    bool can_present = false;
};

// The adapter named `preferred` when it can present, else the best one that can (discrete,
// integrated, virtual, others, then the CPU device); none when no adapter can present.
std::optional<std::size_t> choose_adapter(const std::vector<AdapterCandidate>& candidates,
                                          const std::optional<std::string>& preferred);

// The names of every adapter but the picked one, each once, in enumeration order.
std::vector<std::string> other_adapter_names(const std::vector<AdapterCandidate>& candidates, std::size_t picked);

}  // namespace nuvra::app::render_loop::internal
