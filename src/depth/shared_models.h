// Moving an account's own model files into the machine's shared model folder, once the shared
// folder is in use, so that models downloaded earlier are not downloaded again. Runs on the
// thread "adopt-models", started once at start-up; nothing waits for it.
#pragma once

#include <filesystem>

namespace nuvra::depth {

// Moves every "*.onnx" file of `own` into `shared` (a name already in `shared` is a duplicate
// and the own copy is deleted), deletes the own partial downloads, lock files and verified-model
// record, and removes `own` when it is left empty. Across file systems a file is copied as
// "<name>.moving" and renamed, so no model appears under its name before it is complete.
// Logs what it did; returns nothing.
void migrate_shared_models(const std::filesystem::path& own, const std::filesystem::path& shared);

// Starts "adopt-models" when a shared model folder is configured and the account's own model
// folder exists as a folder (not a link). The thread runs on alone.
void start_model_adoption();

}  // namespace nuvra::depth
