#pragma once
// The typed list and binary-block overloads of CIoSession, one row per element type. The command
// forms write the command without ending it and go on with the list or block; the plain forms run
// the NoPoll form and poll after its success. Included inside CIoSession's declaration only.

#define DFW_IO_OVERRIDE_LIST_FAMILIES(T)                                                                        \
    HRESULT QueryList(const std::string& command, T* pData, LONG lCapacity, LONG* plActual,                      \
                      const std::string& delimiters, LONG lTimeout) override                                     \
    {                                                                                                            \
        return ThenPoll(QueryListNoPoll(command, pData, lCapacity, plActual, delimiters, lTimeout), true);       \
    }                                                                                                            \
    HRESULT QueryListNoPoll(const std::string& command, T* pData, LONG lCapacity, LONG* plActual,                \
                            const std::string& delimiters, LONG lTimeout) override                               \
    {                                                                                                            \
        HRESULT hr = CheckListArray(pData, lCapacity);                                                           \
        if (FAILED(hr)) return hr;                                                                               \
        return SendThen(command, true, lTimeout,                                                                 \
                        [&] { return ReadListNoPoll(pData, lCapacity, plActual, delimiters, lTimeout); });       \
    }                                                                                                            \
    HRESULT WriteList(const std::string& command, const T* pValues, LONG lCount, const std::string& separator,   \
                      bool bFlush, LONG lTimeout) override                                                       \
    {                                                                                                            \
        return SendThen(command, false, lTimeout,                                                                \
                        [&] { return WriteList(pValues, lCount, separator, bFlush, lTimeout); });                \
    }                                                                                                            \
    HRESULT WriteList(const T* pValues, LONG lCount, const std::string& separator, bool bFlush, LONG lTimeout)   \
        override                                                                                                 \
    {                                                                                                            \
        return ThenPoll(WriteListNoPoll(pValues, lCount, separator, bFlush, lTimeout), bFlush);                  \
    }                                                                                                            \
    HRESULT WriteListNoPoll(const std::string& command, const T* pValues, LONG lCount,                           \
                            const std::string& separator, bool bFlush, LONG lTimeout) override                   \
    {                                                                                                            \
        return SendThen(command, false, lTimeout,                                                                \
                        [&] { return WriteListNoPoll(pValues, lCount, separator, bFlush, lTimeout); });          \
    }                                                                                                            \
    HRESULT WriteListNoPoll(const T* pValues, LONG lCount, const std::string& separator, bool bFlush,            \
                            LONG lTimeout) override                                                              \
    {                                                                                                            \
        return WriteListNoPollT(pValues, lCount, separator, bFlush, lTimeout);                                   \
    }                                                                                                            \
    HRESULT ReadList(T* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters, LONG lTimeout)     \
        override                                                                                                 \
    {                                                                                                            \
        return ThenPoll(ReadListNoPoll(pData, lCapacity, plActual, delimiters, lTimeout), true);                 \
    }                                                                                                            \
    HRESULT ReadListNoPoll(T* pData, LONG lCapacity, LONG* plActual, const std::string& delimiters,              \
                           LONG lTimeout) override                                                               \
    {                                                                                                            \
        return ReadListNoPollT(pData, lCapacity, plActual, delimiters, lTimeout);                                \
    }

// Reads of float and double blocks poll whatever the flush flag says; the others only with it.
#define DFW_IO_OVERRIDE_BLOCK_FAMILIES(T)                                                                       \
    HRESULT WriteBinaryBlock(const std::string& command, const T* pValues, LONG lCount, bool bFlush,            \
                             LONG lTimeout) override                                                             \
    {                                                                                                            \
        return SendThen(command, false, lTimeout, [&] { return WriteBinaryBlock(pValues, lCount, bFlush, lTimeout); }); \
    }                                                                                                            \
    HRESULT WriteBinaryBlock(const T* pValues, LONG lCount, bool bFlush, LONG lTimeout) override                \
    {                                                                                                            \
        return ThenPoll(WriteBinaryBlockNoPoll(pValues, lCount, bFlush, lTimeout), bFlush);                      \
    }                                                                                                            \
    HRESULT WriteBinaryBlockNoPoll(const std::string& command, const T* pValues, LONG lCount, bool bFlush,      \
                                   LONG lTimeout) override                                                       \
    {                                                                                                            \
        return SendThen(command, false, lTimeout,                                                                \
                        [&] { return WriteBinaryBlockNoPoll(pValues, lCount, bFlush, lTimeout); });              \
    }                                                                                                            \
    HRESULT WriteBinaryBlockNoPoll(const T* pValues, LONG lCount, bool bFlush, LONG lTimeout) override          \
    {                                                                                                            \
        return WriteBinaryBlockNoPollT(pValues, lCount, bFlush, lTimeout);                                       \
    }                                                                                                            \
    HRESULT ReadBinaryBlock(T* pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush, LONG lTimeout)   \
        override                                                                                                 \
    {                                                                                                            \
        return ThenPoll(ReadBinaryBlockNoPoll(pData, lCapacity, plActual, bSeek, bFlush, lTimeout),              \
                        bFlush || std::is_floating_point_v<T>);                                                  \
    }                                                                                                            \
    HRESULT ReadBinaryBlockNoPoll(T* pData, LONG lCapacity, LONG* plActual, bool bSeek, bool bFlush,            \
                                  LONG lTimeout) override                                                        \
    {                                                                                                            \
        return ReadBinaryBlockNoPollT(pData, lCapacity, plActual, bSeek, bFlush, lTimeout);                      \
    }
