// The scripts' typed key/value store: text keys to text values, ordered by key, numbers
// kept as their text. In memory only, for the life of the process.
//
// A null key or value is ignored by every operation (the store stays as it was); a getter
// given a null key answers its default.
#pragma once

#include <map>
#include <string>

class CBaseData
{
public:
    // The size of the buffer setD formats into; a "%f" text that does not fit is refused
    // (the earlier value stays).
    static constexpr size_t kNumberTextSize = 50;

    CBaseData() = default;
    virtual ~CBaseData();

    // The stored text, or null when the key is missing. Valid until the key is set again,
    // removed or the store cleared.
    const std::string* getValueForKey(const char* key) const;
    void setValueForKey(const char* key, const char* value);

    // The stored text read with atoi / atof, or def when the key is missing.
    int getI(const char* key, int def) const;
    double getD(const char* key, double def) const;
    // A copy of the stored text; def (the empty text for null) when the key is missing.
    std::string getS(const char* key, const char* def) const;

    void setI(const char* key, int value);
    void setD(const char* key, double value);
    void setS(const char* key, const char* value);

    void clear();
    size_t size() const { return m_values.size(); }

private:
    std::map<std::string, std::string> m_values;
};
