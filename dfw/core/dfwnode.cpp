/*
 * Keeps a node's counted links to its root and parent, answers the model tests, forwards error
 * reports and maintains the command and response stacks. Model tests take the model from the node
 * and look it up in the process-wide table; reports go through Reporter() and become E_FAIL when
 * there is none. CCommandScope ties the stacks to a call: it pushes on entry and pops on exit, so
 * pushes and pops must stay paired in last-in, first-out order.
 */
#include "dfw/core/dfwnode.h"

#include "dfw/core/dfwinstrmodel.h"
#include "platform/win32/debugassert.h"

// Constant-initialised wherever the compiler can do so, so early static users see an empty string.
const std::string g_strEmpty{};

namespace {

// A stack read or pop that finds nothing is a fault of the body that should have pushed first.
void PopTop(std::vector<std::string>& stack, std::string& out, const char* fault)
{
    TDC_ASSERT_MSG(!stack.empty(), fault);
    if (stack.empty()) {
        out.clear();
        return;
    }
    // Moving avoids a copy, since pop_back destroys the element next.
    out = std::move(stack.back());
    stack.pop_back();
}

// The reference points into the vector: it ends when that entry is popped, or when a push beyond
// the capacity moves the strings.
const std::string& Top(const std::vector<std::string>& stack) { return stack.empty() ? g_strEmpty : stack.back(); }

}  // namespace

CNode::CNode() = default;

CNode::~CNode() = default;

void CNode::FinalRelease()
{
    // A node that is its own root took no reference in SetRoot, so it must not release one here.
    // Clearing both pointers afterwards keeps a second call from releasing again.
    if (m_pRoot != nullptr && m_pParent != nullptr && m_pRoot != this) m_pRoot->Release();
    if (m_pParent != nullptr) m_pParent->Release();
    m_pRoot = nullptr;
    m_pParent = nullptr;
}

void CNode::SetRoot(CNode* root)
{
    // Setting the same root again leaves the counts alone. Otherwise the new root gains its
    // reference and is stored before the old one is released, because that release may destroy
    // objects that held the new root or lead back to this node. A reference on itself would keep
    // the node alive for good.
    if (root == m_pRoot) return;
    if (root != nullptr && root != this) root->AddRef();
    CNode* old = m_pRoot;
    m_pRoot = root;
    if (old != nullptr && old != this) old->Release();
}

void CNode::SetParent(CNode* parent)
{
    // Follows the same order as SetRoot, but without an exception for the node itself. Passing
    // null just drops the link and its reference.
    if (parent == m_pParent) return;
    if (parent != nullptr) parent->AddRef();
    CNode* old = m_pParent;
    m_pParent = parent;
    if (old != nullptr) old->Release();
}

bool CNode::IsModelSupported() { return IsModelSupportedImpl(); }

bool CNode::IsModelSupportedImpl()
{
    TDC_ASSERT(GetInitialized());
    if (!GetInitialized()) return false;
    return GetSupportedModels().contains(GetInstrumentModel());
}

bool CNode::IsModelInFamily(std::string_view family) { return IsModelInFamilyImpl(family); }

bool CNode::IsModelInFamilyImpl(std::string_view family)
{
    TDC_ASSERT(GetInitialized());
    if (!GetInitialized()) return false;
    // Goes through the virtual member test, so an override of that test or of its Impl changes
    // this answer too.
    return IsModelFamilyMember(GetInstrumentModel(), family);
}

bool CNode::IsModel(std::string_view model) { return IsModelImpl(model); }

bool CNode::IsModelImpl(std::string_view model)
{
    TDC_ASSERT(GetInitialized());
    // An uninitialized node gives "" as its model, so without this return IsModel("") would answer
    // true.
    if (!GetInitialized()) return false;
    return GetInstrumentModel() == model;
}

// Needs no initialized node, unlike the tests above, because the caller names the model.
bool CNode::IsModelFamilyMember(std::string_view model, std::string_view family)
{
    return IsModelFamilyMemberImpl(model, family);
}

bool CNode::IsModelFamilyMemberImpl(std::string_view model, std::string_view family)
{
    const CInstrModelTable::MemberMap* members = nullptr;
    // The lookup must come first: it sets `members` only on success, and the short circuit keeps
    // the null pointer from being used for an unknown family.
    return LookupModelFamily(family, members) && members->find(model) != members->end();
}

HRESULT CNode::GetExtraPhysicalNames(std::string_view, std::vector<std::string>&) { return S_OK; }

IErrorReporter* CNode::Reporter()
{
    IErrorReporter* reporter = GetErrorReporter();
    TDC_ASSERT_MSG(reporter != nullptr, "GetErrorReporter() != nullptr");
    return reporter;
}

HRESULT CNode::ReportErrorV(LONG number, MessageInserts inserts)
{
    IErrorReporter* reporter = Reporter();
    // A missing reporter still yields a failure code, so the caller cannot mistake the unreported
    // error for success.
    return reporter != nullptr ? reporter->ReportMessageV(number, inserts) : E_FAIL;
}

HRESULT CNode::ReportErrorWithTextV(LONG number, std::string_view text, MessageInserts inserts)
{
    IErrorReporter* reporter = Reporter();
    return reporter != nullptr ? reporter->ReportMessageWithTextV(number, text, inserts) : E_FAIL;
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, BYTE value)
{
    // BYTE and SHORT widen to LONG and call that overload virtually, so an override of the LONG
    // version handles them as well.
    return ReportInvalidValue(method, parameter, static_cast<LONG>(value));
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, SHORT value)
{
    return ReportInvalidValue(method, parameter, static_cast<LONG>(value));
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, LONG value)
{
    IErrorReporter* reporter = Reporter();
    return reporter != nullptr ? reporter->ReportInvalidValue(method, parameter, value, "%d", {}) : E_FAIL;
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, float value)
{
    // Widening shows the float's real value: 0.1f is reported as 0.100000001490116, not 0.1.
    return ReportInvalidValue(method, parameter, static_cast<double>(value));
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, double value)
{
    IErrorReporter* reporter = Reporter();
    return reporter != nullptr ? reporter->ReportInvalidValue(method, parameter, value, "%.15g", {}) : E_FAIL;
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, const char* value)
{
    IErrorReporter* reporter = Reporter();
    return reporter != nullptr ? reporter->ReportInvalidValue(method, parameter, value, {}) : E_FAIL;
}

HRESULT CNode::ReportInvalidValue(std::string_view method, std::string_view parameter, const OLECHAR* value)
{
    IErrorReporter* reporter = Reporter();
    return reporter != nullptr ? reporter->ReportInvalidValue(method, parameter, value, {}) : E_FAIL;
}

HRESULT CNode::ReportIoError()
{
    IErrorReporter* reporter = Reporter();
    return reporter != nullptr ? reporter->ReportIoError({}) : E_FAIL;
}

HRESULT CNode::ReportIoTimeout()
{
    IErrorReporter* reporter = Reporter();
    return reporter != nullptr ? reporter->ReportIoTimeout({}) : E_FAIL;
}

// Room for ten nested commands is made at the first, so that the top stays where it is while
// calls nest; a node that never sends a command never allocates it.
void CNode::PushCommand(std::string_view command)
{
    if (m_rgCommands.capacity() == 0) m_rgCommands.reserve(10);
    m_rgCommands.emplace_back(command);
}

void CNode::PushResponse(std::string_view response)
{
    if (m_rgResponses.capacity() == 0) m_rgResponses.reserve(10);
    m_rgResponses.emplace_back(response);
}

void CNode::PopCommand(std::string& command) { PopTop(m_rgCommands, command, "!m_rgCommands.IsEmpty()"); }

void CNode::PopResponse(std::string& response) { PopTop(m_rgResponses, response, "!m_rgResponses.IsEmpty()"); }

const std::string& CNode::GetCurrentCommand() const { return Top(m_rgCommands); }

const std::string& CNode::GetCurrentResponse() const { return Top(m_rgResponses); }

// A command without a response format leaves the response stack untouched, so during a write
// nested in a query GetCurrentResponse still returns the outer query's format.
CCommandScope::CCommandScope(CNode& node, std::string_view command, const char* response)
    : m_node(node), m_hasResponse(response != nullptr)
{
    m_node.PushCommand(command);
    if (m_hasResponse) m_node.PushResponse(response);
}

CCommandScope::~CCommandScope()
{
    // The popped text is discarded. m_hasResponse repeats the constructor's choice, so a scope
    // that pushed no response does not remove its caller's.
    std::string popped;
    m_node.PopCommand(popped);
    if (m_hasResponse) m_node.PopResponse(popped);
}
