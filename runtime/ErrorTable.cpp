// ErrorTable.cpp - the engine-wide result-code table and its index.
//
// Rows are grouped by group and ordered by index. The groups C1, C2 and the
// named rows of C3, C4, C6, C7, D0, D1 and D9 are this library's own codes;
// the ENG_ rows are the codes of the engine's other modules, kept so that the
// whole engine's codes have names and messages.
#include <stdlib.h>
#include <string.h>

#include "runtime/error_table.h"

ErrorTableRow ErrorTable[kErrorTableRows + 1] = {
    {0x00000000, "QOR_OK", "Successful operation, no error.", nullptr},
    {0x8004C001, "ENG_C0_01_ERR", "Error of a module of the engine (group 0xC0, index 0x01); not returned by this library.", nullptr},
    {0x8004C002, "ENG_C0_02_ERR", "Error of a module of the engine (group 0xC0, index 0x02); not returned by this library.", nullptr},
    {0x8004C003, "ENG_C0_03_ERR", "Error of a module of the engine (group 0xC0, index 0x03); not returned by this library.", nullptr},
    {0x8004C004, "ENG_C0_04_ERR", "Error of a module of the engine (group 0xC0, index 0x04); not returned by this library.", nullptr},
    {0x8004C005, "ENG_C0_05_ERR", "Error of a module of the engine (group 0xC0, index 0x05); not returned by this library.", nullptr},
    {0x8004C006, "ENG_C0_06_ERR", "Error of a module of the engine (group 0xC0, index 0x06); not returned by this library.", nullptr},
    {0x0004C007, "ENG_C0_07_WARN", "Warning of a module of the engine (group 0xC0, index 0x07); not returned by this library.", nullptr},
    {0x8004C008, "ENG_C0_08_ERR", "Error of a module of the engine (group 0xC0, index 0x08); not returned by this library.", nullptr},
    {0x8004C009, "ENG_C0_09_ERR", "Error of a module of the engine (group 0xC0, index 0x09); not returned by this library.", nullptr},
    {0x8004C00A, "ENG_C0_0A_ERR", "Error of a module of the engine (group 0xC0, index 0x0A); not returned by this library.", nullptr},
    {0x8004C00B, "ENG_C0_0B_ERR", "Error of a module of the engine (group 0xC0, index 0x0B); not returned by this library.", nullptr},
    {0x8004C00C, "ENG_C0_0C_ERR", "Error of a module of the engine (group 0xC0, index 0x0C); not returned by this library.", nullptr},
    {0x8004C00D, "ENG_C0_0D_ERR", "Error of a module of the engine (group 0xC0, index 0x0D); not returned by this library.", nullptr},
    {0x0004C00E, "ENG_C0_0E_WARN", "Warning of a module of the engine (group 0xC0, index 0x0E); not returned by this library.", nullptr},
    {0x8004C00F, "ENG_C0_0F_ERR", "Error of a module of the engine (group 0xC0, index 0x0F); not returned by this library.", nullptr},
    {0x8004C010, "ENG_C0_10_ERR", "Error of a module of the engine (group 0xC0, index 0x10); not returned by this library.", nullptr},
    {0x8004C101, "FILE_ERR", "File operation internal error.", nullptr},
    {0x8004C102, "FILE_SYNTAX_ERR", "File handling syntax error.", nullptr},
    {0x8004C103, "FILE_OPEN_ERR", "File open error.", nullptr},
    {0x8004C104, "FILE_NOTFOUND_ERR", "File not found.", nullptr},
    {0x8004C105, "FILE_READ_ERR", "File read error.", nullptr},
    {0x8004C106, "FILE_WRITE_ERR", "File write error.", nullptr},
    {0x8004C107, "FILE_ACCESS_ERR", "File access denied.", nullptr},
    {0x8004C108, "FILE_REMOVE_ERR", "File removal error.", nullptr},
    {0x8004C109, "FILE_CREATE_ERR", "File creation error.", nullptr},
    {0x8004C10A, "FILE_SEEK_ERR", "File seek error.", nullptr},
    {0x8004C10B, "FILE_MEM_ERR", "Out of memory during file I/O.", nullptr},
    {0x8004C10C, "FILE_DISKFULL_ERR", "Disk full.", nullptr},
    {0x8004C10D, "FILE_IO_ERR", "File I/O error.", nullptr},
    {0x8004C10E, "FILE_SHARE_ERR", "Sharing violation.", nullptr},
    {0x8004C10F, "FILE_ALREADYEXIST_ERR", "File already exists", nullptr},
    {0x8004C110, "FILE_INVALIDFLAG_ERR", "Invalid flag specified in a function call", nullptr},
    {0x8004C111, "FILE_INVALIDPARAMETER_ERR", "Invalid parameter specified in a function call", nullptr},
    {0x8004C112, "FILE_LOCKVIOLATION_ERR", "File locking error", nullptr},
    {0x8004C113, "FILE_DIRNOTEMPTY_ERR", "Directory is not empty", nullptr},
    {0x8004C114, "FILE_INVALIDHANDLE_ERR", "Invalid handle specified in a function call", nullptr},
    {0x8004C115, "FILE_TOOLARGE_ERR", "File size limit error.", nullptr},
    {0x8004C116, "FILE_MUTEX_NOTAVAILABLE_ERR", "Mutex is not available", nullptr},
    {0x8004C117, "FILE_CANTCREATE_MUTEX_ERR", "Mutex cannot be created", nullptr},
    {0x8004C118, "FILE_CANTRELEASE_MUTEX_ERR", "Mutex cannot be released", nullptr},
    {0x8004C119, "FILE_INIT_ERR", "File system initialization error.", nullptr},
    {0x8004C11A, "FILE_QUIT_ERR", "File Manager's module quit error", nullptr},
    {0x8004C11B, "FILE_NOT_IMPLEMENTED_ERR", "Function call not implemented yet", nullptr},
    {0x8004C11C, "FILE_INVALIDPOINTER_ERR", "Invalid pointer specified in a function call", nullptr},
    {0x8004C11D, "FILE_INVALIDFUNCTION_ERR", "The specified flag combination is not supported", nullptr},
    {0x0004C11E, "FILE_NOMORE_WARN", "Internal use only", nullptr},
    {0x8004C201, "MEM_NOTENOUGH_ERR", "Not enough memory for this memory operation.", nullptr},
    {0x8004C202, "MEM_INVALIDPOINTER_ERR", "Invalid pointer to a memory object.", nullptr},
    {0x8004C301, "ENG_C3_01_ERR", "Error of a module of the engine (group 0xC3, index 0x01); not returned by this library.", nullptr},
    {0x8004C302, "ENG_C3_02_ERR", "Error of a module of the engine (group 0xC3, index 0x02); not returned by this library.", nullptr},
    {0x0004C303, "CHR_NOMORE_WARN", "End of list of available Code Pages.", nullptr},
    {0x8004C304, "ENG_C3_04_ERR", "Error of a module of the engine (group 0xC3, index 0x04); not returned by this library.", nullptr},
    {0x8004C305, "ENG_C3_05_ERR", "Error of a module of the engine (group 0xC3, index 0x05); not returned by this library.", nullptr},
    {0x8004C306, "ENG_C3_06_ERR", "Error of a module of the engine (group 0xC3, index 0x06); not returned by this library.", nullptr},
    {0x0004C307, "ENG_C3_07_WARN", "Warning of a module of the engine (group 0xC3, index 0x07); not returned by this library.", nullptr},
    {0x8004C308, "ENG_C3_08_ERR", "Error of a module of the engine (group 0xC3, index 0x08); not returned by this library.", nullptr},
    {0x8004C309, "ENG_C3_09_ERR", "Error of a module of the engine (group 0xC3, index 0x09); not returned by this library.", nullptr},
    {0x8004C30A, "ENG_C3_0A_ERR", "Error of a module of the engine (group 0xC3, index 0x0A); not returned by this library.", nullptr},
    {0x8004C30B, "ENG_C3_0B_ERR", "Error of a module of the engine (group 0xC3, index 0x0B); not returned by this library.", nullptr},
    {0x8004C30C, "ENG_C3_0C_ERR", "Error of a module of the engine (group 0xC3, index 0x0C); not returned by this library.", nullptr},
    {0x8004C401, "ENG_C4_01_ERR", "Error of a module of the engine (group 0xC4, index 0x01); not returned by this library.", nullptr},
    {0x8004C402, "ENG_C4_02_ERR", "Error of a module of the engine (group 0xC4, index 0x02); not returned by this library.", nullptr},
    {0x8004C403, "ENG_C4_03_ERR", "Error of a module of the engine (group 0xC4, index 0x03); not returned by this library.", nullptr},
    {0x8004C404, "ENG_C4_04_ERR", "Error of a module of the engine (group 0xC4, index 0x04); not returned by this library.", nullptr},
    {0x8004C405, "ENG_C4_05_ERR", "Error of a module of the engine (group 0xC4, index 0x05); not returned by this library.", nullptr},
    {0x8004C406, "API_PROCESS_FINISH", "Application has terminated the current recognition process. Recognized text is kept.", nullptr},
    {0x0004C407, "ENG_C4_07_WARN", "Warning of a module of the engine (group 0xC4, index 0x07); not returned by this library.", nullptr},
    {0x8004C408, "ENG_C4_08_ERR", "Error of a module of the engine (group 0xC4, index 0x08); not returned by this library.", nullptr},
    {0x8004C409, "ENG_C4_09_ERR", "Error of a module of the engine (group 0xC4, index 0x09); not returned by this library.", nullptr},
    {0x8004C40A, "ENG_C4_0A_ERR", "Error of a module of the engine (group 0xC4, index 0x0A); not returned by this library.", nullptr},
    {0x8004C40B, "ENG_C4_0B_ERR", "Error of a module of the engine (group 0xC4, index 0x0B); not returned by this library.", nullptr},
    {0x8004C40C, "API_NOT_AVAILABLE_ERR", "The requested function is not available.", nullptr},
    {0x8004C40D, "API_ERROR_ERR", "General error in the Engine.", nullptr},
    {0x8004C40E, "API_GPFAULT_ERR", "General Protection Fault in the Engine.", nullptr},
    {0x8004C40F, "ENG_C4_0F_ERR", "Error of a module of the engine (group 0xC4, index 0x0F); not returned by this library.", nullptr},
    {0x8004C410, "ENG_C4_10_ERR", "Error of a module of the engine (group 0xC4, index 0x10); not returned by this library.", nullptr},
    {0x8004C411, "ENG_C4_11_ERR", "Error of a module of the engine (group 0xC4, index 0x11); not returned by this library.", nullptr},
    {0x8004C412, "ENG_C4_12_ERR", "Error of a module of the engine (group 0xC4, index 0x12); not returned by this library.", nullptr},
    {0x8004C413, "ENG_C4_13_ERR", "Error of a module of the engine (group 0xC4, index 0x13); not returned by this library.", nullptr},
    {0x8004C414, "API_PARAMETER_ERR", "Invalid parameters.", nullptr},
    {0x0004C415, "ENG_C4_15_WARN", "Warning of a module of the engine (group 0xC4, index 0x15); not returned by this library.", nullptr},
    {0x8004C416, "ENG_C4_16_ERR", "Error of a module of the engine (group 0xC4, index 0x16); not returned by this library.", nullptr},
    {0x8004C417, "ENG_C4_17_ERR", "Error of a module of the engine (group 0xC4, index 0x17); not returned by this library.", nullptr},
    {0x8004C418, "API_FILEFORMAT_ERR", "Format error in the actual file.", nullptr},
    {0x8004C419, "ENG_C4_19_ERR", "Error of a module of the engine (group 0xC4, index 0x19); not returned by this library.", nullptr},
    {0x8004C41A, "ENG_C4_1A_ERR", "Error of a module of the engine (group 0xC4, index 0x1A); not returned by this library.", nullptr},
    {0x8004C41B, "ENG_C4_1B_ERR", "Error of a module of the engine (group 0xC4, index 0x1B); not returned by this library.", nullptr},
    {0x0004C41C, "API_CRYPT_MISS_WARN", "Crypt module missing.", nullptr},
    {0x8004C41D, "ENG_C4_1D_ERR", "Error of a module of the engine (group 0xC4, index 0x1D); not returned by this library.", nullptr},
    {0x8004C41E, "ENG_C4_1E_ERR", "Error of a module of the engine (group 0xC4, index 0x1E); not returned by this library.", nullptr},
    {0x8004C41F, "ENG_C4_1F_ERR", "Error of a module of the engine (group 0xC4, index 0x1F); not returned by this library.", nullptr},
    {0x8004C420, "ENG_C4_20_ERR", "Error of a module of the engine (group 0xC4, index 0x20); not returned by this library.", nullptr},
    {0x8004C421, "ENG_C4_21_ERR", "Error of a module of the engine (group 0xC4, index 0x21); not returned by this library.", nullptr},
    {0x8004C422, "ENG_C4_22_ERR", "Error of a module of the engine (group 0xC4, index 0x22); not returned by this library.", nullptr},
    {0x0004C423, "ENG_C4_23_WARN", "Warning of a module of the engine (group 0xC4, index 0x23); not returned by this library.", nullptr},
    {0x8004C424, "ENG_C4_24_ERR", "Error of a module of the engine (group 0xC4, index 0x24); not returned by this library.", nullptr},
    {0x8004C425, "ENG_C4_25_ERR", "Error of a module of the engine (group 0xC4, index 0x25); not returned by this library.", nullptr},
    {0x8004C426, "ENG_C4_26_ERR", "Error of a module of the engine (group 0xC4, index 0x26); not returned by this library.", nullptr},
    {0x8004C427, "ENG_C4_27_ERR", "Error of a module of the engine (group 0xC4, index 0x27); not returned by this library.", nullptr},
    {0x8004C428, "ENG_C4_28_ERR", "Error of a module of the engine (group 0xC4, index 0x28); not returned by this library.", nullptr},
    {0x8004C501, "ENG_C5_01_MEM_ERR", "Out of memory in a module of the engine (group 0xC5, index 0x01); not returned by this library.", nullptr},
    {0x8004C502, "ENG_C5_02_FILE_ERR", "File error in a module of the engine (group 0xC5, index 0x02); not returned by this library.", nullptr},
    {0x8004C503, "ENG_C5_03_ERR", "Error of a module of the engine (group 0xC5, index 0x03); not returned by this library.", nullptr},
    {0x8004C504, "ENG_C5_04_ERR", "Error of a module of the engine (group 0xC5, index 0x04); not returned by this library.", nullptr},
    {0x8004C505, "ENG_C5_05_ERR", "Error of a module of the engine (group 0xC5, index 0x05); not returned by this library.", nullptr},
    {0x8004C506, "ENG_C5_06_ERR", "Error of a module of the engine (group 0xC5, index 0x06); not returned by this library.", nullptr},
    {0x0004C507, "ENG_C5_07_WARN", "Warning of a module of the engine (group 0xC5, index 0x07); not returned by this library.", nullptr},
    {0x8004C508, "ENG_C5_08_ERR", "Error of a module of the engine (group 0xC5, index 0x08); not returned by this library.", nullptr},
    {0x8004C509, "ENG_C5_09_ERR", "Error of a module of the engine (group 0xC5, index 0x09); not returned by this library.", nullptr},
    {0x8004C50A, "ENG_C5_0A_ERR", "Error of a module of the engine (group 0xC5, index 0x0A); not returned by this library.", nullptr},
    {0x8004C50B, "ENG_C5_0B_ERR", "Error of a module of the engine (group 0xC5, index 0x0B); not returned by this library.", nullptr},
    {0x8004C50C, "ENG_C5_0C_ERR", "Error of a module of the engine (group 0xC5, index 0x0C); not returned by this library.", nullptr},
    {0x8004C50D, "ENG_C5_0D_ERR", "Error of a module of the engine (group 0xC5, index 0x0D); not returned by this library.", nullptr},
    {0x0004C50E, "ENG_C5_0E_WARN", "Warning of a module of the engine (group 0xC5, index 0x0E); not returned by this library.", nullptr},
    {0x8004C50F, "ENG_C5_0F_ERR", "Error of a module of the engine (group 0xC5, index 0x0F); not returned by this library.", nullptr},
    {0x8004C510, "ENG_C5_10_ERR", "Error of a module of the engine (group 0xC5, index 0x10); not returned by this library.", nullptr},
    {0x8004C511, "ENG_C5_11_ERR", "Error of a module of the engine (group 0xC5, index 0x11); not returned by this library.", nullptr},
    {0x8004C512, "ENG_C5_12_ERR", "Error of a module of the engine (group 0xC5, index 0x12); not returned by this library.", nullptr},
    {0x8004C513, "ENG_C5_13_ERR", "Error of a module of the engine (group 0xC5, index 0x13); not returned by this library.", nullptr},
    {0x8004C514, "ENG_C5_14_ERR", "Error of a module of the engine (group 0xC5, index 0x14); not returned by this library.", nullptr},
    {0x0004C515, "ENG_C5_15_WARN", "Warning of a module of the engine (group 0xC5, index 0x15); not returned by this library.", nullptr},
    {0x8004C516, "ENG_C5_16_ERR", "Error of a module of the engine (group 0xC5, index 0x16); not returned by this library.", nullptr},
    {0x8004C517, "ENG_C5_17_ERR", "Error of a module of the engine (group 0xC5, index 0x17); not returned by this library.", nullptr},
    {0x8004C518, "ENG_C5_18_ERR", "Error of a module of the engine (group 0xC5, index 0x18); not returned by this library.", nullptr},
    {0x8004C601, "ENG_C6_01_ERR", "Error of a module of the engine (group 0xC6, index 0x01); not returned by this library.", nullptr},
    {0x8004C602, "ENG_C6_02_ERR", "Error of a module of the engine (group 0xC6, index 0x02); not returned by this library.", nullptr},
    {0x8004C603, "ENG_C6_03_ERR", "Error of a module of the engine (group 0xC6, index 0x03); not returned by this library.", nullptr},
    {0x8004C604, "ENG_C6_04_ERR", "Error of a module of the engine (group 0xC6, index 0x04); not returned by this library.", nullptr},
    {0x8004C605, "ENG_C6_05_ERR", "Error of a module of the engine (group 0xC6, index 0x05); not returned by this library.", nullptr},
    {0x8004C606, "ENG_C6_06_ERR", "Error of a module of the engine (group 0xC6, index 0x06); not returned by this library.", nullptr},
    {0x0004C607, "ENG_C6_07_WARN", "Warning of a module of the engine (group 0xC6, index 0x07); not returned by this library.", nullptr},
    {0x8004C608, "ENG_C6_08_ERR", "Error of a module of the engine (group 0xC6, index 0x08); not returned by this library.", nullptr},
    {0x8004C609, "ENG_C6_09_ERR", "Error of a module of the engine (group 0xC6, index 0x09); not returned by this library.", nullptr},
    {0x8004C60A, "IMF_COMP_ERR", "Error in image compression.", nullptr},
    {0x8004C60B, "ENG_C6_0B_ERR", "Error of a module of the engine (group 0xC6, index 0x0B); not returned by this library.", nullptr},
    {0x8004C60C, "ENG_C6_0C_ERR", "Error of a module of the engine (group 0xC6, index 0x0C); not returned by this library.", nullptr},
    {0x8004C60D, "ENG_C6_0D_ERR", "Error of a module of the engine (group 0xC6, index 0x0D); not returned by this library.", nullptr},
    {0x0004C60E, "ENG_C6_0E_WARN", "Warning of a module of the engine (group 0xC6, index 0x0E); not returned by this library.", nullptr},
    {0x8004C60F, "ENG_C6_0F_ERR", "Error of a module of the engine (group 0xC6, index 0x0F); not returned by this library.", nullptr},
    {0x8004C610, "ENG_C6_10_ERR", "Error of a module of the engine (group 0xC6, index 0x10); not returned by this library.", nullptr},
    {0x8004C611, "ENG_C6_11_ERR", "Error of a module of the engine (group 0xC6, index 0x11); not returned by this library.", nullptr},
    {0x8004C612, "ENG_C6_12_ERR", "Error of a module of the engine (group 0xC6, index 0x12); not returned by this library.", nullptr},
    {0x8004C613, "ENG_C6_13_ERR", "Error of a module of the engine (group 0xC6, index 0x13); not returned by this library.", nullptr},
    {0x8004C614, "ENG_C6_14_ERR", "Error of a module of the engine (group 0xC6, index 0x14); not returned by this library.", nullptr},
    {0x0004C615, "ENG_C6_15_WARN", "Warning of a module of the engine (group 0xC6, index 0x15); not returned by this library.", nullptr},
    {0x8004C616, "ENG_C6_16_ERR", "Error of a module of the engine (group 0xC6, index 0x16); not returned by this library.", nullptr},
    {0x8004C617, "ENG_C6_17_ERR", "Error of a module of the engine (group 0xC6, index 0x17); not returned by this library.", nullptr},
    {0x8004C618, "ENG_C6_18_ERR", "Error of a module of the engine (group 0xC6, index 0x18); not returned by this library.", nullptr},
    {0x8004C619, "IMF_PASSWORD_ERR", "Wrong password.", nullptr},
    {0x8004C61A, "ENG_C6_1A_ERR", "Error of a module of the engine (group 0xC6, index 0x1A); not returned by this library.", nullptr},
    {0x8004C61B, "ENG_C6_1B_ERR", "Error of a module of the engine (group 0xC6, index 0x1B); not returned by this library.", nullptr},
    {0x0004C61C, "ENG_C6_1C_WARN", "Warning of a module of the engine (group 0xC6, index 0x1C); not returned by this library.", nullptr},
    {0x8004C61D, "ENG_C6_1D_ERR", "Error of a module of the engine (group 0xC6, index 0x1D); not returned by this library.", nullptr},
    {0x8004C61E, "ENG_C6_1E_ERR", "Error of a module of the engine (group 0xC6, index 0x1E); not returned by this library.", nullptr},
    {0x8004C61F, "ENG_C6_1F_ERR", "Error of a module of the engine (group 0xC6, index 0x1F); not returned by this library.", nullptr},
    {0x8004C620, "ENG_C6_20_ERR", "Error of a module of the engine (group 0xC6, index 0x20); not returned by this library.", nullptr},
    {0x8004C701, "ENG_C7_01_ERR", "Error of a module of the engine (group 0xC7, index 0x01); not returned by this library.", nullptr},
    {0x8004C702, "ENG_C7_02_ERR", "Error of a module of the engine (group 0xC7, index 0x02); not returned by this library.", nullptr},
    {0x8004C703, "ENG_C7_03_ERR", "Error of a module of the engine (group 0xC7, index 0x03); not returned by this library.", nullptr},
    {0x8004C704, "ENG_C7_04_ERR", "Error of a module of the engine (group 0xC7, index 0x04); not returned by this library.", nullptr},
    {0x8004C705, "ENG_C7_05_ERR", "Error of a module of the engine (group 0xC7, index 0x05); not returned by this library.", nullptr},
    {0x8004C706, "ENG_C7_06_ERR", "Error of a module of the engine (group 0xC7, index 0x06); not returned by this library.", nullptr},
    {0x0004C707, "ENG_C7_07_WARN", "Warning of a module of the engine (group 0xC7, index 0x07); not returned by this library.", nullptr},
    {0x8004C708, "ENG_C7_08_ERR", "Error of a module of the engine (group 0xC7, index 0x08); not returned by this library.", nullptr},
    {0x8004C709, "ENG_C7_09_ERR", "Error of a module of the engine (group 0xC7, index 0x09); not returned by this library.", nullptr},
    {0x8004C70A, "ENG_C7_0A_ERR", "Error of a module of the engine (group 0xC7, index 0x0A); not returned by this library.", nullptr},
    {0x8004C70B, "ENG_C7_0B_ERR", "Error of a module of the engine (group 0xC7, index 0x0B); not returned by this library.", nullptr},
    {0x8004C70C, "ENG_C7_0C_ERR", "Error of a module of the engine (group 0xC7, index 0x0C); not returned by this library.", nullptr},
    {0x0004C70D, "IMG_NOMORE_WARN", "No more lines in defined image area.", nullptr},
    {0x0004C70E, "ENG_C7_0E_WARN", "Warning of a module of the engine (group 0xC7, index 0x0E); not returned by this library.", nullptr},
    {0x8004C70F, "ENG_C7_0F_ERR", "Error of a module of the engine (group 0xC7, index 0x0F); not returned by this library.", nullptr},
    {0x8004C710, "ENG_C7_10_ERR", "Error of a module of the engine (group 0xC7, index 0x10); not returned by this library.", nullptr},
    {0x8004C711, "ENG_C7_11_ERR", "Error of a module of the engine (group 0xC7, index 0x11); not returned by this library.", nullptr},
    {0x8004C712, "ENG_C7_12_ERR", "Error of a module of the engine (group 0xC7, index 0x12); not returned by this library.", nullptr},
    {0x8004C713, "ENG_C7_13_ERR", "Error of a module of the engine (group 0xC7, index 0x13); not returned by this library.", nullptr},
    {0x8004C714, "ENG_C7_14_ERR", "Error of a module of the engine (group 0xC7, index 0x14); not returned by this library.", nullptr},
    {0x8004C801, "ENG_C8_01_ERR", "Error of a module of the engine (group 0xC8, index 0x01); not returned by this library.", nullptr},
    {0x8004C802, "ENG_C8_02_ERR", "Error of a module of the engine (group 0xC8, index 0x02); not returned by this library.", nullptr},
    {0x8004C803, "ENG_C8_03_ERR", "Error of a module of the engine (group 0xC8, index 0x03); not returned by this library.", nullptr},
    {0x8004C804, "ENG_C8_04_ERR", "Error of a module of the engine (group 0xC8, index 0x04); not returned by this library.", nullptr},
    {0x8004C805, "ENG_C8_05_ERR", "Error of a module of the engine (group 0xC8, index 0x05); not returned by this library.", nullptr},
    {0x8004C806, "ENG_C8_06_ERR", "Error of a module of the engine (group 0xC8, index 0x06); not returned by this library.", nullptr},
    {0x0004C807, "ENG_C8_07_WARN", "Warning of a module of the engine (group 0xC8, index 0x07); not returned by this library.", nullptr},
    {0x8004C808, "ENG_C8_08_ERR", "Error of a module of the engine (group 0xC8, index 0x08); not returned by this library.", nullptr},
    {0x8004C809, "ENG_C8_09_ERR", "Error of a module of the engine (group 0xC8, index 0x09); not returned by this library.", nullptr},
    {0x8004C80A, "ENG_C8_0A_ERR", "Error of a module of the engine (group 0xC8, index 0x0A); not returned by this library.", nullptr},
    {0x8004C80B, "ENG_C8_0B_ERR", "Error of a module of the engine (group 0xC8, index 0x0B); not returned by this library.", nullptr},
    {0x8004C80C, "ENG_C8_0C_ERR", "Error of a module of the engine (group 0xC8, index 0x0C); not returned by this library.", nullptr},
    {0x8004C80D, "ENG_C8_0D_ERR", "Error of a module of the engine (group 0xC8, index 0x0D); not returned by this library.", nullptr},
    {0x0004C80E, "ENG_C8_0E_WARN", "Warning of a module of the engine (group 0xC8, index 0x0E); not returned by this library.", nullptr},
    {0x8004C80F, "ENG_C8_0F_ERR", "Error of a module of the engine (group 0xC8, index 0x0F); not returned by this library.", nullptr},
    {0x8004C810, "ENG_C8_10_ERR", "Error of a module of the engine (group 0xC8, index 0x10); not returned by this library.", nullptr},
    {0x8004CA01, "ENG_CA_01_ERR", "Error of a module of the engine (group 0xCA, index 0x01); not returned by this library.", nullptr},
    {0x8004CA02, "ENG_CA_02_ERR", "Error of a module of the engine (group 0xCA, index 0x02); not returned by this library.", nullptr},
    {0x8004CA03, "ENG_CA_03_ERR", "Error of a module of the engine (group 0xCA, index 0x03); not returned by this library.", nullptr},
    {0x8004CA04, "ENG_CA_04_ERR", "Error of a module of the engine (group 0xCA, index 0x04); not returned by this library.", nullptr},
    {0x8004CA05, "ENG_CA_05_ERR", "Error of a module of the engine (group 0xCA, index 0x05); not returned by this library.", nullptr},
    {0x8004CA06, "ENG_CA_06_ERR", "Error of a module of the engine (group 0xCA, index 0x06); not returned by this library.", nullptr},
    {0x0004CA07, "ENG_CA_07_WARN", "Warning of a module of the engine (group 0xCA, index 0x07); not returned by this library.", nullptr},
    {0x8004CA08, "ENG_CA_08_ERR", "Error of a module of the engine (group 0xCA, index 0x08); not returned by this library.", nullptr},
    {0x8004CA09, "ENG_CA_09_ERR", "Error of a module of the engine (group 0xCA, index 0x09); not returned by this library.", nullptr},
    {0x8004CA0A, "ENG_CA_0A_ERR", "Error of a module of the engine (group 0xCA, index 0x0A); not returned by this library.", nullptr},
    {0x8004CA0B, "ENG_CA_0B_ERR", "Error of a module of the engine (group 0xCA, index 0x0B); not returned by this library.", nullptr},
    {0x8004CA0C, "ENG_CA_0C_ERR", "Error of a module of the engine (group 0xCA, index 0x0C); not returned by this library.", nullptr},
    {0x8004CA0D, "ENG_CA_0D_ERR", "Error of a module of the engine (group 0xCA, index 0x0D); not returned by this library.", nullptr},
    {0x0004CA0E, "ENG_CA_0E_WARN", "Warning of a module of the engine (group 0xCA, index 0x0E); not returned by this library.", nullptr},
    {0x8004CA0F, "ENG_CA_0F_ERR", "Error of a module of the engine (group 0xCA, index 0x0F); not returned by this library.", nullptr},
    {0x8004CA10, "ENG_CA_10_ERR", "Error of a module of the engine (group 0xCA, index 0x10); not returned by this library.", nullptr},
    {0x8004CB01, "ENG_CB_01_ERR", "Error of a module of the engine (group 0xCB, index 0x01); not returned by this library.", nullptr},
    {0x8004CB02, "ENG_CB_02_ERR", "Error of a module of the engine (group 0xCB, index 0x02); not returned by this library.", nullptr},
    {0x8004CB03, "ENG_CB_03_ERR", "Error of a module of the engine (group 0xCB, index 0x03); not returned by this library.", nullptr},
    {0x8004CB04, "ENG_CB_04_ERR", "Error of a module of the engine (group 0xCB, index 0x04); not returned by this library.", nullptr},
    {0x8004CB05, "ENG_CB_05_ERR", "Error of a module of the engine (group 0xCB, index 0x05); not returned by this library.", nullptr},
    {0x8004CB06, "ENG_CB_06_ERR", "Error of a module of the engine (group 0xCB, index 0x06); not returned by this library.", nullptr},
    {0x0004CB07, "ENG_CB_07_WARN", "Warning of a module of the engine (group 0xCB, index 0x07); not returned by this library.", nullptr},
    {0x8004CB08, "ENG_CB_08_ERR", "Error of a module of the engine (group 0xCB, index 0x08); not returned by this library.", nullptr},
    {0x8004CB09, "ENG_CB_09_ERR", "Error of a module of the engine (group 0xCB, index 0x09); not returned by this library.", nullptr},
    {0x8004CB0A, "ENG_CB_0A_ERR", "Error of a module of the engine (group 0xCB, index 0x0A); not returned by this library.", nullptr},
    {0x8004CB0B, "ENG_CB_0B_ERR", "Error of a module of the engine (group 0xCB, index 0x0B); not returned by this library.", nullptr},
    {0x8004CB0C, "ENG_CB_0C_ERR", "Error of a module of the engine (group 0xCB, index 0x0C); not returned by this library.", nullptr},
    {0x8004CB0D, "ENG_CB_0D_ERR", "Error of a module of the engine (group 0xCB, index 0x0D); not returned by this library.", nullptr},
    {0x0004CB0E, "ENG_CB_0E_WARN", "Warning of a module of the engine (group 0xCB, index 0x0E); not returned by this library.", nullptr},
    {0x8004CB0F, "ENG_CB_0F_ERR", "Error of a module of the engine (group 0xCB, index 0x0F); not returned by this library.", nullptr},
    {0x8004CB10, "ENG_CB_10_ERR", "Error of a module of the engine (group 0xCB, index 0x10); not returned by this library.", nullptr},
    {0x8004CC01, "ENG_CC_01_ERR", "Error of a module of the engine (group 0xCC, index 0x01); not returned by this library.", nullptr},
    {0x8004CC02, "ENG_CC_02_ERR", "Error of a module of the engine (group 0xCC, index 0x02); not returned by this library.", nullptr},
    {0x8004CC03, "ENG_CC_03_ERR", "Error of a module of the engine (group 0xCC, index 0x03); not returned by this library.", nullptr},
    {0x8004CC04, "ENG_CC_04_ERR", "Error of a module of the engine (group 0xCC, index 0x04); not returned by this library.", nullptr},
    {0x8004CC05, "ENG_CC_05_ERR", "Error of a module of the engine (group 0xCC, index 0x05); not returned by this library.", nullptr},
    {0x8004CC06, "ENG_CC_06_ERR", "Error of a module of the engine (group 0xCC, index 0x06); not returned by this library.", nullptr},
    {0x0004CC07, "ENG_CC_07_WARN", "Warning of a module of the engine (group 0xCC, index 0x07); not returned by this library.", nullptr},
    {0x8004CC08, "ENG_CC_08_ERR", "Error of a module of the engine (group 0xCC, index 0x08); not returned by this library.", nullptr},
    {0x8004CC09, "ENG_CC_09_ERR", "Error of a module of the engine (group 0xCC, index 0x09); not returned by this library.", nullptr},
    {0x8004CC0A, "ENG_CC_0A_ERR", "Error of a module of the engine (group 0xCC, index 0x0A); not returned by this library.", nullptr},
    {0x8004CC0B, "ENG_CC_0B_ERR", "Error of a module of the engine (group 0xCC, index 0x0B); not returned by this library.", nullptr},
    {0x8004CC0C, "ENG_CC_0C_ERR", "Error of a module of the engine (group 0xCC, index 0x0C); not returned by this library.", nullptr},
    {0x8004CC0D, "ENG_CC_0D_ERR", "Error of a module of the engine (group 0xCC, index 0x0D); not returned by this library.", nullptr},
    {0x0004CC0E, "ENG_CC_0E_WARN", "Warning of a module of the engine (group 0xCC, index 0x0E); not returned by this library.", nullptr},
    {0x8004CC0F, "ENG_CC_0F_ERR", "Error of a module of the engine (group 0xCC, index 0x0F); not returned by this library.", nullptr},
    {0x8004CC10, "ENG_CC_10_ERR", "Error of a module of the engine (group 0xCC, index 0x10); not returned by this library.", nullptr},
    {0x8004CD01, "ENG_CD_01_ERR", "Error of a module of the engine (group 0xCD, index 0x01); not returned by this library.", nullptr},
    {0x8004CD02, "ENG_CD_02_ERR", "Error of a module of the engine (group 0xCD, index 0x02); not returned by this library.", nullptr},
    {0x8004CD03, "ENG_CD_03_ERR", "Error of a module of the engine (group 0xCD, index 0x03); not returned by this library.", nullptr},
    {0x8004CD04, "ENG_CD_04_ERR", "Error of a module of the engine (group 0xCD, index 0x04); not returned by this library.", nullptr},
    {0x8004CD05, "ENG_CD_05_ERR", "Error of a module of the engine (group 0xCD, index 0x05); not returned by this library.", nullptr},
    {0x8004CD06, "ENG_CD_06_ERR", "Error of a module of the engine (group 0xCD, index 0x06); not returned by this library.", nullptr},
    {0x0004CD07, "ENG_CD_07_WARN", "Warning of a module of the engine (group 0xCD, index 0x07); not returned by this library.", nullptr},
    {0x8004CD08, "ENG_CD_08_ERR", "Error of a module of the engine (group 0xCD, index 0x08); not returned by this library.", nullptr},
    {0x8004CD09, "ENG_CD_09_ERR", "Error of a module of the engine (group 0xCD, index 0x09); not returned by this library.", nullptr},
    {0x8004CD0A, "ENG_CD_0A_ERR", "Error of a module of the engine (group 0xCD, index 0x0A); not returned by this library.", nullptr},
    {0x8004CD0B, "ENG_CD_0B_ERR", "Error of a module of the engine (group 0xCD, index 0x0B); not returned by this library.", nullptr},
    {0x8004CD0C, "ENG_CD_0C_ERR", "Error of a module of the engine (group 0xCD, index 0x0C); not returned by this library.", nullptr},
    {0x8004CD0D, "ENG_CD_0D_ERR", "Error of a module of the engine (group 0xCD, index 0x0D); not returned by this library.", nullptr},
    {0x0004CD0E, "ENG_CD_0E_WARN", "Warning of a module of the engine (group 0xCD, index 0x0E); not returned by this library.", nullptr},
    {0x8004CD0F, "ENG_CD_0F_ERR", "Error of a module of the engine (group 0xCD, index 0x0F); not returned by this library.", nullptr},
    {0x8004CD10, "ENG_CD_10_ERR", "Error of a module of the engine (group 0xCD, index 0x10); not returned by this library.", nullptr},
    {0x8004CE01, "ENG_CE_01_ERR", "Error of a module of the engine (group 0xCE, index 0x01); not returned by this library.", nullptr},
    {0x8004CE02, "ENG_CE_02_ERR", "Error of a module of the engine (group 0xCE, index 0x02); not returned by this library.", nullptr},
    {0x8004CE03, "ENG_CE_03_ERR", "Error of a module of the engine (group 0xCE, index 0x03); not returned by this library.", nullptr},
    {0x8004CE04, "ENG_CE_04_ERR", "Error of a module of the engine (group 0xCE, index 0x04); not returned by this library.", nullptr},
    {0x8004CE05, "ENG_CE_05_ERR", "Error of a module of the engine (group 0xCE, index 0x05); not returned by this library.", nullptr},
    {0x8004CE06, "ENG_CE_06_ERR", "Error of a module of the engine (group 0xCE, index 0x06); not returned by this library.", nullptr},
    {0x0004CE07, "ENG_CE_07_WARN", "Warning of a module of the engine (group 0xCE, index 0x07); not returned by this library.", nullptr},
    {0x8004CE08, "ENG_CE_08_ERR", "Error of a module of the engine (group 0xCE, index 0x08); not returned by this library.", nullptr},
    {0x8004CE09, "ENG_CE_09_ERR", "Error of a module of the engine (group 0xCE, index 0x09); not returned by this library.", nullptr},
    {0x8004CE0A, "ENG_CE_0A_ERR", "Error of a module of the engine (group 0xCE, index 0x0A); not returned by this library.", nullptr},
    {0x8004CE0B, "ENG_CE_0B_ERR", "Error of a module of the engine (group 0xCE, index 0x0B); not returned by this library.", nullptr},
    {0x8004CE0C, "ENG_CE_0C_ERR", "Error of a module of the engine (group 0xCE, index 0x0C); not returned by this library.", nullptr},
    {0x8004CE0D, "ENG_CE_0D_ERR", "Error of a module of the engine (group 0xCE, index 0x0D); not returned by this library.", nullptr},
    {0x0004CE0E, "ENG_CE_0E_WARN", "Warning of a module of the engine (group 0xCE, index 0x0E); not returned by this library.", nullptr},
    {0x8004CE0F, "ENG_CE_0F_ERR", "Error of a module of the engine (group 0xCE, index 0x0F); not returned by this library.", nullptr},
    {0x8004CE10, "ENG_CE_10_ERR", "Error of a module of the engine (group 0xCE, index 0x10); not returned by this library.", nullptr},
    {0x8004CF01, "ENG_CF_01_ERR", "Error of a module of the engine (group 0xCF, index 0x01); not returned by this library.", nullptr},
    {0x8004CF02, "ENG_CF_02_ERR", "Error of a module of the engine (group 0xCF, index 0x02); not returned by this library.", nullptr},
    {0x8004CF03, "ENG_CF_03_ERR", "Error of a module of the engine (group 0xCF, index 0x03); not returned by this library.", nullptr},
    {0x8004CF04, "ENG_CF_04_ERR", "Error of a module of the engine (group 0xCF, index 0x04); not returned by this library.", nullptr},
    {0x8004CF05, "ENG_CF_05_ERR", "Error of a module of the engine (group 0xCF, index 0x05); not returned by this library.", nullptr},
    {0x8004CF06, "ENG_CF_06_ERR", "Error of a module of the engine (group 0xCF, index 0x06); not returned by this library.", nullptr},
    {0x0004CF07, "ENG_CF_07_WARN", "Warning of a module of the engine (group 0xCF, index 0x07); not returned by this library.", nullptr},
    {0x8004CF08, "ENG_CF_08_ERR", "Error of a module of the engine (group 0xCF, index 0x08); not returned by this library.", nullptr},
    {0x8004CF09, "ENG_CF_09_ERR", "Error of a module of the engine (group 0xCF, index 0x09); not returned by this library.", nullptr},
    {0x8004CF0A, "ENG_CF_0A_ERR", "Error of a module of the engine (group 0xCF, index 0x0A); not returned by this library.", nullptr},
    {0x8004CF0B, "ENG_CF_0B_ERR", "Error of a module of the engine (group 0xCF, index 0x0B); not returned by this library.", nullptr},
    {0x8004CF0C, "ENG_CF_0C_ERR", "Error of a module of the engine (group 0xCF, index 0x0C); not returned by this library.", nullptr},
    {0x8004CF0D, "ENG_CF_0D_ERR", "Error of a module of the engine (group 0xCF, index 0x0D); not returned by this library.", nullptr},
    {0x0004CF0E, "ENG_CF_0E_WARN", "Warning of a module of the engine (group 0xCF, index 0x0E); not returned by this library.", nullptr},
    {0x8004CF0F, "ENG_CF_0F_ERR", "Error of a module of the engine (group 0xCF, index 0x0F); not returned by this library.", nullptr},
    {0x8004CF10, "ENG_CF_10_ERR", "Error of a module of the engine (group 0xCF, index 0x10); not returned by this library.", nullptr},
    {0x8004D001, "ENG_D0_01_ERR", "Error of a module of the engine (group 0xD0, index 0x01); not returned by this library.", nullptr},
    {0x8004D002, "ENG_D0_02_ERR", "Error of a module of the engine (group 0xD0, index 0x02); not returned by this library.", nullptr},
    {0x8004D003, "ENG_D0_03_ERR", "Error of a module of the engine (group 0xD0, index 0x03); not returned by this library.", nullptr},
    {0x8004D004, "ENG_D0_04_ERR", "Error of a module of the engine (group 0xD0, index 0x04); not returned by this library.", nullptr},
    {0x8004D005, "ENG_D0_05_ERR", "Error of a module of the engine (group 0xD0, index 0x05); not returned by this library.", nullptr},
    {0x8004D006, "ENG_D0_06_ERR", "Error of a module of the engine (group 0xD0, index 0x06); not returned by this library.", nullptr},
    {0x0004D007, "ENG_D0_07_WARN", "Warning of a module of the engine (group 0xD0, index 0x07); not returned by this library.", nullptr},
    {0x8004D008, "ENG_D0_08_ERR", "Error of a module of the engine (group 0xD0, index 0x08); not returned by this library.", nullptr},
    {0x8004D009, "ENG_D0_09_ERR", "Error of a module of the engine (group 0xD0, index 0x09); not returned by this library.", nullptr},
    {0x8004D00A, "ENG_D0_0A_ERR", "Error of a module of the engine (group 0xD0, index 0x0A); not returned by this library.", nullptr},
    {0x0004D00B, "SPL_NOMORE_WARN", "No more suggestions/items available.", nullptr},
    {0x8004D00C, "ENG_D0_0C_ERR", "Error of a module of the engine (group 0xD0, index 0x0C); not returned by this library.", nullptr},
    {0x8004D00D, "ENG_D0_0D_ERR", "Error of a module of the engine (group 0xD0, index 0x0D); not returned by this library.", nullptr},
    {0x0004D00E, "ENG_D0_0E_WARN", "Warning of a module of the engine (group 0xD0, index 0x0E); not returned by this library.", nullptr},
    {0x8004D00F, "ENG_D0_0F_ERR", "Error of a module of the engine (group 0xD0, index 0x0F); not returned by this library.", nullptr},
    {0x8004D010, "ENG_D0_10_ERR", "Error of a module of the engine (group 0xD0, index 0x10); not returned by this library.", nullptr},
    {0x8004D101, "ENG_D1_01_ERR", "Error of a module of the engine (group 0xD1, index 0x01); not returned by this library.", nullptr},
    {0x8004D102, "ENG_D1_02_ERR", "Error of a module of the engine (group 0xD1, index 0x02); not returned by this library.", nullptr},
    {0x0004D103, "ZNTX_NOMORE_WARN", "No more items available.", nullptr},
    {0x8004D104, "ENG_D1_04_ERR", "Error of a module of the engine (group 0xD1, index 0x04); not returned by this library.", nullptr},
    {0x8004D105, "ENG_D1_05_ERR", "Error of a module of the engine (group 0xD1, index 0x05); not returned by this library.", nullptr},
    {0x8004D106, "ENG_D1_06_ERR", "Error of a module of the engine (group 0xD1, index 0x06); not returned by this library.", nullptr},
    {0x0004D107, "ENG_D1_07_WARN", "Warning of a module of the engine (group 0xD1, index 0x07); not returned by this library.", nullptr},
    {0x8004D108, "ENG_D1_08_ERR", "Error of a module of the engine (group 0xD1, index 0x08); not returned by this library.", nullptr},
    {0x8004D109, "ENG_D1_09_ERR", "Error of a module of the engine (group 0xD1, index 0x09); not returned by this library.", nullptr},
    {0x8004D10A, "ENG_D1_0A_ERR", "Error of a module of the engine (group 0xD1, index 0x0A); not returned by this library.", nullptr},
    {0x8004D10B, "ENG_D1_0B_ERR", "Error of a module of the engine (group 0xD1, index 0x0B); not returned by this library.", nullptr},
    {0x8004D10C, "ENG_D1_0C_ERR", "Error of a module of the engine (group 0xD1, index 0x0C); not returned by this library.", nullptr},
    {0x8004D201, "ENG_D2_01_ERR", "Error of a module of the engine (group 0xD2, index 0x01); not returned by this library.", nullptr},
    {0x8004D202, "ENG_D2_02_ERR", "Error of a module of the engine (group 0xD2, index 0x02); not returned by this library.", nullptr},
    {0x8004D203, "ENG_D2_03_ERR", "Error of a module of the engine (group 0xD2, index 0x03); not returned by this library.", nullptr},
    {0x8004D204, "ENG_D2_04_ERR", "Error of a module of the engine (group 0xD2, index 0x04); not returned by this library.", nullptr},
    {0x8004D205, "ENG_D2_05_ERR", "Error of a module of the engine (group 0xD2, index 0x05); not returned by this library.", nullptr},
    {0x8004D206, "ENG_D2_06_ERR", "Error of a module of the engine (group 0xD2, index 0x06); not returned by this library.", nullptr},
    {0x0004D207, "ENG_D2_07_WARN", "Warning of a module of the engine (group 0xD2, index 0x07); not returned by this library.", nullptr},
    {0x8004D208, "ENG_D2_08_ERR", "Error of a module of the engine (group 0xD2, index 0x08); not returned by this library.", nullptr},
    {0x8004D209, "ENG_D2_09_ERR", "Error of a module of the engine (group 0xD2, index 0x09); not returned by this library.", nullptr},
    {0x8004D20A, "ENG_D2_0A_ERR", "Error of a module of the engine (group 0xD2, index 0x0A); not returned by this library.", nullptr},
    {0x8004D20B, "ENG_D2_0B_ERR", "Error of a module of the engine (group 0xD2, index 0x0B); not returned by this library.", nullptr},
    {0x8004D20C, "ENG_D2_0C_ERR", "Error of a module of the engine (group 0xD2, index 0x0C); not returned by this library.", nullptr},
    {0x8004D20D, "ENG_D2_0D_ERR", "Error of a module of the engine (group 0xD2, index 0x0D); not returned by this library.", nullptr},
    {0x0004D20E, "ENG_D2_0E_WARN", "Warning of a module of the engine (group 0xD2, index 0x0E); not returned by this library.", nullptr},
    {0x8004D20F, "ENG_D2_0F_ERR", "Error of a module of the engine (group 0xD2, index 0x0F); not returned by this library.", nullptr},
    {0x8004D210, "ENG_D2_10_ERR", "Error of a module of the engine (group 0xD2, index 0x10); not returned by this library.", nullptr},
    {0x8004D301, "ENG_D3_01_ERR", "Error of a module of the engine (group 0xD3, index 0x01); not returned by this library.", nullptr},
    {0x8004D302, "ENG_D3_02_ERR", "Error of a module of the engine (group 0xD3, index 0x02); not returned by this library.", nullptr},
    {0x8004D303, "ENG_D3_03_ERR", "Error of a module of the engine (group 0xD3, index 0x03); not returned by this library.", nullptr},
    {0x8004D304, "ENG_D3_04_ERR", "Error of a module of the engine (group 0xD3, index 0x04); not returned by this library.", nullptr},
    {0x8004D305, "ENG_D3_05_ERR", "Error of a module of the engine (group 0xD3, index 0x05); not returned by this library.", nullptr},
    {0x8004D306, "ENG_D3_06_ERR", "Error of a module of the engine (group 0xD3, index 0x06); not returned by this library.", nullptr},
    {0x0004D307, "ENG_D3_07_WARN", "Warning of a module of the engine (group 0xD3, index 0x07); not returned by this library.", nullptr},
    {0x8004D308, "ENG_D3_08_ERR", "Error of a module of the engine (group 0xD3, index 0x08); not returned by this library.", nullptr},
    {0x8004D309, "ENG_D3_09_ERR", "Error of a module of the engine (group 0xD3, index 0x09); not returned by this library.", nullptr},
    {0x8004D30A, "ENG_D3_0A_ERR", "Error of a module of the engine (group 0xD3, index 0x0A); not returned by this library.", nullptr},
    {0x8004D30B, "ENG_D3_0B_ERR", "Error of a module of the engine (group 0xD3, index 0x0B); not returned by this library.", nullptr},
    {0x8004D30C, "ENG_D3_0C_ERR", "Error of a module of the engine (group 0xD3, index 0x0C); not returned by this library.", nullptr},
    {0x8004D30D, "ENG_D3_0D_ERR", "Error of a module of the engine (group 0xD3, index 0x0D); not returned by this library.", nullptr},
    {0x0004D30E, "ENG_D3_0E_WARN", "Warning of a module of the engine (group 0xD3, index 0x0E); not returned by this library.", nullptr},
    {0x8004D30F, "ENG_D3_0F_ERR", "Error of a module of the engine (group 0xD3, index 0x0F); not returned by this library.", nullptr},
    {0x8004D310, "ENG_D3_10_ERR", "Error of a module of the engine (group 0xD3, index 0x10); not returned by this library.", nullptr},
    {0x8004D401, "ENG_D4_01_ERR", "Error of a module of the engine (group 0xD4, index 0x01); not returned by this library.", nullptr},
    {0x8004D402, "ENG_D4_02_ERR", "Error of a module of the engine (group 0xD4, index 0x02); not returned by this library.", nullptr},
    {0x8004D403, "ENG_D4_03_ERR", "Error of a module of the engine (group 0xD4, index 0x03); not returned by this library.", nullptr},
    {0x8004D404, "ENG_D4_04_ERR", "Error of a module of the engine (group 0xD4, index 0x04); not returned by this library.", nullptr},
    {0x8004D405, "ENG_D4_05_ERR", "Error of a module of the engine (group 0xD4, index 0x05); not returned by this library.", nullptr},
    {0x8004D406, "ENG_D4_06_ERR", "Error of a module of the engine (group 0xD4, index 0x06); not returned by this library.", nullptr},
    {0x0004D407, "ENG_D4_07_WARN", "Warning of a module of the engine (group 0xD4, index 0x07); not returned by this library.", nullptr},
    {0x8004D408, "ENG_D4_08_ERR", "Error of a module of the engine (group 0xD4, index 0x08); not returned by this library.", nullptr},
    {0x8004D409, "ENG_D4_09_ERR", "Error of a module of the engine (group 0xD4, index 0x09); not returned by this library.", nullptr},
    {0x8004D40A, "ENG_D4_0A_ERR", "Error of a module of the engine (group 0xD4, index 0x0A); not returned by this library.", nullptr},
    {0x8004D40B, "ENG_D4_0B_ERR", "Error of a module of the engine (group 0xD4, index 0x0B); not returned by this library.", nullptr},
    {0x8004D40C, "ENG_D4_0C_ERR", "Error of a module of the engine (group 0xD4, index 0x0C); not returned by this library.", nullptr},
    {0x8004D40D, "ENG_D4_0D_ERR", "Error of a module of the engine (group 0xD4, index 0x0D); not returned by this library.", nullptr},
    {0x0004D40E, "ENG_D4_0E_WARN", "Warning of a module of the engine (group 0xD4, index 0x0E); not returned by this library.", nullptr},
    {0x8004D40F, "ENG_D4_0F_ERR", "Error of a module of the engine (group 0xD4, index 0x0F); not returned by this library.", nullptr},
    {0x8004D410, "ENG_D4_10_ERR", "Error of a module of the engine (group 0xD4, index 0x10); not returned by this library.", nullptr},
    {0x8004D501, "ENG_D5_01_ERR", "Error of a module of the engine (group 0xD5, index 0x01); not returned by this library.", nullptr},
    {0x8004D502, "ENG_D5_02_ERR", "Error of a module of the engine (group 0xD5, index 0x02); not returned by this library.", nullptr},
    {0x8004D503, "ENG_D5_03_ERR", "Error of a module of the engine (group 0xD5, index 0x03); not returned by this library.", nullptr},
    {0x8004D504, "ENG_D5_04_ERR", "Error of a module of the engine (group 0xD5, index 0x04); not returned by this library.", nullptr},
    {0x8004D505, "ENG_D5_05_ERR", "Error of a module of the engine (group 0xD5, index 0x05); not returned by this library.", nullptr},
    {0x8004D506, "ENG_D5_06_ERR", "Error of a module of the engine (group 0xD5, index 0x06); not returned by this library.", nullptr},
    {0x0004D507, "ENG_D5_07_WARN", "Warning of a module of the engine (group 0xD5, index 0x07); not returned by this library.", nullptr},
    {0x8004D508, "ENG_D5_08_ERR", "Error of a module of the engine (group 0xD5, index 0x08); not returned by this library.", nullptr},
    {0x8004D509, "ENG_D5_09_ERR", "Error of a module of the engine (group 0xD5, index 0x09); not returned by this library.", nullptr},
    {0x8004D50A, "ENG_D5_0A_ERR", "Error of a module of the engine (group 0xD5, index 0x0A); not returned by this library.", nullptr},
    {0x8004D50B, "ENG_D5_0B_ERR", "Error of a module of the engine (group 0xD5, index 0x0B); not returned by this library.", nullptr},
    {0x8004D50C, "ENG_D5_0C_ERR", "Error of a module of the engine (group 0xD5, index 0x0C); not returned by this library.", nullptr},
    {0x8004D50D, "ENG_D5_0D_ERR", "Error of a module of the engine (group 0xD5, index 0x0D); not returned by this library.", nullptr},
    {0x0004D50E, "ENG_D5_0E_WARN", "Warning of a module of the engine (group 0xD5, index 0x0E); not returned by this library.", nullptr},
    {0x8004D50F, "ENG_D5_0F_ERR", "Error of a module of the engine (group 0xD5, index 0x0F); not returned by this library.", nullptr},
    {0x8004D510, "ENG_D5_10_ERR", "Error of a module of the engine (group 0xD5, index 0x10); not returned by this library.", nullptr},
    {0x8004D601, "ENG_D6_01_ERR", "Error of a module of the engine (group 0xD6, index 0x01); not returned by this library.", nullptr},
    {0x8004D602, "ENG_D6_02_ERR", "Error of a module of the engine (group 0xD6, index 0x02); not returned by this library.", nullptr},
    {0x8004D603, "ENG_D6_03_ERR", "Error of a module of the engine (group 0xD6, index 0x03); not returned by this library.", nullptr},
    {0x8004D604, "ENG_D6_04_ERR", "Error of a module of the engine (group 0xD6, index 0x04); not returned by this library.", nullptr},
    {0x8004D605, "ENG_D6_05_ERR", "Error of a module of the engine (group 0xD6, index 0x05); not returned by this library.", nullptr},
    {0x8004D606, "ENG_D6_06_ERR", "Error of a module of the engine (group 0xD6, index 0x06); not returned by this library.", nullptr},
    {0x0004D607, "ENG_D6_07_WARN", "Warning of a module of the engine (group 0xD6, index 0x07); not returned by this library.", nullptr},
    {0x8004D608, "ENG_D6_08_ERR", "Error of a module of the engine (group 0xD6, index 0x08); not returned by this library.", nullptr},
    {0x8004D609, "ENG_D6_09_ERR", "Error of a module of the engine (group 0xD6, index 0x09); not returned by this library.", nullptr},
    {0x8004D60A, "ENG_D6_0A_ERR", "Error of a module of the engine (group 0xD6, index 0x0A); not returned by this library.", nullptr},
    {0x8004D60B, "ENG_D6_0B_ERR", "Error of a module of the engine (group 0xD6, index 0x0B); not returned by this library.", nullptr},
    {0x8004D60C, "ENG_D6_0C_ERR", "Error of a module of the engine (group 0xD6, index 0x0C); not returned by this library.", nullptr},
    {0x8004D60D, "ENG_D6_0D_ERR", "Error of a module of the engine (group 0xD6, index 0x0D); not returned by this library.", nullptr},
    {0x0004D60E, "ENG_D6_0E_WARN", "Warning of a module of the engine (group 0xD6, index 0x0E); not returned by this library.", nullptr},
    {0x8004D60F, "ENG_D6_0F_ERR", "Error of a module of the engine (group 0xD6, index 0x0F); not returned by this library.", nullptr},
    {0x8004D610, "ENG_D6_10_ERR", "Error of a module of the engine (group 0xD6, index 0x10); not returned by this library.", nullptr},
    {0x8004D701, "ENG_D7_01_ERR", "Error of a module of the engine (group 0xD7, index 0x01); not returned by this library.", nullptr},
    {0x8004D702, "ENG_D7_02_ERR", "Error of a module of the engine (group 0xD7, index 0x02); not returned by this library.", nullptr},
    {0x8004D703, "ENG_D7_03_ERR", "Error of a module of the engine (group 0xD7, index 0x03); not returned by this library.", nullptr},
    {0x8004D704, "ENG_D7_04_ERR", "Error of a module of the engine (group 0xD7, index 0x04); not returned by this library.", nullptr},
    {0x8004D705, "ENG_D7_05_ERR", "Error of a module of the engine (group 0xD7, index 0x05); not returned by this library.", nullptr},
    {0x8004D706, "ENG_D7_06_ERR", "Error of a module of the engine (group 0xD7, index 0x06); not returned by this library.", nullptr},
    {0x0004D707, "ENG_D7_07_WARN", "Warning of a module of the engine (group 0xD7, index 0x07); not returned by this library.", nullptr},
    {0x8004D708, "ENG_D7_08_ERR", "Error of a module of the engine (group 0xD7, index 0x08); not returned by this library.", nullptr},
    {0x8004D709, "ENG_D7_09_ERR", "Error of a module of the engine (group 0xD7, index 0x09); not returned by this library.", nullptr},
    {0x8004D70A, "ENG_D7_0A_ERR", "Error of a module of the engine (group 0xD7, index 0x0A); not returned by this library.", nullptr},
    {0x8004D70B, "ENG_D7_0B_ERR", "Error of a module of the engine (group 0xD7, index 0x0B); not returned by this library.", nullptr},
    {0x8004D70C, "ENG_D7_0C_ERR", "Error of a module of the engine (group 0xD7, index 0x0C); not returned by this library.", nullptr},
    {0x8004D70D, "ENG_D7_0D_ERR", "Error of a module of the engine (group 0xD7, index 0x0D); not returned by this library.", nullptr},
    {0x0004D70E, "ENG_D7_0E_WARN", "Warning of a module of the engine (group 0xD7, index 0x0E); not returned by this library.", nullptr},
    {0x8004D70F, "ENG_D7_0F_ERR", "Error of a module of the engine (group 0xD7, index 0x0F); not returned by this library.", nullptr},
    {0x8004D710, "ENG_D7_10_ERR", "Error of a module of the engine (group 0xD7, index 0x10); not returned by this library.", nullptr},
    {0x8004D801, "ENG_D8_01_ERR", "Error of a module of the engine (group 0xD8, index 0x01); not returned by this library.", nullptr},
    {0x8004D802, "ENG_D8_02_ERR", "Error of a module of the engine (group 0xD8, index 0x02); not returned by this library.", nullptr},
    {0x8004D803, "ENG_D8_03_ERR", "Error of a module of the engine (group 0xD8, index 0x03); not returned by this library.", nullptr},
    {0x8004D804, "ENG_D8_04_ERR", "Error of a module of the engine (group 0xD8, index 0x04); not returned by this library.", nullptr},
    {0x8004D805, "ENG_D8_05_ERR", "Error of a module of the engine (group 0xD8, index 0x05); not returned by this library.", nullptr},
    {0x8004D806, "ENG_D8_06_ERR", "Error of a module of the engine (group 0xD8, index 0x06); not returned by this library.", nullptr},
    {0x0004D807, "ENG_D8_07_WARN", "Warning of a module of the engine (group 0xD8, index 0x07); not returned by this library.", nullptr},
    {0x8004D808, "ENG_D8_08_ERR", "Error of a module of the engine (group 0xD8, index 0x08); not returned by this library.", nullptr},
    {0x8004D809, "ENG_D8_09_ERR", "Error of a module of the engine (group 0xD8, index 0x09); not returned by this library.", nullptr},
    {0x8004D80A, "ENG_D8_0A_ERR", "Error of a module of the engine (group 0xD8, index 0x0A); not returned by this library.", nullptr},
    {0x8004D80B, "ENG_D8_0B_ERR", "Error of a module of the engine (group 0xD8, index 0x0B); not returned by this library.", nullptr},
    {0x8004D80C, "ENG_D8_0C_ERR", "Error of a module of the engine (group 0xD8, index 0x0C); not returned by this library.", nullptr},
    {0x8004D80D, "ENG_D8_0D_ERR", "Error of a module of the engine (group 0xD8, index 0x0D); not returned by this library.", nullptr},
    {0x0004D80E, "ENG_D8_0E_WARN", "Warning of a module of the engine (group 0xD8, index 0x0E); not returned by this library.", nullptr},
    {0x8004D80F, "ENG_D8_0F_ERR", "Error of a module of the engine (group 0xD8, index 0x0F); not returned by this library.", nullptr},
    {0x8004D810, "ENG_D8_10_ERR", "Error of a module of the engine (group 0xD8, index 0x10); not returned by this library.", nullptr},
    {0x8004D901, "STSMN_HANDLE_ERR", "StsMan invalid node handle error.", nullptr},
    {0x8004D902, "STSMN_NOSETTING_ERR", "No settings in node.", nullptr},
    {0x8004D903, "STSMN_BADTYPE_ERR", "Improper setting type.", nullptr},
    {0x8004D904, "STSMN_OPNOTALLOWED_ERR", "Operation not allowed for setting or node.", nullptr},
    {0x8004D905, "STSMN_PARAMETER_ERR", "Invalid parameter.", nullptr},
    {0x8004D906, "STSMN_INVALIDFILE_ERR", "Settings file content invalid.", nullptr},
    {0x8004D907, "STSMN_NOTFOUND_ERR", "Node not found.", nullptr},
    {0x0004D908, "STSMN_FULLSAVEDTREE_WARN", "The loaded settings file may contain default values.", nullptr},
    {0x8004D909, "STSMN_BADORMISSINGREF_ERR", "The reference of a symbolic link subtree is invalid or the referenced setting does not exist yet.", nullptr},
    {0x0004D90A, "STSMN_EMPTYPENDVAL_WARN", "Pending setting has no value in the current Settings Collection.", nullptr},
    {0x8004D90B, "STSMN_NOSESSION_ERR", "Storage of settings collections does not exist or too many settings collections are created.", nullptr},
    {0x0004D90C, "STSMN_NOMORE_WARN", "End of enumeration.", nullptr},
    {0x8004D90D, "ENG_D9_0D_ERR", "Error of a module of the engine (group 0xD9, index 0x0D); not returned by this library.", nullptr},
    {0x0004D90E, "ENG_D9_0E_WARN", "Warning of a module of the engine (group 0xD9, index 0x0E); not returned by this library.", nullptr},
    {0x8004D90F, "ENG_D9_0F_ERR", "Error of a module of the engine (group 0xD9, index 0x0F); not returned by this library.", nullptr},
    {0x8004D910, "ENG_D9_10_ERR", "Error of a module of the engine (group 0xD9, index 0x10); not returned by this library.", nullptr},
    {0x8004DA01, "ENG_DA_01_ERR", "Error of a module of the engine (group 0xDA, index 0x01); not returned by this library.", nullptr},
    {0x8004DA02, "ENG_DA_02_ERR", "Error of a module of the engine (group 0xDA, index 0x02); not returned by this library.", nullptr},
    {0x8004DA03, "ENG_DA_03_ERR", "Error of a module of the engine (group 0xDA, index 0x03); not returned by this library.", nullptr},
    {0x8004DA04, "ENG_DA_04_ERR", "Error of a module of the engine (group 0xDA, index 0x04); not returned by this library.", nullptr},
    {0x8004DA05, "ENG_DA_05_ERR", "Error of a module of the engine (group 0xDA, index 0x05); not returned by this library.", nullptr},
    {0x8004DA06, "ENG_DA_06_ERR", "Error of a module of the engine (group 0xDA, index 0x06); not returned by this library.", nullptr},
    {0x0004DA07, "ENG_DA_07_WARN", "Warning of a module of the engine (group 0xDA, index 0x07); not returned by this library.", nullptr},
    {0x8004DA08, "ENG_DA_08_ERR", "Error of a module of the engine (group 0xDA, index 0x08); not returned by this library.", nullptr},
    {0x8004DA09, "ENG_DA_09_ERR", "Error of a module of the engine (group 0xDA, index 0x09); not returned by this library.", nullptr},
    {0x8004DA0A, "ENG_DA_0A_ERR", "Error of a module of the engine (group 0xDA, index 0x0A); not returned by this library.", nullptr},
    {0x8004DA0B, "ENG_DA_0B_ERR", "Error of a module of the engine (group 0xDA, index 0x0B); not returned by this library.", nullptr},
    {0x8004DA0C, "ENG_DA_0C_ERR", "Error of a module of the engine (group 0xDA, index 0x0C); not returned by this library.", nullptr},
    {0x8004DA0D, "ENG_DA_0D_ERR", "Error of a module of the engine (group 0xDA, index 0x0D); not returned by this library.", nullptr},
    {0x8004DB01, "ENG_DB_01_ERR", "Error of a module of the engine (group 0xDB, index 0x01); not returned by this library.", nullptr},
    {0x8004DB02, "ENG_DB_02_ERR", "Error of a module of the engine (group 0xDB, index 0x02); not returned by this library.", nullptr},
    {0x8004DB03, "ENG_DB_03_ERR", "Error of a module of the engine (group 0xDB, index 0x03); not returned by this library.", nullptr},
    {0x8004DB04, "ENG_DB_04_ERR", "Error of a module of the engine (group 0xDB, index 0x04); not returned by this library.", nullptr},
    {0x8004DB05, "ENG_DB_05_ERR", "Error of a module of the engine (group 0xDB, index 0x05); not returned by this library.", nullptr},
    {0x8004DB06, "ENG_DB_06_ERR", "Error of a module of the engine (group 0xDB, index 0x06); not returned by this library.", nullptr},
    {0x0004DB07, "ENG_DB_07_WARN", "Warning of a module of the engine (group 0xDB, index 0x07); not returned by this library.", nullptr},
    {0x8004DB08, "ENG_DB_08_ERR", "Error of a module of the engine (group 0xDB, index 0x08); not returned by this library.", nullptr},
    {0x8004DB09, "ENG_DB_09_ERR", "Error of a module of the engine (group 0xDB, index 0x09); not returned by this library.", nullptr},
    {0x8004DB0A, "ENG_DB_0A_ERR", "Error of a module of the engine (group 0xDB, index 0x0A); not returned by this library.", nullptr},
    {0x8004DB0B, "ENG_DB_0B_ERR", "Error of a module of the engine (group 0xDB, index 0x0B); not returned by this library.", nullptr},
    {0x8004DB0C, "ENG_DB_0C_ERR", "Error of a module of the engine (group 0xDB, index 0x0C); not returned by this library.", nullptr},
    {0x8004DB0D, "ENG_DB_0D_ERR", "Error of a module of the engine (group 0xDB, index 0x0D); not returned by this library.", nullptr},
    {0x8004DC01, "ENG_DC_01_ERR", "Error of a module of the engine (group 0xDC, index 0x01); not returned by this library.", nullptr},
    {0x8004DC02, "ENG_DC_02_ERR", "Error of a module of the engine (group 0xDC, index 0x02); not returned by this library.", nullptr},
    {0x8004DC03, "ENG_DC_03_ERR", "Error of a module of the engine (group 0xDC, index 0x03); not returned by this library.", nullptr},
    {0x8004DC04, "ENG_DC_04_ERR", "Error of a module of the engine (group 0xDC, index 0x04); not returned by this library.", nullptr},
    {0x8004DC05, "ENG_DC_05_ERR", "Error of a module of the engine (group 0xDC, index 0x05); not returned by this library.", nullptr},
    {0x8004DC06, "ENG_DC_06_ERR", "Error of a module of the engine (group 0xDC, index 0x06); not returned by this library.", nullptr},
    {0x0004DC07, "ENG_DC_07_WARN", "Warning of a module of the engine (group 0xDC, index 0x07); not returned by this library.", nullptr},
    {0x8004DC08, "ENG_DC_08_ERR", "Error of a module of the engine (group 0xDC, index 0x08); not returned by this library.", nullptr},
    {0x8004DC09, "ENG_DC_09_ERR", "Error of a module of the engine (group 0xDC, index 0x09); not returned by this library.", nullptr},
    {0x8004DC0A, "ENG_DC_0A_ERR", "Error of a module of the engine (group 0xDC, index 0x0A); not returned by this library.", nullptr},
    {0x8004DC0B, "ENG_DC_0B_ERR", "Error of a module of the engine (group 0xDC, index 0x0B); not returned by this library.", nullptr},
    {0x8004DC0C, "ENG_DC_0C_ERR", "Error of a module of the engine (group 0xDC, index 0x0C); not returned by this library.", nullptr},
    {0x8004DC0D, "ENG_DC_0D_ERR", "Error of a module of the engine (group 0xDC, index 0x0D); not returned by this library.", nullptr},
    {0x8004DD01, "ENG_DD_01_ERR", "Error of a module of the engine (group 0xDD, index 0x01); not returned by this library.", nullptr},
    {0x8004DD02, "ENG_DD_02_ERR", "Error of a module of the engine (group 0xDD, index 0x02); not returned by this library.", nullptr},
    {0x8004DD03, "ENG_DD_03_ERR", "Error of a module of the engine (group 0xDD, index 0x03); not returned by this library.", nullptr},
    {0x8004DD04, "ENG_DD_04_ERR", "Error of a module of the engine (group 0xDD, index 0x04); not returned by this library.", nullptr},
    {0x8004DD05, "ENG_DD_05_ERR", "Error of a module of the engine (group 0xDD, index 0x05); not returned by this library.", nullptr},
    {0x8004DD06, "ENG_DD_06_ERR", "Error of a module of the engine (group 0xDD, index 0x06); not returned by this library.", nullptr},
    {0x0004DD07, "ENG_DD_07_WARN", "Warning of a module of the engine (group 0xDD, index 0x07); not returned by this library.", nullptr},
    {0x8004DD08, "ENG_DD_08_ERR", "Error of a module of the engine (group 0xDD, index 0x08); not returned by this library.", nullptr},
    {0x8004DD09, "ENG_DD_09_ERR", "Error of a module of the engine (group 0xDD, index 0x09); not returned by this library.", nullptr},
    {0x8004DD0A, "ENG_DD_0A_ERR", "Error of a module of the engine (group 0xDD, index 0x0A); not returned by this library.", nullptr},
    {0x8004DD0B, "ENG_DD_0B_ERR", "Error of a module of the engine (group 0xDD, index 0x0B); not returned by this library.", nullptr},
    {0x8004DD0C, "ENG_DD_0C_ERR", "Error of a module of the engine (group 0xDD, index 0x0C); not returned by this library.", nullptr},
    {0x8004DD0D, "ENG_DD_0D_ERR", "Error of a module of the engine (group 0xDD, index 0x0D); not returned by this library.", nullptr},
    {0x8004DE01, "ENG_DE_01_ERR", "Error of a module of the engine (group 0xDE, index 0x01); not returned by this library.", nullptr},
    {0x8004DE02, "ENG_DE_02_ERR", "Error of a module of the engine (group 0xDE, index 0x02); not returned by this library.", nullptr},
    {0x8004DE03, "ENG_DE_03_ERR", "Error of a module of the engine (group 0xDE, index 0x03); not returned by this library.", nullptr},
    {0x8004DE04, "ENG_DE_04_ERR", "Error of a module of the engine (group 0xDE, index 0x04); not returned by this library.", nullptr},
    {0x8004DE05, "ENG_DE_05_ERR", "Error of a module of the engine (group 0xDE, index 0x05); not returned by this library.", nullptr},
    {0x8004DE06, "ENG_DE_06_ERR", "Error of a module of the engine (group 0xDE, index 0x06); not returned by this library.", nullptr},
    {0x0004DE07, "ENG_DE_07_WARN", "Warning of a module of the engine (group 0xDE, index 0x07); not returned by this library.", nullptr},
    {0x8004DE08, "ENG_DE_08_ERR", "Error of a module of the engine (group 0xDE, index 0x08); not returned by this library.", nullptr},
    {0x8004DE09, "ENG_DE_09_ERR", "Error of a module of the engine (group 0xDE, index 0x09); not returned by this library.", nullptr},
    {0x8004DE0A, "ENG_DE_0A_ERR", "Error of a module of the engine (group 0xDE, index 0x0A); not returned by this library.", nullptr},
    {0x8004DE0B, "ENG_DE_0B_ERR", "Error of a module of the engine (group 0xDE, index 0x0B); not returned by this library.", nullptr},
    {0x8004DE0C, "ENG_DE_0C_ERR", "Error of a module of the engine (group 0xDE, index 0x0C); not returned by this library.", nullptr},
    {0x8004DF01, "ENG_DF_01_ERR", "Error of a module of the engine (group 0xDF, index 0x01); not returned by this library.", nullptr},
    {0x8004DF02, "ENG_DF_02_ERR", "Error of a module of the engine (group 0xDF, index 0x02); not returned by this library.", nullptr},
    {0x8004DF03, "ENG_DF_03_ERR", "Error of a module of the engine (group 0xDF, index 0x03); not returned by this library.", nullptr},
    {0x8004DF04, "ENG_DF_04_ERR", "Error of a module of the engine (group 0xDF, index 0x04); not returned by this library.", nullptr},
    {0x8004DF05, "ENG_DF_05_ERR", "Error of a module of the engine (group 0xDF, index 0x05); not returned by this library.", nullptr},
    {0x8004DF06, "ENG_DF_06_ERR", "Error of a module of the engine (group 0xDF, index 0x06); not returned by this library.", nullptr},
    {0x0004DF07, "ENG_DF_07_WARN", "Warning of a module of the engine (group 0xDF, index 0x07); not returned by this library.", nullptr},
    {0x8004DF08, "ENG_DF_08_ERR", "Error of a module of the engine (group 0xDF, index 0x08); not returned by this library.", nullptr},
    {0x8004DF09, "ENG_DF_09_ERR", "Error of a module of the engine (group 0xDF, index 0x09); not returned by this library.", nullptr},
    {0x8004DF0A, "ENG_DF_0A_ERR", "Error of a module of the engine (group 0xDF, index 0x0A); not returned by this library.", nullptr},
    {0x8004DF0B, "ENG_DF_0B_ERR", "Error of a module of the engine (group 0xDF, index 0x0B); not returned by this library.", nullptr},
    {0x8004DF0C, "ENG_DF_0C_ERR", "Error of a module of the engine (group 0xDF, index 0x0C); not returned by this library.", nullptr},
    {0, nullptr, nullptr, nullptr},
};

namespace vostrel {

namespace {

constexpr QORERR kLayoutMask = 0x7FFF0000u;  // bits 16-30: 0x004 and no flags
constexpr QORERR kLayoutBits = 0x00040000u;
constexpr unsigned kFirstGroup = 0xC0;
constexpr unsigned kGroups = 0x20;
constexpr uint16_t kNoRow = 0xFFFF;

// Row numbers by (severity, group, index): buckets[s * kGroups + g] covers
// indexes 0 to count - 1 of that severity and group, at slots[first ...].
// Codes outside the layout (QOR_OK) are kept in a short list of their own.
struct Bucket {
  uint16_t first;
  uint16_t count;
};

struct Index {
  Bucket buckets[2 * kGroups];
  int8_t category[kErrorTableRows + 1];
  uint16_t odd_rows[8];
  unsigned odd_count;
  bool odd_overflow;  // more odd rows than the list holds: scan the table for them
  uint16_t* slots;    // the buckets' slots, in the same block, after the Index
};

bool in_layout(QORERR code) {
  return (code & kLayoutMask) == kLayoutBits && ((code >> 8) & 0xFF) - kFirstGroup < kGroups;
}

unsigned bucket_of(QORERR code) { return (code >> 31) * kGroups + (((code >> 8) & 0xFF) - kFirstGroup); }

// Built from the rows before the first row with a null symbol. Never freed,
// so lookups stay valid while static objects are torn down.
const Index* build_index() {
  unsigned rows = 0;
  while (rows < unsigned(kErrorTableRows) && ErrorTable[rows].symbol) ++rows;

  unsigned top[2 * kGroups] = {};
  for (unsigned r = 0; r < rows; ++r) {
    QORERR code = ErrorTable[r].code;
    if (!in_layout(code)) continue;
    unsigned b = bucket_of(code), i = code & 0xFF;
    if (i + 1 > top[b]) top[b] = i + 1;
  }
  unsigned total = 0;
  for (unsigned b = 0; b < 2 * kGroups; ++b) total += top[b];

  Index* index = static_cast<Index*>(malloc(sizeof(Index) + total * sizeof(uint16_t)));
  if (!index) return nullptr;
  memset(index, 0, sizeof(Index));
  index->slots = reinterpret_cast<uint16_t*>(index + 1);
  unsigned next = 0;
  for (unsigned b = 0; b < 2 * kGroups; ++b) {
    index->buckets[b] = Bucket{uint16_t(next), uint16_t(top[b])};
    next += top[b];
  }
  for (unsigned s = 0; s < total; ++s) index->slots[s] = kNoRow;

  for (unsigned r = 0; r < rows; ++r) {
    const ErrorTableRow& row = ErrorTable[r];
    index->category[r] = int8_t(error_category(row.code, row.symbol));
    if (in_layout(row.code)) {
      const Bucket& bucket = index->buckets[bucket_of(row.code)];
      uint16_t& slot = index->slots[bucket.first + (row.code & 0xFF)];
      if (slot == kNoRow) slot = uint16_t(r);
    } else {
      bool seen = false;
      for (unsigned k = 0; k < index->odd_count; ++k) seen = seen || ErrorTable[index->odd_rows[k]].code == row.code;
      if (seen) continue;
      if (index->odd_count < sizeof index->odd_rows / sizeof index->odd_rows[0])
        index->odd_rows[index->odd_count++] = uint16_t(r);
      else
        index->odd_overflow = true;
    }
  }
  return index;
}

// A linear walk, for when the index could not be built or does not hold the
// code's kind.
ErrorLookup scan(QORERR code) {
  for (ErrorTableRow* row = ErrorTable; row->symbol; ++row)
    if (row->code == code) return ErrorLookup{row, error_category(code, row->symbol)};
  return ErrorLookup{nullptr, -1};
}

}  // namespace

int error_category(QORERR code, const char* symbol) {
  // Indexed by group - 0xC6, for groups 0xC6 to 0xDB.
  static const int8_t kByGroup[22] = {5, 5, 5, 8, 6, 6, 6, 6, 6, 6, 8, 8, 6, 6, 6, 6, 6, 6, 6, 8, 7, 7};
  if (code == QOR_OK) return 0;
  if (!(code & 0x80000000u) || code == API_PROCESS_FINISH) return 1;
  if (symbol && (strstr(symbol, "MEMORY") || strstr(symbol, "MEM_"))) return 2;
  unsigned group = (code >> 8) & 0xFF;
  if (group == 0xC5) return 4;
  if (symbol && strstr(symbol, "FILE")) return 3;
  return group - 0xC6 < 22 ? kByGroup[group - 0xC6] : 8;
}

ErrorLookup lookup_error(QORERR code) {
  static const Index* const index = build_index();
  if (!index) return scan(code);
  if (in_layout(code)) {
    const Bucket& bucket = index->buckets[bucket_of(code)];
    unsigned i = code & 0xFF;
    if (i >= bucket.count) return ErrorLookup{nullptr, -1};
    uint16_t r = index->slots[bucket.first + i];
    if (r == kNoRow) return ErrorLookup{nullptr, -1};
    return ErrorLookup{&ErrorTable[r], index->category[r]};
  }
  for (unsigned k = 0; k < index->odd_count; ++k) {
    uint16_t r = index->odd_rows[k];
    if (ErrorTable[r].code == code) return ErrorLookup{&ErrorTable[r], index->category[r]};
  }
  return index->odd_overflow ? scan(code) : ErrorLookup{nullptr, -1};
}

}  // namespace vostrel

ErrorTableRow* FindErrSym(QORERR code) { return vostrel::lookup_error(code).row; }
