#pragma once
// SHA-512 (FIPS 180-4) through the Thash interface: 64-octet digest, name "SHA512".
// Not restarted by doFinal: call reset before the next message.
#include "symmetric/HASHALGv3.h"

class Tsha512md : public Tenginehash {
public:
    Tsha512md();
};
