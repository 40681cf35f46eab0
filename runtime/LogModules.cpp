// LogModules.cpp - the tables of module loggers and module names, and LPrintAllAssert.
#include "vostrel/logmodule.h"

#include "vostrel/printf_r.h"

// Holds one logger slot and one name per module, both indexed by module number, and formats
// messages for a module's logger. The slots start null, which means that no logger is installed.
ILogModule* g_QorLogModules[QORMOD_COUNT] = {};

// The position is the module number, so a name inserted in the middle would shift all later ones;
// a number beyond the last name would read null.
const char* g_QorModNames[QORMOD_COUNT] = {
    "Default",     "Engine",       "KernelAPI",   "Kernel",       "HighLevel",   "HighLevelAPI",
    "FileManager", "ImageIO",      "ImageTIFF",   "ImagePDF",     "RmMem",       "ImageProc",
    "Binarize",    "Deskew",       "Layout",      "Zoning",       "TableDetect", "Segment",
    "Classify",    "Recognize",    "RecogLatin",  "RecogCJK",     "RecogArabic", "RecogHand",
    "Barcode",     "OMR",          "StsMan",      "Dictionary",   "Spell",       "Language",
    "Voting",      "PostProc",     "Document",    "DocFormat",    "ExportRTF",   "ExportDOCX",
    "ExportXLSX",  "ExportHTML",   "ExportPDF",   "ExportText",   "ExportXML",   "Fonts",
    "Styles",      "Pages",        "Zones",       "Words",        "Chars",       "Confidence",
    "Scanner",     "ScanTWAIN",    "ScanSANE",    "Preview",      "Thumbnails",  "Color",
    "Dither",      "Compression",  "Decompress",  "Cache",        "Threads",     "Jobs",
    "Queue",       "Session",      "Licence",     "Activation",   "Updates",     "Network",
    "Plugins",     "Scripting",    "Forms",       "Templates",    "Training",    "Statistics",
    "Profiling",   "Tracing",      "Crash",       "Help",         "Resources",   "Strings",
    "Locale",      "Unicode",      "Bidi",        "Shaping",      "Hyphenate",   "Validate",
    "LockedFile",  "Archive",      "Stream",      "Storage",      "Encrypt",     "Audit",
    "Tests",       "Reserved",
};

void LPrintAllAssert(tagQORMODULES module, ELogLevel level, char const* srcFile, int line, char const* fmt, ...) {
  ILogModule* log = vostrel::log_module(module);
  // Leaves before any formatting, so a message without a logger costs only the lookup.
  if (!log) return;
  char text[2000];
  va_list args;
  va_start(args, fmt);
  vsprintf_r(text, sizeof text, fmt, args);
  va_end(args);
  // The finished text goes through "%s" because it may itself contain percent signs, which Log
  // would otherwise take for conversions.
  log->Log(level, srcFile, line, "%s", text);
}
