/*
 * Hands OpenSSL's SHA-512 method, 64-octet size and name "SHA512" to Tenginehash.
 */
#include "symmetric/sha512mdunitv3.h"

#include <openssl/evp.h>

Tsha512md::Tsha512md() : Tenginehash(EVP_sha512(), 64, u"SHA512") {}
