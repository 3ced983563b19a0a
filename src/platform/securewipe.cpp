/*
 * Wipes memory with OPENSSL_cleanse; null or empty input does nothing.
 */
#include "platform/securewipe.h"

#include <openssl/crypto.h>

void secureWipe(void* data, std::size_t size)
{
    if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}
