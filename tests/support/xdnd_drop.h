// Drops files on a window the way a file manager does on X11: the XDND protocol from a source
// window of this process (enter, position, drop, then the file list handed over as
// "text/uri-list" when the target asks for it). For e2e tests of drop targets.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace nuvra::test {

// Drops `paths` (absolute paths) on `target` at the root point (x, y). True once the target
// took the data and reported the drop finished within `timeout`. `while_over`, when given, runs
// while the drag hovers (after the target answered, before the drop): what the target shows then.
bool drop_files(const std::string& display_name, unsigned long target, int x, int y,
                const std::vector<std::string>& paths, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                const std::function<void()>& while_over = {});

}  // namespace nuvra::test
