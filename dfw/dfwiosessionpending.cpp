// The list and binary-block families, refused until the session carries them out.
#include "dfw/dfwiosession.h"

// Defines one member of CIoSession from its name and parameter list. The commas between the
// parameters sit inside the signature's own parentheses, so the preprocessor still sees a single
// argument. The parameters are unnamed and the body only returns, so buffers and count pointers
// keep whatever the caller had in them.
#define DFW_IO_REFUSE(signature) \
    HRESULT CIoSession::signature { return E_NOTIMPL; }

// The fourteen members that exist once per element type. With T as double, the first row defines
// QueryList(const std::string&, double*, LONG, LONG*, const std::string&, LONG). The write
// families come in pairs, with and without a leading string. This list must stay in step with
// DFW_IO_PENDING_TYPED: a definition without its declaration does not compile, and a virtual
// member declared but not defined fails at link time.
#define DFW_IO_REFUSE_TYPED(T)                                                                            \
    DFW_IO_REFUSE(QueryList(const std::string&, T*, LONG, LONG*, const std::string&, LONG))              \
    DFW_IO_REFUSE(QueryListNoPoll(const std::string&, T*, LONG, LONG*, const std::string&, LONG))        \
    DFW_IO_REFUSE(WriteList(const std::string&, const T*, LONG, const std::string&, bool, LONG))         \
    DFW_IO_REFUSE(WriteList(const T*, LONG, const std::string&, bool, LONG))                             \
    DFW_IO_REFUSE(WriteListNoPoll(const std::string&, const T*, LONG, const std::string&, bool, LONG))   \
    DFW_IO_REFUSE(WriteListNoPoll(const T*, LONG, const std::string&, bool, LONG))                       \
    DFW_IO_REFUSE(WriteBinaryBlock(const std::string&, const T*, LONG, bool, LONG))                      \
    DFW_IO_REFUSE(WriteBinaryBlock(const T*, LONG, bool, LONG))                                          \
    DFW_IO_REFUSE(WriteBinaryBlockNoPoll(const std::string&, const T*, LONG, bool, LONG))                \
    DFW_IO_REFUSE(WriteBinaryBlockNoPoll(const T*, LONG, bool, LONG))                                    \
    DFW_IO_REFUSE(ReadList(T*, LONG, LONG*, const std::string&, LONG))                                   \
    DFW_IO_REFUSE(ReadListNoPoll(T*, LONG, LONG*, const std::string&, LONG))                             \
    DFW_IO_REFUSE(ReadBinaryBlock(T*, LONG, LONG*, bool, bool, LONG))                                    \
    DFW_IO_REFUSE(ReadBinaryBlockNoPoll(T*, LONG, LONG*, bool, bool, LONG))

// The typed members come from the element type list; the SAFEARRAY and CComBSTR forms are written
// out because their parameters differ. A SAFEARRAY carries its own bounds, so its write forms take
// no element count and its read forms no count pointer. CComBSTR has query and read forms only.
DFW_IO_ELEMENT_TYPES(DFW_IO_REFUSE_TYPED)
DFW_IO_REFUSE(QueryList(const std::string&, SAFEARRAY**, LONG, const std::string&, LONG))
DFW_IO_REFUSE(QueryList(const std::string&, CComBSTR*, LONG, LONG*, const std::string&, LONG))
DFW_IO_REFUSE(QueryListNoPoll(const std::string&, SAFEARRAY**, LONG, const std::string&, LONG))
DFW_IO_REFUSE(QueryListNoPoll(const std::string&, CComBSTR*, LONG, LONG*, const std::string&, LONG))
DFW_IO_REFUSE(WriteList(const std::string&, SAFEARRAY*, const std::string&, bool, LONG))
DFW_IO_REFUSE(WriteList(SAFEARRAY*, const std::string&, bool, LONG))
DFW_IO_REFUSE(WriteListNoPoll(const std::string&, SAFEARRAY*, const std::string&, bool, LONG))
DFW_IO_REFUSE(WriteListNoPoll(SAFEARRAY*, const std::string&, bool, LONG))
DFW_IO_REFUSE(WriteBinaryBlock(const std::string&, SAFEARRAY*, bool, LONG))
DFW_IO_REFUSE(WriteBinaryBlock(SAFEARRAY*, bool, LONG))
DFW_IO_REFUSE(WriteBinaryBlockNoPoll(const std::string&, SAFEARRAY*, bool, LONG))
DFW_IO_REFUSE(WriteBinaryBlockNoPoll(SAFEARRAY*, bool, LONG))
DFW_IO_REFUSE(ReadList(SAFEARRAY**, LONG, const std::string&, LONG))
DFW_IO_REFUSE(ReadList(CComBSTR*, LONG, LONG*, const std::string&, LONG))
DFW_IO_REFUSE(ReadListNoPoll(SAFEARRAY**, LONG, const std::string&, LONG))
DFW_IO_REFUSE(ReadListNoPoll(CComBSTR*, LONG, LONG*, const std::string&, LONG))
DFW_IO_REFUSE(ReadBinaryBlock(SAFEARRAY**, LONG, bool, bool, LONG))
DFW_IO_REFUSE(ReadBinaryBlockNoPoll(SAFEARRAY**, LONG, bool, bool, LONG))
