// The trigger section of a binary scene from untrusted bytes: every member of the container's
// root is rebuilt as the JSON form the scripts receive, the rebuilt text is read back as a JSON
// trigger section, and the root's own section is built into native triggers.
//
// What must hold: rebuilding reads nothing outside the container (the sanitizers watch) and
// always writes text that parses; native triggers are built and removed without a crash.
#include "FuzzSupport.h"

#include "base/AutoreleasePool.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/scene/TriggerMng.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    lystudio::CocoLoader loader;
    if (bytes.empty() || !loader.ReadCocoBinBuff(bytes.data(), bytes.size())) {
        return 0;
    }
    lystudio::stExpCocoNode* root = loader.GetRootCocoNode();
    if (root == nullptr || root->GetType(&loader) != static_cast<int>(lystudio::CocoValueKind::Object)) {
        return 0;
    }
    lyra::AutoreleasePool pool("trigger fuzz");
    lystudio::TriggerMng* manager = lystudio::TriggerMng::getInstance();
    const int count = root->GetChildNum();
    lystudio::stExpCocoNode* children = root->GetChildArray(&loader);
    for (int i = 0; i < count; ++i) {
        rapidjson::Document rebuilt;
        manager->buildJson(rebuilt, &loader, &children[i]);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        rebuilt.Accept(writer);
        rapidjson::Document section;
        section.Parse<0>(
            ("{\"Triggers\": " + std::string(buffer.GetString(), buffer.GetSize()) + "}").c_str());
        if (section.HasParseError()) {
            std::fprintf(stderr, "rebuilt text that does not parse: %.*s\n",
                         static_cast<int>(buffer.GetSize()), buffer.GetString());
        }
        FUZZ_CHECK(!section.HasParseError());
        manager->parse(section);
    }
    manager->parse(&loader, root);
    manager->removeAll();
    return 0;
}
