// The scripts' file helpers: whole-file reading through the search paths, removal, an
// access test on an exact path and property-list arrays. All static, main thread only.
#pragma once

#include "base/Value.h"

class CFileIoFun
{
public:
    // The size hint handed to the file reader.
    static constexpr long kReadSizeHint = 0x400000;

    // The file found through the search paths, read without the scrambled-resource step, as
    // text up to its first zero byte; valid until the end of the frame. Null for a null
    // path, a missing, unreadable or empty file. mode is not used.
    static const char* getFileData(const char* path, const char* mode);
    // remove()'s result for exactly this path, 0 on success; 0 for a null path.
    static int removeFile(const char* path);
    // Whether exactly this path (no search paths) opens for reading; false for null.
    static bool isFileAccess(const char* path);
    // The property list's top-level array; empty when nothing can be read.
    static lyra::ValueVector loadXmlFile(const char* path);
};
