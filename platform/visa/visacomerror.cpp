/*
 * Forwards to SetErrorDescription, passing the source before the interface id, and returns its
 * result.
 */
#include "platform/visa/visacomerror.h"

#include "platform/com/errordescription.h"

namespace visa {

HRESULT SetVisaComError(HRESULT hr, std::string_view description, REFIID iid, const char16_t* source) noexcept
{
    return SetErrorDescription(hr, description, source, iid);
}

}  // namespace visa
