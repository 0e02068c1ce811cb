#pragma once
// One list of the interfaces a COM class answers, in the order of its interface map, and all that
// the class takes from it: the interface layers among its bases, its interface map and its
// error-info table. The row dump walks the same list (see VisitInterfaceRows). A class names its
// list once:
//   using CWidgetInterfaces = InterfaceList<Answers<ISupportErrorInfo>,   // also the IUnknown
//                                           Answers<IIviDriver, IWidget>,  // through IWidget's table
//                                           Answers<IWidget>>;
//   class CWidget : ..., public ISupportErrorInfo, public InterfaceLayers<CWidget, CWidgetInterfaces> {
//       COM_MAP_FROM_TABLE(CWidget, InterfaceTableOf<CWidget>(CWidgetInterfaces{}))
//       HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
//       {
//           return SupportsErrorInfo(CWidgetInterfaces{}, riid);
//       }
//   };
// Every name in the list is a type, so a misspelt interface does not compile.
#include <type_traits>

#include "dfw/core/dfwinterfacelayer.h"
#include "platform/atl/interfacemap.h"
#include "platform/com/errorinfo.h"

// One row of a class's interface map: asked for I, the object answers with its base Via, which is
// I itself or an interface that begins with I's members (IIviDriver answered with ITavrolenDC).
template <class I, class Via = I>
struct Answers {
    using Interface = I;
    using Through = Via;
};

template <class... Rows>
struct InterfaceList {};

namespace interface_list {

// A row whose interface has a member list (rows/) and is answered with itself puts that
// interface's layer among the class's bases; a row answered through another interface reaches
// the members through that one's layer.
template <class Row>
constexpr bool kHasOwnLayer =
    HasInterfaceLayer<typename Row::Interface> && std::is_same_v<typename Row::Interface, typename Row::Through>;

template <class Kept, class... Rest>
struct LayerRows;
template <class... Kept>
struct LayerRows<InterfaceList<Kept...>> {
    using Type = InterfaceList<Kept...>;
};
template <class... Kept, class First, class... Rest>
struct LayerRows<InterfaceList<Kept...>, First, Rest...> {
    using Type = typename LayerRows<
        std::conditional_t<kHasOwnLayer<First>, InterfaceList<Kept..., First>, InterfaceList<Kept...>>, Rest...>::Type;
};

template <class T, class Layers>
struct LayerBases;
template <class T, class... Rows>
struct LayerBases<T, InterfaceList<Rows...>> : public InterfaceLayerOf<typename Rows::Interface>::template For<T>... {
};

}  // namespace interface_list

template <class List>
struct InterfaceLayersOf;
template <class... Rows>
struct InterfaceLayersOf<InterfaceList<Rows...>> {
    using Type = typename interface_list::LayerRows<InterfaceList<>, Rows...>::Type;
};

// The generated interface layers of the list's rows, in the list's order, as one base of class T.
template <class T, class List>
using InterfaceLayers = interface_list::LayerBases<T, typename InterfaceLayersOf<List>::Type>;

// The interface map of class T, one row per list row and the end row. The first row also answers
// IUnknown and so fixes the object's identity.
template <class T, class... Rows>
const InterfaceEntry* InterfaceTableOf(InterfaceList<Rows...>) noexcept
{
    static constexpr InterfaceEntry entries[] = {
        InterfaceEntry::Cast<T, typename Rows::Interface, typename Rows::Through>()..., InterfaceEntry{}};
    return entries;
}

// ISupportErrorInfo::InterfaceSupportsErrorInfo over the list: S_OK for every interface of the list
// but ISupportErrorInfo itself, compared in the list's order; S_FALSE for any other (IUnknown too).
template <class... Rows>
HRESULT SupportsErrorInfo(InterfaceList<Rows...>, REFIID riid) noexcept
{
    const bool listed = (... || (!std::is_same_v<typename Rows::Interface, ISupportErrorInfo> &&
                                 IsEqualIID(IID_OF(typename Rows::Interface), riid)));
    return listed ? S_OK : S_FALSE;
}

namespace interface_list {

template <class I, class Visit>
void VisitRowsOf(Visit& visit)
{
    if constexpr (HasInterfaceLayer<I>) {
        using RowList = typename InterfaceLayerOf<I>::Rows;
        if constexpr (!std::is_void_v<typename RowList::ParentInterface>)
            VisitRowsOf<typename RowList::ParentInterface>(visit);
        visit.template operator()<RowList>();
    }
}

}  // namespace interface_list

// Calls visit.template operator()<RowList>() for the member list of every row that has one, in the
// list's order, a parent's list (whose members open the interface's table) just before its child's.
// A list reached twice is visited twice; the caller keeps what it has seen.
template <class Visit, class... Rows>
void VisitInterfaceRows(InterfaceList<Rows...>, Visit&& visit)
{
    (interface_list::VisitRowsOf<typename Rows::Interface>(visit), ...);
}
