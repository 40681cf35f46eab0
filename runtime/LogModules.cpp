// LogModules.cpp - the tables of module loggers and module names.
#include "vostrel/logmodule.h"

ILogModule* g_QorLogModules[QORMOD_COUNT] = {};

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
