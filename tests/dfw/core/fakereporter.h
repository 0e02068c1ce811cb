#pragma once
// The driver's error reporter over a message table holding the texts of the driver's messages that
// the I/O layers raise. It records every raised message with its full description and the entries
// that the buffer uses by name, and answers with HRESULT 0x80040000 + message number in place of
// setting the thread's error object.
#include <memory>
#include <string>
#include <vector>

#include "dfw/core/dfwcallcontext.h"
#include "dfw/core/dfwerrorreporter.h"
#include "platform/com/guid.h"

// The HRESULT that the fake reporter returns for a message.
constexpr HRESULT FakeReportHr(LONG number) { return H_(0x80040000) + number; }

class FakeReporter : public CErrorReporter {
public:
    struct Report {
        std::string entry, parameter, text;
    };
    struct Raised {
        LONG number;
        std::string description;
    };
    std::vector<Report> reports;  // buffer entries by name
    std::vector<Raised> raised;   // every message, in order

    static constexpr HRESULT kInvalidValue = FakeReportHr(MSG_INVALID_VALUE);
    static constexpr HRESULT kNotInitialized = FakeReportHr(MSG_NOT_INITIALIZED);
    static constexpr HRESULT kOutOfMemory = FakeReportHr(MSG_OUT_OF_MEMORY);
    static constexpr HRESULT kNullPointer = FakeReportHr(MSG_NULL_POINTER);
    static constexpr HRESULT kIoError = FakeReportHr(MSG_IO_GENERAL);

    static const MESSAGE_TABLE& Table()
    {
        static const MESSAGE_TABLE_ENTRY entries[] = {
            {3, "TavrolenDC: Instrument error detected.  Use ErrorQuery() to determine error(s).\r\n"},
            {8, "TavrolenDC: Invalid value '%1' for method '%2', parameter '%3'.\r\n"},
            {12, "TavrolenDC: A connection to the instrument has not been established.\r\n"},
            {20, "TavrolenDC: Could not allocate necessary memory.\r\n"},
            {22, "TavrolenDC: Null pointer passed for method '%1', parameter '%2'.\r\n"},
            {23, "TavrolenDC: Unexpected response from the instrument.\r\n"},
            {45, "TavrolenDC: IO error: %1.\r\n"},
            {46, "TavrolenDC: IO timeout error: %1.\r\n"},
        };
        static const MESSAGE_TABLE table{LANG_ENGLISH_US, entries};
        return table;
    }

    FakeReporter() : CErrorReporter(GUID_NULL, &m_context, Table())
    {
        SetRunningMethod("ITavrolenDCSystem", "ReadString");
    }

    // The running method named by messages 8 and 22.
    void SetRunningMethod(const char* interfaceName, const char* memberName)
    {
        m_context.identity = std::make_unique<CMethodIdentity>(GUID_NULL, interfaceName, memberName);
    }

    HRESULT RaiseMessageError(LONG number, std::string_view description) override
    {
        raised.push_back({number, std::string(description)});
        return FakeReportHr(number);
    }

    using CErrorReporter::ReportInvalidValue;
    using CErrorReporter::ReportNullPointer;
    HRESULT ReportNullPointer(std::string_view parameter, std::string_view text) override
    {
        reports.push_back({"NullPointer", std::string(parameter), std::string(text)});
        return CErrorReporter::ReportNullPointer(parameter, text);
    }
    HRESULT ReportOutOfMemory(std::string_view text) override
    {
        reports.push_back({"OutOfMemory", "", std::string(text)});
        return CErrorReporter::ReportOutOfMemory(text);
    }
    HRESULT ReportInvalidValue(std::string_view parameter, const char* value, std::string_view text) override
    {
        reports.push_back({"InvalidValue:" + std::string(value), std::string(parameter), std::string(text)});
        return CErrorReporter::ReportInvalidValue(parameter, value, text);
    }
    HRESULT ReportIoError(std::string_view text) override
    {
        reports.push_back({"IoError", "", std::string(text)});
        return CErrorReporter::ReportIoError(text);
    }

private:
    struct Context : ICallContextProvider {
        std::unique_ptr<CMethodIdentity> identity;
        const CMethodIdentity* GetCallContext() override { return identity.get(); }
    } m_context;
};
