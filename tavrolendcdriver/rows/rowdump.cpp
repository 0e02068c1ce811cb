#include "tavrolendcdriver/rows/rowdump.h"

#include <set>
#include <string_view>

#include "tavrolendcdriver/channel/tavrolendcoutputchannel.h"
#include "tavrolendcdriver/root/tavrolendc.h"

namespace {

// Each member list once, the first time a class's interface list reaches it.
class CRowDump {
public:
    template <class RowList>
    void operator()()
    {
        if (!m_dumped.insert(RowList::kName).second) return;
        for (const MemberRowEntry& entry : RowList::All()) {
            m_text += DescribeMemberRow(RowList::kName, (std::string(entry.member) + entry.parameters).c_str(),
                                        *entry.row);
            m_text += '\n';
        }
    }
    std::string Take() { return std::move(m_text); }

private:
    std::set<std::string_view> m_dumped;
    std::string m_text;
};

}  // namespace

std::string DumpTavrolenDCMemberRows()
{
    CRowDump dump;
    VisitInterfaceRows(TavrolenDCInterfaces{}, dump);
    VisitInterfaceRows(TavrolenDCOutputChannelInterfaces{}, dump);
    return dump.Take();
}
