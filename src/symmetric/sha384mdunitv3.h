#pragma once
// SHA-384 (FIPS 180-4) through the Thash interface: 48-octet digest, name "SHA384".
// Not restarted by doFinal: call reset before the next message.
#include "symmetric/HASHALGv3.h"

class Tsha384md : public Tenginehash {
public:
    Tsha384md();
};
