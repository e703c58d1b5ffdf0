// Settings of the secure connection: the CA file path and the force-trust flag. One
// ConfigurationComponent per process, reached through Configuration::Instance.
#pragma once

namespace VTBaseLib {

class Configuration
{
public:
    virtual void SetCAFileFullPath(char* path) = 0;
    virtual const char* GetCAFileFullPath() = 0;
    virtual void SetForceTrust(int flag) = 0;
    virtual int GetForceTrust() = 0;
    virtual ~Configuration() = default;

    static Configuration& Instance();
};

class ConfigurationComponent : public Configuration
{
public:
    ConfigurationComponent() = default;
    ~ConfigurationComponent() override;
    ConfigurationComponent(const ConfigurationComponent&) = delete;
    ConfigurationComponent& operator=(const ConfigurationComponent&) = delete;

    void SetCAFileFullPath(char* path) override;
    // The stored path, or "" (with two level-5 lines saying how to set one).
    const char* GetCAFileFullPath() override;
    void SetForceTrust(int flag) override { m_forceTrust = flag; }
    int GetForceTrust() override { return m_forceTrust; }

private:
    char* m_caFile = nullptr;
    int m_forceTrust = 0;
};

} // namespace VTBaseLib

#define sConfiguration ::VTBaseLib::Configuration::Instance()
