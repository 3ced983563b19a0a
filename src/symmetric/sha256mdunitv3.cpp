/*
 * Hands OpenSSL's SHA-256 method, 32-octet size and name "SHA256" to Tenginehash.
 */
#include "symmetric/sha256mdunitv3.h"

#include <openssl/evp.h>

Tsha256md::Tsha256md() : Tenginehash(EVP_sha256(), 32, u"SHA256") {}
