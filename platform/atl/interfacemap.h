#pragma once
// Table-driven QueryInterface. A class lists its interfaces as rows between BEGIN_COM_MAP and
// END_COM_MAP, or names a table of rows built elsewhere with COM_MAP_FROM_TABLE; the first row
// must be a plain interface row, because it also answers IUnknown and so fixes the object's
// identity.
#include <type_traits>

#include "platform/com/unknown.h"

struct InterfaceEntry {
    using IidFunc = const IID& (*)();
    // Gets the object (as the map's class, passed as void*) and yields one of its interfaces.
    using CastFunc = void* (*)(void* object);
    // Decides itself: S_OK with *ppv set and AddRef'd answers; S_FALSE goes on with the next row;
    // a failure ends the search with that failure.
    using QueryFunc = HRESULT (*)(void* object, REFIID riid, void** ppv);

    IidFunc iid = nullptr;  // null on a function row: asked for every IID
    CastFunc cast = nullptr;
    QueryFunc query = nullptr;

    constexpr bool IsEnd() const { return !iid && !cast && !query; }

    // Row for interface I, reached through Via where T inherits I more than once.
    template <class T, class I, class Via = I>
    static constexpr InterfaceEntry Cast(IidFunc iid = &InterfaceId<I>::Get)
    {
        static_assert(std::is_base_of_v<IUnknown, I>, "interface rows need COM interfaces");
        static_assert(std::is_base_of_v<I, Via> && std::is_base_of_v<Via, T>);
        return {iid, [](void* object) -> void* { return static_cast<I*>(static_cast<Via*>(static_cast<T*>(object))); },
                nullptr};
    }
    static constexpr InterfaceEntry Function(IidFunc iid, QueryFunc query) { return {iid, nullptr, query}; }
    // Hands every IID the row reaches to the interface map of the base class Base.
    template <class T, class Base>
    static constexpr InterfaceEntry Chain()
    {
        return {nullptr, nullptr, [](void* object, REFIID riid, void** ppv) -> HRESULT {
                    HRESULT hr = static_cast<Base*>(static_cast<T*>(object))->Base::InternalQueryInterface(riid, ppv);
                    return hr == E_NOINTERFACE ? S_FALSE : hr;
                }};
    }
};

// The search over a table ended by an empty row: E_POINTER for a null ppv, E_NOINTERFACE when no
// row answers (with *ppv null). The answer is AddRef'd.
HRESULT QueryInterfaceTable(void* object, const InterfaceEntry* entries, REFIID riid, void** ppv) noexcept;

// The operations every interface map gives its class, over the class's GetInterfaceEntries().
#define TDC_COM_MAP_OPERATIONS(Class)                                                                  \
public:                                                                                                \
    using ComMapClass = Class;                                                                         \
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) noexcept                                   \
    {                                                                                                  \
        return ::QueryInterfaceTable(static_cast<void*>(this), GetInterfaceEntries(), riid, ppv);        \
    }                                                                                                  \
    /* The identity of the object (no reference added). */                                            \
    IUnknown* GetUnknown() noexcept                                                                    \
    {                                                                                                  \
        return static_cast<IUnknown*>(GetInterfaceEntries()[0].cast(static_cast<void*>(this)));        \
    }

#define BEGIN_COM_MAP(Class)                                                                           \
    TDC_COM_MAP_OPERATIONS(Class)                                                                      \
    static const InterfaceEntry* GetInterfaceEntries() noexcept                                        \
    {                                                                                                  \
        static const InterfaceEntry entries[] = {
#define COM_INTERFACE_ENTRY(I) InterfaceEntry::Cast<ComMapClass, I>(),
#define COM_INTERFACE_ENTRY2(I, Via) InterfaceEntry::Cast<ComMapClass, I, Via>(),
#define COM_INTERFACE_ENTRY_IID(iidValue, I)                                    \
    InterfaceEntry::Cast<ComMapClass, I>(+[]() -> const IID& {                  \
        static const IID value = (iidValue);                                    \
        return value;                                                           \
    }),
#define COM_INTERFACE_ENTRY_FUNC(iidValue, func)                                \
    InterfaceEntry::Function(+[]() -> const IID& {                              \
        static const IID value = (iidValue);                                    \
        return value;                                                           \
    }, func),
#define COM_INTERFACE_ENTRY_FUNC_BLIND(func) InterfaceEntry::Function(nullptr, func),
#define COM_INTERFACE_ENTRY_CHAIN(Base) InterfaceEntry::Chain<ComMapClass, Base>(),
#define END_COM_MAP()     \
    InterfaceEntry{}      \
    }                     \
    ;                     \
    return entries;       \
    }

// An interface map whose rows are built elsewhere: `table` yields the rows, ended by an empty one.
#define COM_MAP_FROM_TABLE(Class, table) \
    TDC_COM_MAP_OPERATIONS(Class)        \
    static const InterfaceEntry* GetInterfaceEntries() noexcept { return table; }
