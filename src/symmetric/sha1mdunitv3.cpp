/*
 * Hands OpenSSL's SHA-1 method, 20-octet size and name "SHA1" to Tenginehash.
 */
#include "symmetric/sha1mdunitv3.h"

#include <openssl/evp.h>

Tsha1md::Tsha1md() : Tenginehash(EVP_sha1(), 20, u"SHA1") {}
