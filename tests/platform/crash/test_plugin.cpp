// A shared library that the module tests load from a folder of their own.
extern "C" int nuvra_test_plugin_answer() { return 42; }
