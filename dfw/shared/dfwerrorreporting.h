#pragma once
// IErrorReporter: the one place where a failure becomes an HRESULT and the thread's COM error
// object, as every part of the framework reports through it. A report names a message number;
// its text comes from the driver module's message table with its inserts, an optional extra line is appended after CR LF, and the number maps to the
// HRESULT that the caller returns unchanged.
//
// Inserts are a bounded list of 8-bit strings: a message that names more inserts than it is given
// gets empty ones, and no insert is ever read as a format.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/win32/formatmessage.h"

// The message numbers of the driver's message table.
enum DfwMessage : LONG {
    MSG_SUCCESS = 1,
    MSG_CANNOT_RECOVER = 2,
    MSG_INSTRUMENT_STATUS = 3,
    MSG_CANNOT_OPEN_FILE = 4,
    MSG_READING_FILE = 5,
    MSG_WRITING_FILE = 6,
    MSG_INVALID_PATHNAME = 7,
    MSG_INVALID_VALUE = 8,
    MSG_METHOD_NOT_SUPPORTED = 9,
    MSG_PROPERTY_NOT_SUPPORTED = 10,
    MSG_VALUE_NOT_SUPPORTED = 11,
    MSG_NOT_INITIALIZED = 12,
    MSG_UNKNOWN_CHANNEL_NAME = 13,
    MSG_TOO_MANY_OPEN_FILES = 14,
    MSG_CHANNEL_NAME_REQUIRED = 15,
    MSG_MISSING_OPTION_NAME = 16,
    MSG_MISSING_OPTION_VALUE = 17,
    MSG_BAD_OPTION_NAME = 18,
    MSG_BAD_OPTION_VALUE = 19,
    MSG_OUT_OF_MEMORY = 20,
    MSG_OPERATION_PENDING = 21,
    MSG_NULL_POINTER = 22,
    MSG_UNEXPECTED_RESPONSE = 23,
    MSG_FILE_NOT_FOUND = 24,
    MSG_INVALID_FILE_FORMAT = 25,
    MSG_STATUS_NOT_AVAILABLE = 26,
    MSG_ID_QUERY_FAILED = 27,
    MSG_RESET_FAILED = 28,
    MSG_RESOURCE_UNKNOWN = 29,
    MSG_ALREADY_INITIALIZED = 30,
    MSG_CANNOT_CHANGE_SIMULATION_STATE = 31,
    MSG_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR = 32,
    MSG_INVALID_RANGE_IN_SELECTOR = 33,
    MSG_UNKNOWN_NAME_IN_SELECTOR = 34,
    MSG_BADLY_FORMED_SELECTOR = 35,
    MSG_UNKNOWN_PHYSICAL_IDENTIFIER = 36,
    MSG_ID_QUERY_NOT_SUPPORTED = 37,
    MSG_RESET_NOT_SUPPORTED = 38,
    MSG_SELF_TEST_NOT_SUPPORTED = 39,
    MSG_ERROR_QUERY_NOT_SUPPORTED = 40,
    MSG_REVISION_QUERY_NOT_SUPPORTED = 41,
    MSG_IO_GENERAL = 45,
    MSG_IO_TIMEOUT = 46,
    MSG_MODEL_NOT_SUPPORTED = 47,
    MSG_WRAPPED_DRIVER_ERROR = 48,
    MSG_TRIGGER_NOT_SOFTWARE = 49,
};

using MessageInserts = std::span<const std::string_view>;

// A null C string is an empty insert.
inline std::string_view InsertText(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }
inline std::string_view InsertText(std::string_view text) { return text; }

template <class... Args>
std::array<std::string_view, sizeof...(Args)> MakeInserts(const Args&... args)
{
    static_assert(sizeof...(Args) <= kMaxMessageInserts, "too many message inserts");
    return {InsertText(args)...};
}

// The per-situation entries without inserts: name and message number.
#define DFW_REPORT_ENTRIES_0(X)                                  \
    X(ReportAlreadyInitialized, MSG_ALREADY_INITIALIZED)         \
    X(ReportBadlyFormedSelector, MSG_BADLY_FORMED_SELECTOR)      \
    X(ReportCannotChangeSimulationState, MSG_CANNOT_CHANGE_SIMULATION_STATE) \
    X(ReportCannotOpenFile, MSG_CANNOT_OPEN_FILE)                \
    X(ReportCannotRecover, MSG_CANNOT_RECOVER)                   \
    X(ReportChannelNameRequired, MSG_CHANNEL_NAME_REQUIRED)      \
    X(ReportFileNotFound, MSG_FILE_NOT_FOUND)                    \
    X(ReportIdQueryFailed, MSG_ID_QUERY_FAILED)                  \
    X(ReportInstrumentStatus, MSG_INSTRUMENT_STATUS)             \
    X(ReportInvalidFileFormat, MSG_INVALID_FILE_FORMAT)          \
    X(ReportInvalidPathName, MSG_INVALID_PATHNAME)               \
    X(ReportMissingOptionName, MSG_MISSING_OPTION_NAME)          \
    X(ReportMissingOptionValue, MSG_MISSING_OPTION_VALUE)        \
    X(ReportNotInitialized, MSG_NOT_INITIALIZED)                 \
    X(ReportOperationPending, MSG_OPERATION_PENDING)             \
    X(ReportOutOfMemory, MSG_OUT_OF_MEMORY)                      \
    X(ReportReadingFile, MSG_READING_FILE)                       \
    X(ReportResetFailed, MSG_RESET_FAILED)                       \
    X(ReportResourceUnknown, MSG_RESOURCE_UNKNOWN)               \
    X(ReportStatusNotAvailable, MSG_STATUS_NOT_AVAILABLE)        \
    X(ReportTooManyOpenFiles, MSG_TOO_MANY_OPEN_FILES)           \
    X(ReportUnexpectedResponse, MSG_UNEXPECTED_RESPONSE)         \
    X(ReportUnknownChannelName, MSG_UNKNOWN_CHANNEL_NAME)        \
    X(ReportUnknownNameInSelector, MSG_UNKNOWN_NAME_IN_SELECTOR) \
    X(ReportUnknownPhysicalIdentifier, MSG_UNKNOWN_PHYSICAL_IDENTIFIER) \
    X(ReportWritingFile, MSG_WRITING_FILE)                       \
    X(ReportErrorQueryNotSupported, MSG_ERROR_QUERY_NOT_SUPPORTED) \
    X(ReportIdQueryNotSupported, MSG_ID_QUERY_NOT_SUPPORTED)     \
    X(ReportResetNotSupported, MSG_RESET_NOT_SUPPORTED)          \
    X(ReportRevisionQueryNotSupported, MSG_REVISION_QUERY_NOT_SUPPORTED) \
    X(ReportSelfTestNotSupported, MSG_SELF_TEST_NOT_SUPPORTED)

// The per-situation entries whose arguments are the message's inserts in order.
#define DFW_REPORT_ENTRIES_1(X)                                          \
    X(ReportModelNotSupported, MSG_MODEL_NOT_SUPPORTED)                  \
    X(ReportMethodNotSupported, MSG_METHOD_NOT_SUPPORTED)                \
    X(ReportPropertyNotSupported, MSG_PROPERTY_NOT_SUPPORTED)            \
    X(ReportBadOptionName, MSG_BAD_OPTION_NAME)                          \
    X(ReportBadOptionValue, MSG_BAD_OPTION_VALUE)                        \
    X(ReportInvalidNumberOfLevelsInSelector, MSG_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR)
#define DFW_REPORT_ENTRIES_2(X) X(ReportInvalidRangeInSelector, MSG_INVALID_RANGE_IN_SELECTOR)

// Reporting by message number, one entry per situation. Not a COM interface. Every entry takes the
// extra text (empty for none) as its last argument and returns the report's HRESULT. The forms
// without a method name use the member of the method on top of the call-context stack.
class IErrorReporter {
public:
    virtual ~IErrorReporter() = default;

    // Sets the error object with `text` as description and no interface or help; returns hr, or
    // DISP_E_EXCEPTION when hr is S_OK.
    virtual HRESULT RaiseError(HRESULT hr, std::string_view text) = 0;
    virtual HRESULT ReportMessageV(LONG number, MessageInserts inserts) = 0;
    virtual HRESULT ReportMessageWithTextV(LONG number, std::string_view text, MessageInserts inserts) = 0;

    template <class... Args>
    HRESULT ReportMessage(LONG number, const Args&... inserts)
    {
        const auto list = MakeInserts(inserts...);
        return ReportMessageV(number, list);
    }
    template <class... Args>
    HRESULT ReportMessageWithText(LONG number, std::string_view text, const Args&... inserts)
    {
        const auto list = MakeInserts(inserts...);
        return ReportMessageWithTextV(number, text, list);
    }

    // Message 45 / 46 with the description of the thread's current error object as insert (taken
    // from the thread, so it is consumed); empty when there is none.
    virtual HRESULT ReportIoError(std::string_view text) = 0;
    virtual HRESULT ReportIoTimeout(std::string_view text) = 0;

#define DFW_DECLARE_ENTRY_0(name, number) virtual HRESULT name(std::string_view text) = 0;
#define DFW_DECLARE_ENTRY_1(name, number) virtual HRESULT name(std::string_view insert1, std::string_view text) = 0;
#define DFW_DECLARE_ENTRY_2(name, number) \
    virtual HRESULT name(std::string_view insert1, std::string_view insert2, std::string_view text) = 0;
    DFW_REPORT_ENTRIES_0(DFW_DECLARE_ENTRY_0)
    DFW_REPORT_ENTRIES_1(DFW_DECLARE_ENTRY_1)
    DFW_REPORT_ENTRIES_2(DFW_DECLARE_ENTRY_2)
#undef DFW_DECLARE_ENTRY_0
#undef DFW_DECLARE_ENTRY_1
#undef DFW_DECLARE_ENTRY_2

    // Messages 9 and 10 naming the running method.
    virtual HRESULT ReportMethodNotSupported(std::string_view text) = 0;
    virtual HRESULT ReportPropertyNotSupported(std::string_view text) = 0;

    // Message 8: %1 the value, %2 the method, %3 the parameter. The numeric forms print the value
    // with `format`, which must hold exactly one conversion of the value's kind ("%d", "%.15g");
    // any other format prints the value as "%d" or "%.15g" would.
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, bool value,
                                       std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, LONG value,
                                       const char* format, std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, double value,
                                       const char* format, std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const char* value,
                                       std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const OLECHAR* value,
                                       std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view method, std::string_view parameter, const std::string& value,
                                       std::string_view text) = 0;
    // The same six forms for the running method.
    virtual HRESULT ReportInvalidValue(std::string_view parameter, bool value, std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view parameter, LONG value, const char* format,
                                       std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view parameter, double value, const char* format,
                                       std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view parameter, const char* value, std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view parameter, const OLECHAR* value, std::string_view text) = 0;
    virtual HRESULT ReportInvalidValue(std::string_view parameter, const std::string& value,
                                       std::string_view text) = 0;

    // Message 22: %1 the method (the running one when not given), %2 the parameter.
    virtual HRESULT ReportNullPointer(std::string_view parameter, std::string_view text) = 0;
    virtual HRESULT ReportNullPointer(std::string_view method, std::string_view parameter, std::string_view text) = 0;
    // Message 11: %1 the value, %2 the parameter, %3 the method (the running one when not given).
    virtual HRESULT ReportValueNotSupported(std::string_view value, std::string_view parameter,
                                            std::string_view text) = 0;
    virtual HRESULT ReportValueNotSupported(std::string_view value, std::string_view parameter,
                                            std::string_view method, std::string_view text) = 0;

    // The trimmed message text with its inserts.
    virtual HRESULT FormatMessageFromTable(LONG number, MessageInserts inserts, std::string& description) = 0;
    // Maps the number to its HRESULT and help, fills the thread's error object, returns the HRESULT.
    virtual HRESULT RaiseMessageError(LONG number, std::string_view description) = 0;
};
