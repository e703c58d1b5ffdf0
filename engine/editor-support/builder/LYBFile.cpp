#include "editor-support/builder/LYBFile.h"

namespace lyra::lybuilder {

LYBFile* LYBFile::create()
{
    auto* file = new LYBFile();
    if (!file->init()) {
        delete file;
        return nullptr;
    }
    file->autorelease();
    return file;
}

LYBFile::~LYBFile()
{
    setLYBFileNode(nullptr);
}

void LYBFile::setLYBFileNode(Node* node)
{
    if (node != nullptr) {
        node->retain();
    }
    Node* old = _lybFileNode;
    _lybFileNode = node;
    if (old != nullptr) {
        old->release();
    }
}

} // namespace lyra::lybuilder
