// module_names.h - Windows module and program names mapped to the platform's files.
#pragma once

namespace vostrel {

// Maps `source` into `destination` (1,025 bytes): a name ending in '.' loses
// it; ".dll" and ".dlc" (any case) become the module suffix with "lib" in
// front, placed in the library folder (any folder in the name is dropped);
// ".exe" (any case) is dropped. For loading also: a ".so" name is placed as
// it is, and a name without '.' gets the module suffix and is placed. Other
// names come back unchanged. Returns false, with errno ENAMETOOLONG, when the
// result does not fit.
bool MapLibraryFileName(const char* source, char* destination, bool forLoading);

}  // namespace vostrel
