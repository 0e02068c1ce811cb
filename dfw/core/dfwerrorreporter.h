#pragma once
// CErrorReporter: the generic half of a driver's error reporter (IErrorReporter) over one message
// table and the driver's call context.
#include <string>
#include <string_view>

#include "dfw/core/dfwcallcontext.h"
#include "dfw/shared/dfwerrorreporting.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/win32/formatmessage.h"

// The generic half of a driver's reporter: every entry over one message table.
class CErrorReporter : public IErrorReporter {
public:
    // `source` is the root coclass whose ProgID names the error source; `table` the module's
    // message table. Neither the provider nor the table is owned.
    CErrorReporter(REFCLSID source, ICallContextProvider* provider, const MESSAGE_TABLE& table);

    HRESULT RaiseError(HRESULT hr, std::string_view text) override;
    HRESULT ReportMessageV(LONG number, MessageInserts inserts) override;
    HRESULT ReportMessageWithTextV(LONG number, std::string_view text, MessageInserts inserts) override;

    HRESULT ReportIoError(std::string_view text) override;
    HRESULT ReportIoTimeout(std::string_view text) override;

#define DFW_OVERRIDE_ENTRY_0(name, number) HRESULT name(std::string_view text) override;
#define DFW_OVERRIDE_ENTRY_1(name, number) HRESULT name(std::string_view insert1, std::string_view text) override;
#define DFW_OVERRIDE_ENTRY_2(name, number) \
    HRESULT name(std::string_view insert1, std::string_view insert2, std::string_view text) override;
    DFW_REPORT_ENTRIES_0(DFW_OVERRIDE_ENTRY_0)
    DFW_REPORT_ENTRIES_1(DFW_OVERRIDE_ENTRY_1)
    DFW_REPORT_ENTRIES_2(DFW_OVERRIDE_ENTRY_2)
#undef DFW_OVERRIDE_ENTRY_0
#undef DFW_OVERRIDE_ENTRY_1
#undef DFW_OVERRIDE_ENTRY_2

    HRESULT ReportMethodNotSupported(std::string_view text) override;
    HRESULT ReportPropertyNotSupported(std::string_view text) override;

    HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, bool value,
                               std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, LONG value, const char* format,
                               std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, double value, const char* format,
                               std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const char* value,
                               std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const OLECHAR* value,
                               std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const std::string& value,
                               std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view parameter, bool value, std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view parameter, LONG value, const char* format,
                               std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view parameter, double value, const char* format,
                               std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view parameter, const char* value, std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view parameter, const OLECHAR* value, std::string_view text) override;
    HRESULT ReportInvalidValue(std::string_view parameter, const std::string& value, std::string_view text) override;

    HRESULT ReportNullPointer(std::string_view parameter, std::string_view text) override;
    HRESULT ReportNullPointer(std::string_view method, std::string_view parameter, std::string_view text) override;
    HRESULT ReportValueNotSupported(std::string_view value, std::string_view parameter,
                                    std::string_view text) override;
    HRESULT ReportValueNotSupported(std::string_view value, std::string_view parameter, std::string_view method,
                                    std::string_view text) override;

    HRESULT FormatMessageFromTable(LONG number, MessageInserts inserts, std::string& description) override;

protected:
    // The member name of the running method ("" with a debug assertion when none runs).
    std::string CurrentMember() const;
    // The IID of the running method's interface (GUID_NULL when none runs).
    IID CurrentInterface() const;
    // Replaces the thread's error object: interface, the source's ProgID, description, and help
    // file and context only when the context is not 0. Nothing is set when it cannot be created.
    void SetErrorObject(REFIID iid, std::string_view description, DWORD helpContext, std::string_view helpFile);

    const CLSID m_clsidSource;
    ICallContextProvider* const m_pCallContext;

private:
    const MESSAGE_TABLE& m_messageTable;
};

// Prints a value for message 8 with a caller's single-conversion format, in the C locale, with the
// three-digit exponent of the driver's number texts.
std::string FormatInsertValue(LONG value, const char* format);
std::string FormatInsertValue(double value, const char* format);
