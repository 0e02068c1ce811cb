#include "platform/visa/visacomerror.h"

#include <string>

#include "platform/atl/comptr.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"

namespace visa {

HRESULT SetVisaComError(HRESULT hr, std::string_view description, REFIID iid, const char16_t* source) noexcept
{
    try {
        CComPtr<ICreateErrorInfo> create;
        if (FAILED(CreateErrorInfo(&create))) return hr;
        std::u16string text = OleFromNarrow(description);
        std::u16string from = source;
        create->SetDescription(text.data());
        create->SetSource(from.data());
        create->SetGUID(iid);
        CComQIPtr<IErrorInfo> info(create);
        SetErrorInfo(0, info);
    } catch (...) {
        // Without memory for the description the failure still reaches the caller as hr.
    }
    return hr;
}

}  // namespace visa
