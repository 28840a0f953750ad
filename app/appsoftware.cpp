#include "app/appsoftware.h"

#include "platform/win/folders.h"

#include <string>

namespace {

CQvAppSoftware* g_moduleIdentity = nullptr;

} // namespace

CQvAppSoftware::CQvAppSoftware() {
    if (g_moduleIdentity == nullptr)
        g_moduleIdentity = this;
}

CQvAppSoftware::~CQvAppSoftware() {
    if (g_moduleIdentity == this)
        g_moduleIdentity = nullptr;
}

CQvAppSoftware* CQvAppSoftware::GetModuleIdentity() {
    return g_moduleIdentity;
}

void CQvAppSoftware::SetIdentity(const std::u16string& modulePath, const std::u16string& company,
                                 const std::u16string& product, int majorVersion) {
    m_modulePath = modulePath;
    m_company = company;
    m_product = product;
    m_majorVersion = majorVersion;
    m_moduleFolder = GetPathFolder(modulePath);
    const std::string major = std::to_string(majorVersion);
    m_settingsRoot = u"Software\\" + company + u"\\" + product + u"\\Version " +
                     std::u16string(major.begin(), major.end()) + u".x\\";
}

std::u16string GetModuleFilePath(HINSTANCE module) {
    WCHAR buffer[MAX_PATH] = {};
    GetModuleFileNameW(module, buffer, MAX_PATH);
    return std::u16string(buffer);
}

std::u16string GetPathFolder(const std::u16string& path) {
    const std::size_t separator = path.rfind(kPlatformPathSeparator);
    return separator == std::u16string::npos ? std::u16string() : path.substr(0, separator + 1);
}

std::u16string GetSpecialFolderPath(int csidl) {
    WCHAR buffer[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buffer, csidl, 0))
        return {};
    return std::u16string(buffer);
}
