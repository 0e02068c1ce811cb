// Every row of the attribute table reaches the COM property it names: each read and each write by
// ID is one traced call of get_<property> or put_<property> on the row's interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tavrolendcdriver/ivic/attributecallbacks.h"
#include "tests/dfw/trace/tracetesting.h"
#include "tests/tavrolendcdriver/ivic/ivicsimsession.h"

namespace {

class AttributeRows : public tracetesting::TraceTest {};

// Chooses the getter that matches the row's type, because another one would be refused before
// reaching the property. The value read is dropped: the test looks at the trace, not at results.
ViStatus Read(ViSession vi, const AttributeRow& row, const char* selector)
{
    ViInt32 i = 0;
    ViReal64 d = 0;
    ViBoolean b = 0;
    char text[256];
    switch (row.type) {
    case IVIC_ATTR_INT32: return TavrolenDC_GetAttributeViInt32(vi, selector, row.id, &i);
    case IVIC_ATTR_REAL64: return TavrolenDC_GetAttributeViReal64(vi, selector, row.id, &d);
    case IVIC_ATTR_BOOLEAN: return TavrolenDC_GetAttributeViBoolean(vi, selector, row.id, &b);
    default: return TavrolenDC_GetAttributeViString(vi, selector, row.id, sizeof text, text);
    }
}

// Booleans go in as true, so that simulation stays on.
ViStatus Write(ViSession vi, const AttributeRow& row, const char* selector)
{
    switch (row.type) {
    case IVIC_ATTR_INT32: return TavrolenDC_SetAttributeViInt32(vi, selector, row.id, 1);
    case IVIC_ATTR_REAL64: return TavrolenDC_SetAttributeViReal64(vi, selector, row.id, 1.0);
    case IVIC_ATTR_BOOLEAN: return TavrolenDC_SetAttributeViBoolean(vi, selector, row.id, VI_TRUE);
    default: return TavrolenDC_SetAttributeViString(vi, selector, row.id, "");
    }
}

// Builds the list of expected calls while making them, in table order, then closes the session and
// compares the list with the trace file.
TEST_F(AttributeRows, EachReadAndWriteCallsTheRowsProperty)
{
    ViSession vi = VI_NULL;
    ASSERT_EQ(ivictesting::OpenSession("x", "Simulate=1, DriverSetup=Trace=true", &vi), VI_SUCCESS);
    // Taken now because the file is read only after the session has been closed.
    const std::string path = ivictesting::RootOf(vi)->GetTracer()->GetTraceFilePath();
    std::vector<std::string> expected;
    for (const AttributeRow* row = AttributeRowsBegin(); row != AttributeRowsEnd(); ++row) {
        SCOPED_TRACE(row->id);
        // A channel row needs a channel that exists; the other rows get an empty selector.
        const char* selector = row->scope == AttributeScope::Channel ? "Channel2" : "";
        // The identity's description, revision and vendor are traced under the interface that
        // declares them.
        std::string name = std::string(row->interfaceName) + ".";
        if (row->property == "Description" || row->property == "Revision" || row->property == "Vendor")
            name = "IIviComponentIdentity.";
        // A row that allows both directions passes this test and the one below, and so adds a get
        // followed by a put.
        if (row->access != AttributeAccess::W) {
            Read(vi, *row, selector);
            // A row without an interface name is still read, but no COM call is expected from it.
            if (!row->interfaceName.empty()) expected.push_back(name + "get_" + std::string(row->property));
        }
        if (row->access != AttributeAccess::R) {
            Write(vi, *row, selector);
            expected.push_back(name + "put_" + std::string(row->property));
        }
    }
    ASSERT_EQ(TavrolenDC_close(vi), VI_SUCCESS);
    // Closing the session is traced too and comes last.
    expected.push_back("IIviDriver.Close");

    std::vector<std::string> called;
    // Looking up the channel for a channel row is traced as get_Item; those calls are left out so
    // that one call per access remains.
    for (const std::string& call : tracetesting::OutermostCalls(tracetesting::ReadFile(path)))
        if (call.find(".get_Item") == std::string::npos) called.push_back(call);
    // Runs to the end of the longer list. With 5 calls made and 6 expected, index 5 compares
    // "(none)" with the sixth name, so a missing or extra call is reported too. It stops at the
    // first difference, since one lost call would shift all that follow.
    for (size_t i = 0; i < std::max(called.size(), expected.size()); ++i) {
        ASSERT_EQ(i < called.size() ? called[i] : "(none)", i < expected.size() ? expected[i] : "(none)")
            << "call " << i;
    }
}

}  // namespace
