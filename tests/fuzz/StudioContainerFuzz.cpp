// Editor binary containers (.lsb) from untrusted bytes, bound and walked whole: every node's
// kind, name, value and children.
//
// What must hold: binding either refuses the file or gives a root whose whole tree can be
// walked inside the buffer (the sanitizers watch every read); kinds are 0 to 6; a walk visits
// each node at most once, so it ends; binding again changes nothing.
#include "FuzzSupport.h"

#include "editor-support/CocoLoader.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> buffer(data, data + size);
    lystudio::CocoLoader loader;
    if (!loader.ReadCocoBinBuff(buffer.data(), buffer.size())) {
        FUZZ_CHECK(!loader.IsBound());
        return 0;
    }
    lystudio::stExpCocoNode* root = loader.GetRootCocoNode();
    FUZZ_CHECK(root != nullptr);
    std::vector<lystudio::stExpCocoNode*> stack{root};
    size_t visited = 0;
    while (!stack.empty()) {
        lystudio::stExpCocoNode* node = stack.back();
        stack.pop_back();
        // Never more nodes than the largest body the header may declare can hold.
        FUZZ_CHECK(++visited <= (size * 1032 + 64) / 16 + 1);
        const int kind = node->GetType(&loader);
        FUZZ_CHECK(kind >= 0 && kind <= 6);
        volatile size_t length = std::strlen(node->GetName(&loader)) + std::strlen(node->GetValue(&loader));
        (void)length;
        lystudio::stExpCocoNode* children = node->GetChildArray(&loader);
        for (int i = 0; i < node->GetChildNum(); ++i) {
            stack.push_back(&children[i]);
        }
    }
    std::vector<char> other(buffer);
    FUZZ_CHECK(loader.ReadCocoBinBuff(other.data(), other.size()));
    FUZZ_CHECK(loader.GetRootCocoNode() == root);
    return 0;
}
