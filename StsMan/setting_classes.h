// setting_classes.h - what the tree needs to know of the setting classes.
#pragma once

#include "vostrel/setting_data.h"

// A new setting of the same class (the class's copy constructor); null for
// null and for REF settings, which have no copy.
CBaseSettingData* sts_copy_setting(CBaseSettingData* setting, bool clone);
// The setting whose value a node stands for: a REF setting's current
// target (null without one), any other setting itself.
CBaseSettingData* sts_value_target(CBaseSettingData* setting);
// The setting for a node made by a search below a node holding `parent_setting`:
// a REF setting below a link node, an untyped one elsewhere.
CBaseSettingData* sts_new_setting_below(CBaseSettingData* parent_setting);
// The link setting of a backward-name sibling, naming `lower_path`; null
// while link settings cannot be made.
CBaseSettingData* sts_new_backward_link(char const* lower_path);
// The node at `path` below `from` by a plain walk that creates no node and
// does not resolve links; null when there is none. Takes section 11 unless
// the calling thread holds section 5 (which must never wait for 11).
CStsTreeNode* sts_find_node_plain(CStsTreeNode* from, char const* path);
// An untyped setting that keeps its text in the object, for a file entry
// marked global.
CBaseSettingData* sts_new_global_pending();
// The log line of one loaded settings-file entry (log module 26).
void sts_log_loaded_entry(char const* origin, char const* key, char const* value);
// Calls `visit` for every child of `node` in key order, under section 11.
void sts_visit_children(const CStsTreeNode* node, void (*visit)(CStsTreeNode*, void*), void* context);
