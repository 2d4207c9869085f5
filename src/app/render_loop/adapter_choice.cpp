#include <algorithm>

#include "app/render_loop/internal/adapter_choice.h"

namespace nuvra::app::render_loop::internal {
namespace {

int rank(gpu::AdapterKind kind) {
    switch (kind) {
        case gpu::AdapterKind::Discrete: return 0;
        case gpu::AdapterKind::Integrated: return 1;
        case gpu::AdapterKind::Virtual: return 2;
        case gpu::AdapterKind::Other: return 3;
        case gpu::AdapterKind::Cpu: return 4;
    }
    return 5;
}

}  // namespace

std::optional<std::size_t> choose_adapter(const std::vector<AdapterCandidate>& candidates,
                                          const std::optional<std::string>& preferred) {
    if (preferred && !preferred->empty())
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (candidates[i].can_present && candidates[i].name == *preferred) return i;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].can_present && (!best || rank(candidates[i].kind) < rank(candidates[*best].kind))) best = i;
    return best;
}

std::vector<std::string> other_adapter_names(const std::vector<AdapterCandidate>& candidates, std::size_t picked) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& name = candidates[i].name;
        if (i == picked || name == candidates[picked].name) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

}  // namespace nuvra::app::render_loop::internal
