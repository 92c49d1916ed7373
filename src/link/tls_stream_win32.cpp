// TLS on Windows is to come through the platform's own library; until then a TLS port says so.
#include "link/tls_stream.hpp"

namespace vantrel {

std::unique_ptr<ByteStream> startTls(std::unique_ptr<TcpSocket>, const std::string&,
                                     const TlsSettings&, SteadyTime, TlsFailure& why) {
    why = {"TLS is not available in the Windows build yet", true};
    return nullptr;
}

}  // namespace vantrel
