/*
 * Keeps every value as text in one map and converts numbers on the way in and out. The typed
 * getters read through getValueForKey and the typed setters write through setValueForKey, so
 * lookup and replacement each happen in one place.
 */
#include "game/CBaseData.h"

#include <cstdio>
#include <cstdlib>

CBaseData::~CBaseData() = default;

const std::string* CBaseData::getValueForKey(const char* key) const
{
    if (!key) {
        return nullptr;
    }
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

void CBaseData::setValueForKey(const char* key, const char* value)
{
    if (!key || !value) {
        return;
    }
    m_values[key] = value;
}

int CBaseData::getI(const char* key, int def) const
{
    const std::string* value = getValueForKey(key);
    // The default covers only a missing key: stored text that is no number reads as 0, and "12px"
    // reads as 12.
    return value ? std::atoi(value->c_str()) : def;
}

double CBaseData::getD(const char* key, double def) const
{
    const std::string* value = getValueForKey(key);
    return value ? std::atof(value->c_str()) : def;
}

std::string CBaseData::getS(const char* key, const char* def) const
{
    const std::string* value = getValueForKey(key);
    if (value) {
        return *value;
    }
    return def ? std::string(def) : std::string();
}

void CBaseData::setI(const char* key, int value)
{
    if (!key) {
        return;
    }
    char text[kNumberTextSize];
    std::snprintf(text, sizeof text, "%d", value);
    setValueForKey(key, text);
}

void CBaseData::setD(const char* key, double value)
{
    if (!key) {
        return;
    }
    char text[kNumberTextSize];
    // "%f" keeps six decimals, so 0.1234567 is stored as 0.123457 and 0.0000001 reads back as 0.
    const int length = std::snprintf(text, sizeof text, "%f", value);
    // A huge magnitude prints hundreds of digits: a cut text would read back as another
    // number, so the store keeps what it had.
    if (length < 0 || static_cast<size_t>(length) >= sizeof text) {
        return;
    }
    setValueForKey(key, text);
}

void CBaseData::setS(const char* key, const char* value)
{
    setValueForKey(key, value);
}

void CBaseData::clear()
{
    m_values.clear();
}
