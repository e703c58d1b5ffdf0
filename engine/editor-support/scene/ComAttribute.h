// The scene component that stores named values for the scripts: values set at run time,
// falling back to the top-level members of a JSON file it parsed.
#pragma once

#include <string>

#include "base/Component.h"
#include "base/ObjectFactory.h"
#include "base/Value.h"
#include "editor-support/StudioJson.h"

namespace lystudio {

class ComAttribute : public lyra::Component
{
public:
    static ComAttribute* create();
    static lyra::Ref* createInstance();

    ComAttribute();
    ~ComAttribute() override;

    bool init() override;
    bool serialize(void* r) override;

    void setInt(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void setBool(const std::string& key, bool value);
    void setString(const std::string& key, const std::string& value);
    int getInt(const std::string& key, int def = 0) const;
    float getFloat(const std::string& key, float def = 0.0f) const;
    bool getBool(const std::string& key, bool def = false) const;
    std::string getString(const std::string& key, const std::string& def = "") const;
    // Reads the file's JSON into the fallback document; false for a missing or malformed
    // file (the document is then empty).
    bool parse(const std::string& jsonFile);

    static lyra::ObjectFactory::TInfo Type;

private:
    // True when the document has a top-level member of that name.
    bool inDocument(const std::string& key) const;

    lyra::ValueMap _dict;
    rapidjson::Document _doc;
};

} // namespace lystudio
