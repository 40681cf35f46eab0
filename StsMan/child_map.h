// child_map.h - the ordered child map of a settings tree node.
#pragma once

#include <map>
#include <string>
#include <string_view>

class CStsTreeNode;

// Keys are the children's last path components, lower-cased; iteration is
// in ascending byte order. Lookups take a view, so they allocate nothing.
struct StsChildMap {
  std::map<std::string, CStsTreeNode*, std::less<>> nodes;
};
