/*
 * Hands OpenSSL's SHA-384 method, 48-octet size and name "SHA384" to Tenginehash.
 */
#include "symmetric/sha384mdunitv3.h"

#include <openssl/evp.h>

Tsha384md::Tsha384md() : Tenginehash(EVP_sha384(), 48, u"SHA384") {}
