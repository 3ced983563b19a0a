/*
 * Hands OpenSSL's MD5 method, 16-octet size and name "MD5" to Tenginehash.
 */
#include "symmetric/md5mdunitv3.h"

#include <openssl/evp.h>

Tmd5md::Tmd5md() : Tenginehash(EVP_md5(), 16, u"MD5") {}
