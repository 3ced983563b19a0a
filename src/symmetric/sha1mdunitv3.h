#pragma once
// SHA-1 (FIPS 180-4) through the Thash interface: 20-octet digest, name "SHA1".
// Not restarted by doFinal: call reset before the next message.
#include "symmetric/HASHALGv3.h"

class Tsha1md : public Tenginehash {
public:
    Tsha1md();
};
