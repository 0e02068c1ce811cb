#pragma once
// Helpers of the VISA-COM tests: the resource manager through the class table, sessions by name,
// text I/O through IMessage and the thread's error description.
#include <gtest/gtest.h>

#include <string>

#include "platform/atl/combstr.h"
#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/classtable.h"
#include "platform/com/errorinfo.h"
#include "platform/visa/visacom.h"

namespace visatest {

constexpr DWORD kAnyContext = 0x17;

inline CComPtr<IResourceManager> ResourceManager(const CLSID& clsid = CLSID_VisaResourceManager)
{
    CComPtr<IResourceManager> rm;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, kAnyContext, IID_OF(IResourceManager), reinterpret_cast<void**>(&rm)),
              S_OK);
    return rm;
}

inline HRESULT Open(const std::string& name, CComPtr<IVisaSession>& session, AccessMode mode = NO_LOCK)
{
    session = nullptr;
    CComBSTR text(name);
    return ResourceManager()->Open(text, mode, 2000, CComBSTR(""), &session);
}

// Takes the thread's error description (empty when none is set).
inline std::string ErrorDescription()
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    CComBSTR text;
    info->GetDescription(&text);
    return NarrowFromBstr(text);
}

struct ReadResult {
    HRESULT hr;
    std::string text;
    bool operator==(const ReadResult&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const ReadResult& r)
{
    return os << std::hex << "0x" << r.hr << std::dec << " \"" << r.text << "\"";
}

inline ReadResult ReadText(IMessage* message, LONG count = 4096)
{
    CComBSTR text;
    HRESULT hr = message->ReadString(count, &text);
    return {hr, NarrowFromBstr(text)};
}

inline HRESULT WriteText(IMessage* message, const std::string& text)
{
    LONG written = -1;
    HRESULT hr = message->WriteString(CComBSTR(text), &written);
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(written, static_cast<LONG>(text.size()));
    }
    return hr;
}

}  // namespace visatest
