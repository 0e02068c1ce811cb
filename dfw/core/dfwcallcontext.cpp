/*
 * Builds method ids and tracks the running methods as a stack of pointers. An identity computes
 * its id once, at construction, so entering a method only pushes a pointer. The scope class pairs
 * each push with a pop on every way out, exceptions included. The stack does not own the
 * identities, so each must outlive its time on it.
 */
#include "dfw/core/dfwcallcontext.h"

#include "platform/win32/debugassert.h"

std::string MakeMethodId(std::string_view interfaceName, std::string_view memberName)
{
    std::string_view member = memberName;
    // Both prefixes are four characters long, so one cut serves both: "get_Polarity" becomes
    // "Polarity", while "Configure" stays whole.
    if (member.starts_with("put_") || member.starts_with("get_")) member.remove_prefix(4);
    std::string id;
    id.reserve(interfaceName.size() + 1 + member.size());
    id.append(interfaceName).append(".").append(member);
    return id;
}

CMethodIdentity::CMethodIdentity(REFIID iid, std::string_view interfaceName, std::string_view memberName)
    : m_iid(iid),
      m_strInterfaceName(interfaceName),
      m_strMemberName(memberName),
      m_strMethodId(MakeMethodId(interfaceName, memberName))
{
}

CCallContextStack::CCallContextStack() = default;

void CCallContextStack::Push(const CMethodIdentity* identity)
{
    RecursiveLockGuard lock(m_lock);
    // Room for the usual depth is made at the first call, not by every channel that is built
    // (most never use the stack of their detached state).
    if (m_stack.capacity() == 0) m_stack.reserve(32);
    m_stack.push_back(identity);
}

void CCallContextStack::Pop()
{
    RecursiveLockGuard lock(m_lock);
    TDC_ASSERT_MSG(!m_stack.empty(), "Call-context stack is empty on pop.");
    if (!m_stack.empty()) m_stack.pop_back();
}

const CMethodIdentity* CCallContextStack::Top() const
{
    RecursiveLockGuard lock(m_lock);
    TDC_ASSERT_MSG(!m_stack.empty(), "Call-context stack is empty on read.");
    return m_stack.empty() ? nullptr : m_stack.back();
}

bool CCallContextStack::IsEmpty() const
{
    RecursiveLockGuard lock(m_lock);
    return m_stack.empty();
}

CCallContextScope::CCallContextScope(CCallContextStack* stack, const CMethodIdentity& identity) : m_pStack(stack)
{
    // If the push throws, the scope was never constructed and its destructor does not run, so no
    // pop is left without its push.
    if (m_pStack != nullptr) m_pStack->Push(&identity);
}

CCallContextScope::~CCallContextScope()
{
    if (m_pStack != nullptr) m_pStack->Pop();
}
