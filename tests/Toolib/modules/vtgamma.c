// A module loaded by its Windows name (vtgamma.dll) in the module-loading tests.
__attribute__((visibility("default"))) int vt_gamma_value(void) { return 7; }
