// error_state.h - the section chain of a thread's error state.
#pragma once

#include "vostrel/tls.h"

namespace vostrel {

// Writes the openings of `section` and of its enclosing sections that are not
// in `report` yet, outermost first, and marks them opened. With `leaveOpen`
// the innermost opening is left without its ">" and line feed. Sections
// without a name write no tag.
void WritePendingSections(ErrorSection& section, buff_of<char>& report, bool leaveOpen);
// Closes the current section of `error` (its closing tag when its opening was
// written: "</name>" on a new line, or "/>" when `emptyElement`) and makes
// the enclosing one current. Nothing happens when no section is open.
void CloseErrorSection(APIERROR& error, bool emptyElement);
// Makes `target` a deep copy of `source`; target's chain is freed first.
void CopyErrorSection(ErrorSection& target, const ErrorSection& source);
// Frees the chain, the name and the attribute text; level and opened 0.
void FreeErrorSection(ErrorSection& section);

}  // namespace vostrel
