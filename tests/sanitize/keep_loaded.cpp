// Linked into every executable of the Sanitize build only. The leak checker names the library of
// a leak's stack frames when the process ends; a library unloaded before then (the Vulkan driver
// after its instance is destroyed, the X11 parts SDL loads) shows as "<unknown module>", which no
// suppression can name. Unloading nothing keeps every leak attributable, ours and theirs alike.
extern "C" int dlclose(void*) { return 0; }
