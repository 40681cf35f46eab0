// A module with exported functions, loaded by the module-loading tests.
__attribute__((visibility("default"))) int vt_alpha_value(void) { return 42; }
__attribute__((visibility("default"))) int vt_alpha_twice(int x) { return 2 * x; }
