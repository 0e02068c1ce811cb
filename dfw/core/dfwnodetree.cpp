// The node tree under a driver: creating, initializing, closing and releasing the children of
// each repeated capability, and walking the tree for the state cache.
#include "platform/com/nothrow.h"
#include "dfw/core/dfwrepcap.h"
#include "platform/com/errorinfo.h"

// Builds a tree of reference-counted nodes from descriptor tables and walks it recursively.
// InitializeNode sets a node's links and state, then creates the children of each descriptor, and
// each child runs InitializeNode in turn. InitializeChildren then visits what was built from the
// top down, CloseChildren works from the bottom up, and the release methods drop the references.
// The walks share m_repCaps, which maps a class name to the vector of children this node holds a
// reference to.
HRESULT CNode::InitializeNode(CNode* root, CNode* parent)
{
    SetRoot(root);
    SetParent(parent);
    InitializeState();
    const CRepCapDescriptor* const* descriptors = GetRepCapDescriptors();
    HRESULT hr = S_OK;
    for (size_t i = 0; descriptors != nullptr && descriptors[i] != nullptr && SUCCEEDED(hr); ++i)
        hr = CreateRepCapChildren(*descriptors[i]);
    return hr;
}

HRESULT CNode::CreateRepCapChildren(const CRepCapDescriptor& descriptor)
{
    // Declared outside the lambda so that the release at the end covers an early return as well:
    // after a failure it still holds the children made so far.
    std::vector<CNode*> children;
    HRESULT hr = CallNoThrow([&] {
        std::vector<std::string> names;
        const char* const* listed = descriptor.physicalNames ? descriptor.physicalNames() : nullptr;
        // Either a null pointer or an empty string ends the list.
        for (size_t i = 0; listed != nullptr && listed[i] != nullptr && listed[i][0] != '\0'; ++i)
            names.emplace_back(listed[i]);
        std::vector<std::string> extra;
        HRESULT hr = GetExtraPhysicalNames(descriptor.className, extra);
        if (FAILED(hr)) return hr;
        // Extra names go after the listed ones, so the listed ones keep their indices: with two
        // listed names, the first extra one gets index 2.
        names.insert(names.end(), extra.begin(), extra.end());
        // With the room reserved, push_back below cannot fail on allocation after a child has been
        // given its reference.
        children.reserve(names.size());

        for (size_t i = 0; i < names.size() && SUCCEEDED(hr); ++i) {
            CNode* child = descriptor.creator ? descriptor.creator() : nullptr;
            if (child == nullptr) return E_OUTOFMEMORY;
            // This is the reference that ReleaseChildArray later drops.
            child->AddRef();
            children.push_back(child);
            CRepCap* instance = child->AsRepCap();
            if (instance == nullptr) return E_NOINTERFACE;
            instance->SetInstance(names[i], static_cast<LONG>(i));
            hr = child->InitializeNode(m_pRoot, this);
        }
        if (SUCCEEDED(hr)) {
            // The map changes only once every child has been initialized, so a failure leaves an
            // earlier entry of this class as it was.
            std::vector<CNode*>& entry = m_repCaps[descriptor.className];
            std::vector<CNode*> replaced = std::move(entry);
            entry = std::move(children);
            children = std::move(replaced);  // an earlier entry's children are released below
        }
        return hr;
    });
    ReleaseChildArray(children);
    return hr;
}

// A node's OnInitialize runs before those of its children. The first failure ends the walk and
// leaves the nodes already visited as they are.
HRESULT CNode::InitializeChildren()
{
    for (auto& [className, children] : m_repCaps) {
        for (CNode* child : children) {
            HRESULT hr = child->OnInitialize();
            if (SUCCEEDED(hr)) hr = child->InitializeChildren();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// Each child's subtree is closed before the child itself, so OnClose can still rely on its parent
// being open. This node's own OnClose is left to the caller.
HRESULT CNode::CloseChildren()
{
    for (auto& [className, children] : m_repCaps) {
        for (CNode* child : children) {
            HRESULT hr = child->CloseChildren();
            if (SUCCEEDED(hr)) hr = child->OnClose();
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

HRESULT CNode::ReleaseRepCapChildren(const CRepCapDescriptor& descriptor)
{
    auto it = m_repCaps.find(std::string_view(descriptor.className));
    if (it == m_repCaps.end()) return S_OK;
    // The entry leaves the map before any child is released, so a lookup made during the release
    // cannot find a half-released list.
    std::vector<CNode*> children = std::move(it->second);
    m_repCaps.erase(it);
    ReleaseChildArray(children);
    return S_OK;
}

HRESULT CNode::ReleaseChildren()
{
    const CRepCapDescriptor* const* descriptors = GetRepCapDescriptors();
    for (size_t i = 0; descriptors != nullptr && descriptors[i] != nullptr; ++i)
        ReleaseRepCapChildren(*descriptors[i]);
    // Entries no descriptor names any more are released all the same.
    while (!m_repCaps.empty()) {
        std::vector<CNode*> children = std::move(m_repCaps.begin()->second);
        m_repCaps.erase(m_repCaps.begin());
        ReleaseChildArray(children);
    }
    SetRoot(nullptr);
    SetParent(nullptr);
    return S_OK;
}

void CNode::ReleaseChildArray(std::vector<CNode*>& children)
{
    for (CNode* child : children) {
        // A child may outlive this call through a reference held elsewhere. Releasing its children
        // first also clears its root and parent links.
        child->ReleaseChildren();
        child->Release();
    }
    children.clear();
}

// Returns a borrowed pointer without AddRef, or null for an unknown class or an index out of
// range.
CNode* CNode::GetRepCapChild(std::string_view className, LONG index) const
{
    const std::vector<CNode*>* children = GetRepCapChildren(className);
    if (children == nullptr || index < 0 || static_cast<size_t>(index) >= children->size()) return nullptr;
    return (*children)[static_cast<size_t>(index)];
}

const std::vector<CNode*>* CNode::GetRepCapChildren(std::string_view className) const
{
    auto it = m_repCaps.find(className);
    return it == m_repCaps.end() ? nullptr : &it->second;
}

void CNode::InvalidateTree()
{
    for (auto& [id, entry] : m_cache) entry->Invalidate();
    for (auto& [className, children] : m_repCaps)
        for (CNode* child : children) child->InvalidateTree();
}

// Runs the same InitializeState as InitializeNode, but keeps the links and the children.
void CNode::ResetTreeState()
{
    InitializeState();
    for (auto& [className, children] : m_repCaps)
        for (CNode* child : children) child->ResetTreeState();
}

HRESULT CNode::CheckInitialized()
{
    if (GetInitialized()) return S_OK;
    IErrorReporter* reporter = GetErrorReporter();
    if (reporter != nullptr) return reporter->ReportNotInitialized({});
    // No error object of an earlier call may pass for this one's.
    SetErrorInfo(0, nullptr);
    return kNotInitializedResult;
}
