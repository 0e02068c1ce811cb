/*
 * Supplies the row patterns from which BuildTokenParser makes one expression per direction. A
 * row's position becomes CFormatToken::kind, so each table must keep the order of its enumeration,
 * and the closing null marks where the builder stops.
 */
#include "dfw/format/dfwformattoken.h"

// Row patterns in the ATL syntax; the row index is the token kind. Row 0, literal text, is the
// same in both directions.
const char g_literalTokenRow[] = R"re([^%]+|(%%))re";

// Rows stand in PrintfTokenKind order, so a row added or moved here needs the same change there.
// "%5.2f" takes 5 through \z and .2 through \.\z, ends in f and so matches row 3, PRINTF_REAL.
// Rows 5 and 6 differ only in b against B, which is why the parser must be compiled
// case-sensitively.
const char* const g_printfTokenTable[] = {
    g_literalTokenRow,  // 0
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lhbI]?[dioux])re",  // 1
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lhbI]?[dioux])re",  // 2
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lL]?[feEgG])re",  // 3
    R"re(%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[lL]?[feEgG])re",  // 4
    R"re(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?b)re",  // 5
    R"re(%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?B)re",  // 6
    R"re(%\b*(\z|\*\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)re",  // 7
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?c)re",  // 8
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?(\$B|C\b*)?[qQ]?s)re",  // 9
    R"re(%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)re",  // 10
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?[qQ]?s)re",  // 11
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?[qQ]?s)re",  // 12
    nullptr,
};

// Rows follow ScanfTokenKind. Here a * comes before the width, and # may stand in the width's
// place: "%#s" matches row 10, SCANF_STRING. Case alone separates T (row 8) from t (row 9).
// Literal braces stay escaped, as in "%{Mode}s" for row 13, because a bare brace opens a match
// group in ATL syntax.
const char* const g_scanfTokenTable[] = {
    g_literalTokenRow,  // 0
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lhbI]?[dioux])re",  // 1
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lhbI]?[dioux])re",  // 2
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?[lL]?[feEgG])re",  // 3
    R"re(%\b*(\*\b*)?((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[lL]?[feEgG])re",  // 4
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$S\b*)?[hlzZI]?b)re",  // 5
    R"re(%\b*(\*\b*)?(\z|#\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y)re",  // 6
    R"re(%\b*(\*\b*)?(\z|#\b*)?c)re",  // 7
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?T)re",  // 8
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?t)re",  // 9
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?s)re",  // 10
    R"re(%\b*(\*\b*)?(\z|#\b*)?(\$B|C\b*)?\[(\^)?[^\]]*\])re",  // 11
    R"re(%\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s)re",  // 12
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?[qQ]?s)re",  // 13
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?\[(\^)?[^\]]*\])re",  // 14
    R"re(%\b*\{\b*[a-zA-Z0-9_]+\b*\}\b*(\*\b*)?(\z|#\b*)?,|(\([,;:strn]+\))\b*(\z|#\b*)?(\$S\b*)?[qQ]?s)re",  // 15
    nullptr,
};
