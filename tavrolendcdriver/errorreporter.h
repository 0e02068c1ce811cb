#pragma once
// The driver's error reporter: the framework's reporter over this driver's message table, with the
// root coclass as error source and the two entries only this driver has.
#include "dfw/core/dfwerrorreporter.h"

class CTavrolenDCErrorReporter : public CErrorReporter {
public:
    explicit CTavrolenDCErrorReporter(ICallContextProvider* provider);

    HRESULT RaiseMessageError(LONG number, std::string_view description) override;

    // Message 48: %1 the wrapped driver's status.
    HRESULT ReportWrappedDriverError(std::string_view status, std::string_view text);
    // Message 49, the one message with help (file "TavrolenDC.chm", context 3).
    HRESULT ReportTriggerNotSoftware(std::string_view text);
};
