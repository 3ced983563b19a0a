#pragma once
// SHA-256 (FIPS 180-4) through the Thash interface: 32-octet digest, name "SHA256".
// Not restarted by doFinal: call reset before the next message.
#include "symmetric/HASHALGv3.h"

class Tsha256md : public Tenginehash {
public:
    Tsha256md();
};
