// uilang.h - translated messages for the result-code table.
#pragma once

#include "vostrel/export.h"

VOSTREL_BEGIN_C

// Loads the translations of `lang` from "ErrMsg_<lang>.txt" in the data
// folder, or of `fallbackLang` when `lang` has none there, or the member of
// that name in the data folder's "ErrMsg.txz". Loading the current language
// again reads nothing. A missing file leaves the table untranslated and the
// caller's error state unchanged; format problems are recorded as
// API_FILEFORMAT_ERR (line number, then the offending text) and reading goes on.
VOSTREL_API void load_UIlang_strings(char const* lang, char const* fallbackLang);
// Drops every translation and the current language.
VOSTREL_API void free_UIlang_strings(void);

VOSTREL_END_C
