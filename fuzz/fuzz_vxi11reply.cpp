// Replies of a VXI-11 instrument come off the network: any bytes must decode or be refused,
// without reading past them or allocating what a length field merely claims.
#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/visa/vxi11.h"

namespace {

template <class Result>
void DecodeReply(const uint8_t* data, size_t size, xdrproc_t proc)
{
    std::vector<char> copy(data, data + size);
    XDR x;
    xdrmem_create(&x, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
    Result result;
    std::memset(&result, 0, sizeof result);
    // The verifier goes into a buffer of its own, as the RPC client keeps one.
    char verifier[MAX_AUTH_BYTES];
    rpc_msg reply{};
    reply.acpted_rply.ar_verf.oa_base = verifier;
    reply.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&result);
    reply.acpted_rply.ar_results.proc = proc;
    xdr_replymsg(&x, &reply);
    xdr_free(proc, reinterpret_cast<char*>(&result));
    xdr_destroy(&x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the reply type, as the caller knows which call it made.
    switch (data[0] % 4) {
    case 0: DecodeReply<Device_ReadResp>(data + 1, size - 1, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp)); break;
    case 1: DecodeReply<Create_LinkResp>(data + 1, size - 1, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp)); break;
    case 2: DecodeReply<Device_WriteResp>(data + 1, size - 1, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp)); break;
    default:
        DecodeReply<Device_ReadStbResp>(data + 1, size - 1, reinterpret_cast<xdrproc_t>(xdr_Device_ReadStbResp));
        break;
    }
    return 0;
}
