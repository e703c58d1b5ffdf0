/*
 * Keeps one process-wide settings object, created on first use, which owns its copy of the CA
 * path.
 */
#include "Configuration.h"

#include "Log.h"
#include "VTApi.h"

namespace VTBaseLib {

Configuration& Configuration::Instance()
{
    static ConfigurationComponent instance;
    return instance;
}

ConfigurationComponent::~ConfigurationComponent()
{
    delete[] m_caFile;
}

void ConfigurationComponent::SetCAFileFullPath(char* path)
{
    // Copied before the old path is freed, so passing in the pointer GetCAFileFullPath returned
    // works. Pointers handed out earlier end here.
    char* copy = VT_API_STRNEW(path);
    delete[] m_caFile;
    m_caFile = copy;
}

const char* ConfigurationComponent::GetCAFileFullPath()
{
    if (m_caFile) {
        return m_caFile;
    }
    VT_LOG(5, "Because you use HTTPS to connect server, so you need call sConfiguration.SetCAFileFullPath to set CA "
              "file path.");
    VT_LOG(5, "A sample CA file (a PEM bundle of trusted roots) can be copied into the project and its full path "
              "passed to sConfiguration.SetCAFileFullPath.");
    return "";
}

} // namespace VTBaseLib
