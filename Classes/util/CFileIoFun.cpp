/*
 * Guards the scripts' file calls against null paths and passes them on: reading goes through the
 * engine's FileUtils, while removal and the access test use the system directly on the path as
 * given.
 */
#include "util/CFileIoFun.h"

#include "base/LyString.h"
#include "platform/FileUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

const char* CFileIoFun::getFileData(const char* path, const char*)
{
    if (!path) {
        return nullptr;
    }
    lyra::FileUtils* files = lyra::FileUtils::getInstance();
    const lyra::Data data = files->getDataFromFile(files->fullPathForFilename(path), false, kReadSizeHint);
    if (data.isNull() || data.getSize() <= 0) {
        return nullptr;
    }
    lyra::__String* text = lyra::__String::createWithData(data.getBytes(), static_cast<size_t>(data.getSize()));
    return text ? text->getCString() : nullptr;
}

int CFileIoFun::removeFile(const char* path)
{
    if (!path) {
        return 0;
    }
    // On POSIX systems this removes an empty directory too; one with entries fails with a nonzero
    // result.
    return std::remove(path);
}

bool CFileIoFun::isFileAccess(const char* path)
{
    if (!path) {
        return false;
    }
    // Whether it opens for reading, as it always was; without waiting for a writer when it
    // is a FIFO.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening read-only also succeeds on a readable directory, so true does not prove a regular
    // file.
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

lyra::ValueVector CFileIoFun::loadXmlFile(const char* path)
{
    if (!path) {
        return lyra::ValueVector();
    }
    return lyra::FileUtils::getInstance()->getValueVectorFromFile(path);
}
