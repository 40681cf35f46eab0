// A module that cannot load: it reads a variable that nothing defines, which
// the loader must resolve before the module runs.
extern int vt_nowhere_defined;
__attribute__((visibility("default"))) int vt_broken_value(void) { return vt_nowhere_defined; }
