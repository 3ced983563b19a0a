#pragma once
// MD5 (RFC 1321) through the Thash interface: 16-octet digest, name "MD5".
// Not restarted by doFinal: call reset before the next message.
#include "symmetric/HASHALGv3.h"

class Tmd5md : public Tenginehash {
public:
    Tmd5md();
};
