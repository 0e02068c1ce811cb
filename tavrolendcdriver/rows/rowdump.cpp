/*
 * Walks the interface lists of the root and channel classes with one visitor and hands each member
 * row to a callback. The text dump is one such callback, adding a line per row.
 */
#include "tavrolendcdriver/rows/rowdump.h"

#include <set>
#include <string_view>

#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/root/tavrolendc.h"

namespace {

// Each member list once, the first time a class's interface list reaches it.
class CRowVisit {
public:
    using Visit = std::function<void(const char*, const MemberRowEntry&)>;
    explicit CRowVisit(const Visit& visit) : m_visit(visit) {}

    template <class RowList>
    void operator()()
    {
        // A list is known by its kName, so an interface that both classes carry is reported once,
        // under the root.
        if (!m_visited.insert(RowList::kName).second) return;
        for (const MemberRowEntry& entry : RowList::All()) m_visit(RowList::kName, entry);
    }

private:
    const Visit& m_visit;
    // Holds views only, so each kName must outlive the walk.
    std::set<std::string_view> m_visited;
};

}  // namespace

void ForEachTavrolenDCMemberRow(const std::function<void(const char*, const MemberRowEntry&)>& visit)
{
    // One visitor serves both classes; two would repeat the shared lists.
    CRowVisit rows(visit);
    VisitInterfaceRows(TavrolenDCInterfaces{}, rows);
    VisitInterfaceRows(TavrolenDCOutputChannelInterfaces{}, rows);
}

std::string DumpTavrolenDCMemberRows()
{
    std::string text;
    ForEachTavrolenDCMemberRow([&](const char* interfaceName, const MemberRowEntry& entry) {
        text += DescribeMemberRow(interfaceName, (std::string(entry.member) + entry.parameters).c_str(), *entry.row);
        text += '\n';
    });
    return text;
}
