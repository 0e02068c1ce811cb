/*
 * Supplies the member declarations as two macros, one for the forms that repeat per element type
 * and one that applies it to the type list and adds the SAFEARRAY and CComBSTR forms. Nothing is
 * declared until DFW_IO_PENDING_FAMILIES is expanded in the class body, and the members take the
 * access level in force at that point. DFW_IO_ELEMENT_TYPES must be defined by then, though not
 * yet when this header is read. The bodies are generated from a parallel list, so a signature
 * added, changed or removed here needs the same change there.
 */
#pragma once
// The list and binary-block families of the session, which this session core does not carry out
// yet: each one refuses with E_NOTIMPL, so that a concrete session can be built and used for
// strings and numbers. Included inside CIoSession's declaration.
#define DFW_IO_PENDING_TYPED(T)                                                                             \
    HRESULT QueryList(const std::string&, T*, LONG, LONG*, const std::string&, LONG) override;             \
    HRESULT QueryListNoPoll(const std::string&, T*, LONG, LONG*, const std::string&, LONG) override;       \
    HRESULT WriteList(const std::string&, const T*, LONG, const std::string&, bool, LONG) override;        \
    HRESULT WriteList(const T*, LONG, const std::string&, bool, LONG) override;                            \
    HRESULT WriteListNoPoll(const std::string&, const T*, LONG, const std::string&, bool, LONG) override;  \
    HRESULT WriteListNoPoll(const T*, LONG, const std::string&, bool, LONG) override;                      \
    HRESULT WriteBinaryBlock(const std::string&, const T*, LONG, bool, LONG) override;                     \
    HRESULT WriteBinaryBlock(const T*, LONG, bool, LONG) override;                                         \
    HRESULT WriteBinaryBlockNoPoll(const std::string&, const T*, LONG, bool, LONG) override;               \
    HRESULT WriteBinaryBlockNoPoll(const T*, LONG, bool, LONG) override;                                   \
    HRESULT ReadList(T*, LONG, LONG*, const std::string&, LONG) override;                                  \
    HRESULT ReadListNoPoll(T*, LONG, LONG*, const std::string&, LONG) override;                            \
    HRESULT ReadBinaryBlock(T*, LONG, LONG*, bool, bool, LONG) override;                                   \
    HRESULT ReadBinaryBlockNoPoll(T*, LONG, LONG*, bool, bool, LONG) override;

// DFW_IO_PENDING_TYPED is passed by name, without parentheses, so it expands only when the type
// list applies it to a type. The types in that list must be distinct, since a repeated one would
// declare the same members twice. CComBSTR cannot join the list while its own rows stand here:
// with T as CComBSTR the typed QueryList has the same signature as the row below. Because each
// declaration is marked override, a signature that drifts from the base class stops the build
// instead of quietly adding a new overload.
#define DFW_IO_PENDING_FAMILIES                                                                             \
    DFW_IO_ELEMENT_TYPES(DFW_IO_PENDING_TYPED)                                                              \
    HRESULT QueryList(const std::string&, SAFEARRAY**, LONG, const std::string&, LONG) override;           \
    HRESULT QueryList(const std::string&, CComBSTR*, LONG, LONG*, const std::string&, LONG) override;      \
    HRESULT QueryListNoPoll(const std::string&, SAFEARRAY**, LONG, const std::string&, LONG) override;     \
    HRESULT QueryListNoPoll(const std::string&, CComBSTR*, LONG, LONG*, const std::string&, LONG) override; \
    HRESULT WriteList(const std::string&, SAFEARRAY*, const std::string&, bool, LONG) override;            \
    HRESULT WriteList(SAFEARRAY*, const std::string&, bool, LONG) override;                                \
    HRESULT WriteListNoPoll(const std::string&, SAFEARRAY*, const std::string&, bool, LONG) override;      \
    HRESULT WriteListNoPoll(SAFEARRAY*, const std::string&, bool, LONG) override;                          \
    HRESULT WriteBinaryBlock(const std::string&, SAFEARRAY*, bool, LONG) override;                         \
    HRESULT WriteBinaryBlock(SAFEARRAY*, bool, LONG) override;                                             \
    HRESULT WriteBinaryBlockNoPoll(const std::string&, SAFEARRAY*, bool, LONG) override;                   \
    HRESULT WriteBinaryBlockNoPoll(SAFEARRAY*, bool, LONG) override;                                       \
    HRESULT ReadList(SAFEARRAY**, LONG, const std::string&, LONG) override;                                \
    HRESULT ReadList(CComBSTR*, LONG, LONG*, const std::string&, LONG) override;                           \
    HRESULT ReadListNoPoll(SAFEARRAY**, LONG, const std::string&, LONG) override;                          \
    HRESULT ReadListNoPoll(CComBSTR*, LONG, LONG*, const std::string&, LONG) override;                     \
    HRESULT ReadBinaryBlock(SAFEARRAY**, LONG, bool, bool, LONG) override;                                 \
    HRESULT ReadBinaryBlockNoPoll(SAFEARRAY**, LONG, bool, bool, LONG) override;
