// libFuzzer target: the format tokenizers of both directions on arbitrary text. They must not
// crash, must cover the text exactly with their tokens or stop with E_UNEXPECTED, and must stay
// linear in the text (libFuzzer's time-out catches a blow-up).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dfw/format/dfwformattoken.h"

namespace {

void Check(HRESULT (*getParser)(const CAtlRegExp**), const std::string& text)
{
    const CAtlRegExp* parser = nullptr;
    if (FAILED(getParser(&parser))) std::abort();
    CAtlREMatchContext context;
    const char* pos = text.c_str();
    while (*pos != '\0') {
        const char* end = nullptr;
        CFormatToken token{};
        if (!CFormattedIo::MatchNextToken(*parser, pos, &end, &token, context)) break;
        // A token lies inside the text it was cut from and moves the tokenizer on.
        if (end <= pos || token.start < pos || token.start + token.length > end || token.length <= 0) std::abort();
        pos = end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The format is zero-terminated text: an embedded zero ends it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string format = text.substr(0, text.find('\0'));
    Check(&CFormattedIo::GetPrintfParser, format);
    Check(&CFormattedIo::GetScanfParser, format);
    CFormatTokenArray tokens;
    const HRESULT hr = CFormattedIo::TokenizePrintfFormat(format.c_str(), tokens);
    if (hr != S_OK && hr != E_UNEXPECTED) std::abort();
    tokens.clear();
    const HRESULT hr2 = CFormattedIo::TokenizeScanfFormat(format.c_str(), tokens);
    if (hr2 != S_OK && hr2 != E_UNEXPECTED) std::abort();
    return 0;
}
